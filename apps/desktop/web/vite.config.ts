import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const require = createRequire(import.meta.url);
const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

const outDir = process.env.QUORVANE_WEB_OUT || 'dist';
const serviceBaseUrl = process.env.QUORVANE_SERVICE_URL || 'https://quorvane.com';

// The native side serves the same font bytes to its sign-in page from the asset table, so the file must keep
// one fixed, unhashed name in the build output rather than go through the hashed asset pipeline.
function manropeFont(): Plugin {
  const source = require.resolve('@fontsource-variable/manrope/files/manrope-latin-wght-normal.woff2');
  return {
    name: 'quorvane-manrope',
    configureServer(server) {
      server.middlewares.use('/manrope.woff2', (_req, res) => {
        res.setHeader('Content-Type', 'font/woff2');
        res.end(readFileSync(source));
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'manrope.woff2', source: readFileSync(source) });
    },
  };
}

export default defineConfig({
  plugins: [react(), manropeFont()],
  define: {
    __APP_VERSION__: JSON.stringify(pkg.version),
    __SERVICE_BASE_URL__: JSON.stringify(serviceBaseUrl),
  },
  // The development address is loopback only: whatever answers there is given the bridge by a debug shell.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: resolve(outDir),
    // The output folder is dedicated to the page build; stale hashed files would otherwise be embedded too.
    emptyOutDir: true,
    target: 'es2020',
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'jsdom',
          include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
          setupFiles: ['src/test/setup.ts'],
        },
      },
      {
        extends: true,
        // Tests of what ships: the bundle and the page in a browser, on one production build made per run.
        test: {
          name: 'e2e',
          environment: 'node',
          include: ['e2e/**/*.test.ts'],
          globalSetup: ['e2e/buildPage.ts'],
          testTimeout: 60_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
