// @vitest-environment node
import { resolve } from 'node:path';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

// Names of files, galleries and errors come from outside; the lint setup is what keeps them out of markup.
const eslint = new ESLint({ cwd: resolve(__dirname, '..') });

async function ruleIds(code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: resolve(__dirname, '../src/probe.tsx') });
  return result.messages.map((m) => m.ruleId ?? m.message);
}

describe('lint setup', () => {
  it.each([
    ['assigning innerHTML', 'export function f(el: HTMLElement, name: string) { el.innerHTML = name; }'],
    ['reading innerHTML by index', "export function f(el: HTMLElement) { return el['innerHTML']; }"],
    ['assigning outerHTML', 'export function f(el: HTMLElement, name: string) { el.outerHTML = name; }'],
    ['insertAdjacentHTML', "export function f(el: HTMLElement, name: string) { el.insertAdjacentHTML('beforeend', name); }"],
    ['dangerouslySetInnerHTML in JSX', 'export const A = ({ n }: { n: string }) => <div dangerouslySetInnerHTML={{ __html: n }} />;'],
    ['dangerouslySetInnerHTML through props', "import { createElement } from 'react';\nexport const A = (n: string) => createElement('div', { dangerouslySetInnerHTML: { __html: n } });"],
  ])('refuses %s', async (_name, code) => {
    const ids = await ruleIds(code);
    expect(ids.some((id) => ['no-restricted-syntax', 'no-restricted-properties', 'react/no-danger'].includes(id))).toBe(true);
  });

  it('accepts text content', async () => {
    expect(await ruleIds('export function f(el: HTMLElement, name: string) { el.textContent = name; }')).toEqual([]);
  });
});
