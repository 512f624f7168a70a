// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { build } from 'vite';
import { beforeAll, describe, expect, it } from 'vitest';

const webRoot = resolve(__dirname, '..');
const out = join(webRoot, 'test-results', 'budget-build');
const scriptBudget = 400 * 1024;
const gzipBudget = 130 * 1024;

beforeAll(async () => {
  await build({ root: webRoot, logLevel: 'error', build: { outDir: out, emptyOutDir: true } });
}, 60_000);

const assets = () => readdirSync(join(out, 'assets'));
const scripts = () => assets().filter((f) => f.endsWith('.js'));
const read = (path: string) => readFileSync(join(out, path));

describe('page build', () => {
  it('stays within the script budget', () => {
    const bytes = scripts().map((f) => read(`assets/${f}`));
    const raw = bytes.reduce((n, b) => n + b.length, 0);
    const gzip = bytes.reduce((n, b) => n + gzipSync(b, { level: 9 }).length, 0);
    expect(raw).toBeLessThan(scriptBudget);
    expect(gzip).toBeLessThan(gzipBudget);
  });

  it('keeps each shell interface in a lazy chunk of its own', () => {
    const names = scripts().map((f) => f.replace(/-[\w-]{8}\.js$/, ''));
    expect(names.sort()).toEqual(['core', 'credentials', 'desktopSource', 'dialog', 'event', 'index', 'process', 'updater', 'window']);
    const main = read(`assets/${scripts().find((f) => f.startsWith('index-'))}`).toString();
    for (const operation of ['updater.download_and_install', 'credentials.store', 'dialog.open', 'cull_open_folder', 'window.set_focus']) {
      expect(main).not.toContain(operation);
    }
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
