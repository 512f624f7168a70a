// Global set-up of the tests that look at what ships (the browser tests and the bundle test): the page is built
// once per run, the way the release build builds it (`npm run build` in production mode). Vitest's own environment
// (NODE_ENV=test) would otherwise give React's development build and a bundle twice the size.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    /** The folder of the production build of the page. */
    pageBuild: string;
  }
}

const webRoot = resolve(__dirname, '..');

export default function setup(project: TestProject) {
  const out = mkdtempSync(join(tmpdir(), 'quorvane-page-'));
  const env: NodeJS.ProcessEnv = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (!name.startsWith('VITEST')) env[name] = value;
  }
  env.NODE_ENV = 'production';
  env.QUORVANE_WEB_OUT = out;
  const built = spawnSync('npm', ['run', '--silent', 'build'], { cwd: webRoot, env, encoding: 'utf8' });
  if (built.status !== 0) {
    rmSync(out, { recursive: true, force: true });
    throw new Error(`the page build failed (${built.error?.message ?? `status ${built.status}`}):\n${built.stdout}${built.stderr}`);
  }
  project.provide('pageBuild', out);
  return () => rmSync(out, { recursive: true, force: true });
}
