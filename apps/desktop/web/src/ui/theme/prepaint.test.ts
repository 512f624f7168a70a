import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';

// Runs the very script text that index.html carries, so the test cannot drift from what ships.
function prepaintSource(): string {
  const html = readFileSync(resolve(process.cwd(), 'index.html'), 'utf8');
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const inline = [...doc.head.querySelectorAll('script')].filter((s) => !s.src && !s.type);
  expect(inline).toHaveLength(1);
  return inline[0].textContent ?? '';
}

const root = document.documentElement;

function runPrepaint(stored: Record<string, string>) {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  new Function(prepaintSource())();
  return { theme: root.getAttribute('data-theme'), strip: root.getAttribute('data-strip') };
}

describe('pre-paint script', () => {
  beforeEach(() => {
    root.removeAttribute('data-theme');
    root.removeAttribute('data-strip');
  });

  it.each([
    ['nothing stored', {}, 'light', null],
    ['dark theme', { 'quorvane.theme': 'dark' }, 'dark', null],
    ['light theme', { 'quorvane.theme': 'light' }, 'light', null],
    ['system theme leaves the attribute off', { 'quorvane.theme': 'system' }, null, null],
    ['capitalised Dark is not dark', { 'quorvane.theme': 'Dark' }, 'light', null],
    ['unknown theme word', { 'quorvane.theme': 'sepia' }, 'light', null],
    ['small strip', { 'quorvane.prefs': '{"stripSize":"s"}' }, 'light', 's'],
    ['large strip with dark', { 'quorvane.theme': 'dark', 'quorvane.prefs': '{"stripSize":"l","peekZoom":3}' }, 'dark', 'l'],
    ['medium strip sets nothing', { 'quorvane.prefs': '{"stripSize":"m"}' }, 'light', null],
    ['unknown strip size', { 'quorvane.prefs': '{"stripSize":"xl"}' }, 'light', null],
    ['invalid prefs JSON keeps the theme', { 'quorvane.theme': 'dark', 'quorvane.prefs': '{oops' }, 'dark', null],
    ['prefs holding null', { 'quorvane.prefs': 'null' }, 'light', null],
    ['empty prefs', { 'quorvane.prefs': '' }, 'light', null],
  ])('%s', (_name, stored, theme, strip) => {
    expect(runPrepaint(stored)).toEqual({ theme, strip });
  });

  it('never throws, even when storage itself fails', () => {
    const getItem = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error('denied');
    };
    try {
      expect(() => runPrepaint({})).not.toThrow();
      expect(root.hasAttribute('data-theme')).toBe(false);
    } finally {
      Storage.prototype.getItem = getItem;
    }
  });
});
