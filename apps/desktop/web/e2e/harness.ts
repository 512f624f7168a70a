import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';
import { FakeShell, type Answer } from './fakeShell';

export const webRoot = resolve(__dirname, '..');
export const artifacts = join(webRoot, 'test-results', 'e2e');

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.txt': 'text/plain; charset=utf-8',
};

/** The production build of the page, made once for the run by the global set-up (buildPage.ts). */
export function pageBuild(): string {
  return inject('pageBuild');
}

/** The rooted path of the build's lazily loaded script `name` ("desktopSource" → "/assets/desktopSource-….js"). */
export function chunkPath(name: string): string {
  const file = readdirSync(join(pageBuild(), 'assets')).find((f) => f.startsWith(`${name}-`) && f.endsWith('.js'));
  if (!file) throw new Error(`the page build has no script ${name}-….js`);
  return `/assets/${file}`;
}

/** Serves a build on 127.0.0.1 the way the shell does: unknown paths answer the page document. */
export function serve(dir: string): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(dir, path);
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) file = join(dir, 'index.html');
    res.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      done({ url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(() => r())) });
    });
  });
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, `${name}.png`), animations: 'disabled' });
}

export interface OpenOptions {
  /** Local storage the page finds at its first load (not again after a reload). Default: the tour is done. */
  storage?: Record<string, string>;
  /** Runs the page inside a fake shell with these default answers; without it the page is the browser preview. */
  shell?: Record<string, Answer>;
  colorScheme?: 'light' | 'dark';
  width?: number;
  height?: number;
}

export interface Opened {
  page: Page;
  context: BrowserContext;
  /** Page errors and console errors, in order. */
  errors: string[];
  /** The fake shell, when the page was opened with one. */
  shell: FakeShell | undefined;
}

/**
 * Serves the production build and starts one browser for the calling test file; `open` gives each test a page of
 * its own in a fresh browser context.
 */
export function browserHarness() {
  let browser: Browser;
  let server: Awaited<ReturnType<typeof serve>>;

  beforeAll(async () => {
    server = await serve(pageBuild());
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open({
    storage = { 'quorvane.onboarded': '1' },
    shell,
    colorScheme = 'light',
    width = 1240,
    height = 820,
  }: OpenOptions = {}): Promise<Opened> {
    const context = await browser.newContext({ viewport: { width, height }, colorScheme });
    await context.addInitScript((entries: Record<string, string>) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    const fake = shell ? await FakeShell.install(page, shell) : undefined;
    await page.goto(`${server.url}/`);
    return { page, context, errors, shell: fake };
  }

  return { open };
}
