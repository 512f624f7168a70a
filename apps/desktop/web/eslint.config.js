import js from '@eslint/js';
import react from 'eslint-plugin-react';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// File names, gallery names and error texts come from outside; they must reach the screen as text only.
const noRawHtml = {
  'react/no-danger': 'error',
  'no-restricted-properties': [
    'error',
    { property: 'innerHTML', message: 'Set text, never markup.' },
    { property: 'outerHTML', message: 'Set text, never markup.' },
  ],
  'no-restricted-syntax': [
    'error',
    { selector: "MemberExpression[property.name='innerHTML']", message: 'Set text, never markup.' },
    { selector: "MemberExpression[property.name='outerHTML']", message: 'Set text, never markup.' },
    { selector: "CallExpression[callee.property.name='insertAdjacentHTML']", message: 'Set text, never markup.' },
    { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: 'Set text, never markup.' },
    { selector: "Property[key.name='dangerouslySetInnerHTML']", message: 'Set text, never markup.' },
  ],
};

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx,js}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { react, 'react-hooks': reactHooks },
    settings: { react: { version: '18.3' } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      ...noRawHtml,
    },
  },
);
