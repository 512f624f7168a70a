import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { pageBuild } from './harness';

// What ships: the production build the global set-up made.
const out = pageBuild();
const scriptBudget = 400 * 1024;
const gzipBudget = 130 * 1024;

const assets = () => readdirSync(join(out, 'assets'));
const scripts = () => assets().filter((f) => f.endsWith('.js'));
const read = (path: string) => readFileSync(join(out, path));

// The main script is the one the page document loads; every other script is a lazily loaded chunk.
const mainScript = () => {
  const src = /<script type="module" crossorigin src="\/(assets\/[\w-]+\.js)">/.exec(read('index.html').toString())?.[1];
  if (!src) throw new Error('the page document loads no module script');
  return src;
};

// The shell's interface modules and the desktop source, each with a text that only that module holds. The browser
// preview never needs them, so none may be part of the main script.
const shellInterfaces: ReadonlyArray<[string, string]> = [
  ['core', 'Command ${'],
  ['event', 'event.listen'],
  ['window', 'toggle_maximize'],
  ['dialog', 'dialog.open'],
  ['updater', 'updater.download_and_install'],
  ['process', 'process.relaunch'],
  ['credentials', 'credentials.store'],
  ['desktopSource', 'cull_open_folder'],
];

// Rules of a view that refine a shared control at the same specificity, each after the shared rule it refines; the
// later rule wins, so each view's must come later in the style sheet.
const refinements: ReadonlyArray<[string, string]> = [
  ['.btn-icon.btn-sm', '.pane-bin .pane-remove'],
  ['.seg button', '.pane-switch button'],
  ['.menu', '.account-menu'],
  ['.btn-ghost', '.toast-close'],
];

describe('page build', () => {
  it('stays within the script budget', () => {
    const bytes = scripts().map((f) => read(`assets/${f}`));
    const raw = bytes.reduce((n, b) => n + b.length, 0);
    const gzip = bytes.reduce((n, b) => n + gzipSync(b, { level: 9 }).length, 0);
    expect(raw).toBeLessThan(scriptBudget);
    expect(gzip).toBeLessThan(gzipBudget);
  });

  it('ships React’s production build', () => {
    const main = read(mainScript()).toString();
    // Only the production build replaces its error messages with codes; the development build warns in words.
    expect(main).toContain('Minified React error #');
    expect(main).not.toContain('Warning: Each child in a list should have a unique');
  });

  it.each(shellInterfaces)('keeps %s in a lazily loaded chunk of its own, out of the main script', (name, marker) => {
    const chunk = scripts().find((f) => f.startsWith(`${name}-`));
    expect(chunk, `no ${name}-….js`).toBeDefined();
    expect(read(`assets/${chunk}`).toString()).toContain(marker);
    const main = read(mainScript()).toString();
    expect(main).not.toContain(marker);
    // Loaded on demand only: no static import of the chunk from the main script.
    expect(main).not.toMatch(new RegExp(`from\\s*"\\./${chunk!.replace(/[.$]/g, '\\$&')}"`));
  });

  it('writes the document with the pre-paint script ahead of the script and style sheet', () => {
    const html = read('index.html').toString();
    expect(html).toMatch(/^<!doctype html>\s*<html lang="en">/);
    expect(html).toContain('<meta charset="UTF-8" />');
    expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(html).toContain('<title>Quorvane</title>');
    const prepaint = html.indexOf("localStorage.getItem('quorvane.theme')");
    const moduleScript = html.search(/<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/);
    const styleSheet = html.search(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/);
    expect(prepaint).toBeGreaterThan(0);
    expect(moduleScript).toBeGreaterThan(prepaint);
    expect(styleSheet).toBeGreaterThan(prepaint);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });

  it.each(refinements)('puts the shared rule %s ahead of the view’s %s in the style sheet', (shared, view) => {
    const sheet = assets().find((f) => f.endsWith('.css'));
    expect(sheet, 'no style sheet').toBeDefined();
    const css = read(`assets/${sheet}`).toString();
    const at = (selector: string) => css.indexOf(`}${selector}{`);
    expect(at(shared), shared).toBeGreaterThan(0);
    expect(at(view), view).toBeGreaterThan(at(shared));
  });

  it('ships the font bytes unchanged under a fixed name, the logo and the samples', () => {
    const require = createRequire(import.meta.url);
    const font = readFileSync(require.resolve('@fontsource-variable/manrope/files/manrope-latin-wght-normal.woff2'));
    expect(read('manrope.woff2').equals(font)).toBe(true);
    const logo = read('logo.png');
    expect(logo.subarray(1, 4).toString()).toBe('PNG');
    // IHDR: width, height, bit depth, colour type 6 (truecolour with alpha).
    expect([logo.readUInt32BE(16), logo.readUInt32BE(20), logo[25]]).toEqual([561, 561, 6]);
    const samples = readdirSync(join(out, 'samples')).filter((f) => f.endsWith('.jpg'));
    expect(samples.sort()).toEqual(
      ['veil', 'aisle', 'rings', 'hands', 'candles', 'confetti', 'elopement', 'bands', 'tables', 'chairs', 'balloons', 'palms', 'lakeside']
        .map((n) => `${n}.jpg`)
        .sort(),
    );
  });
});
