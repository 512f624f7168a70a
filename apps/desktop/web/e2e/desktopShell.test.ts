import { describe, expect, it } from 'vitest';
import type { DesktopSource as DesktopSourceClass } from '../src/bridge/desktopSource';
import { browserHarness, chunkPath } from './harness';

// The page inside a scripted shell: the real bridge modules and desktop source of the production build, talking
// to the fake bridge.

const { open } = browserHarness();

type Invoke = (name: string, args?: unknown) => Promise<unknown>;

describe('fake shell', () => {
  it('answers as scripted: queued answers first, then the default; errors, delays and calls that never settle', async () => {
    const { page, context, shell } = await open({ shell: { 'window.show': { value: null }, 'window.set_focus': { value: null } } });
    shell!
      .answer('device_status', { value: { label: 'Studio', gallery: null } })
      .queue('device_status', { error: 'Couldn’t reach Quorvane.' }, { value: { label: 'Desk', gallery: 'Wedding' } })
      .answer('slow', { value: 'slow', delay: 300 })
      .answer('fast', { value: 'fast' })
      .answer('relaunch', { never: true });

    const answers = await page.evaluate(async () => {
      const invoke = (window as unknown as { quorvane: { invoke: Invoke } }).quorvane.invoke;
      const settle = (p: Promise<unknown>) => p.then((v) => ['ok', v], (e) => ['err', e]);
      const statuses = [];
      for (let i = 0; i < 3; i++) statuses.push(await settle(invoke('device_status', { key: `k${i}` })));
      const order: unknown[] = [];
      await Promise.all([invoke('slow').then((v) => order.push(v)), invoke('fast').then((v) => order.push(v))]);
      const hung = await Promise.race([invoke('relaunch').then(() => 'settled'), new Promise((r) => setTimeout(() => r('pending'), 500))]);
      return { statuses, order, hung, unknown: await settle(invoke('nothing_like_it')) };
    });
    expect(answers).toEqual({
      statuses: [
        ['err', 'Couldn’t reach Quorvane.'],
        ['ok', { label: 'Desk', gallery: 'Wedding' }],
        ['ok', { label: 'Studio', gallery: null }],
      ],
      order: ['fast', 'slow'],
      hung: 'pending',
      unknown: ['err', 'Command nothing_like_it not found'],
    });
    expect(shell!.argsOf('device_status')).toEqual([{ key: 'k0' }, { key: 'k1' }, { key: 'k2' }]);
    await context.close();
  });

  it('keeps listeners until they unlisten', async () => {
    const { page, context, shell } = await open({ shell: {} });
    await page.evaluate(async () => {
      const bridge = (window as unknown as { quorvane: { listen: (e: string, h: (e: { payload: unknown }) => void) => Promise<() => void> } }).quorvane;
      const seen: unknown[] = [];
      (window as unknown as { seen: unknown[] }).seen = seen;
      // An event of its own: the page's screens listen to the shell's events too.
      const first = await bridge.listen('probe', (e) => seen.push(['first', e.payload]));
      await bridge.listen('probe', (e) => seen.push(['second', e.payload]));
      (window as unknown as { stopFirst: () => void }).stopFirst = first;
    });
    expect(await shell!.emit('probe', 1)).toBe(2);
    await page.evaluate(() => (window as unknown as { stopFirst: () => void }).stopFirst());
    expect(await shell!.emit('probe', 2)).toBe(1);
    expect(await shell!.listenerCount('probe')).toBe(1);
    expect(await page.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([
      ['first', 1],
      ['second', 1],
      ['second', 2],
    ]);
    await context.close();
  });
});

describe('desktop source in the browser', () => {
  it('reports the pass progress that the shell emits while cull_run runs, then stops listening', async () => {
    const { page, context, shell, errors } = await open({ shell: { 'window.show': { value: null }, 'window.set_focus': { value: null } } });
    shell!.answer('cull_run', async () => {
      // Events may arrive out of order, as the analysis threads finish.
      for (const progress of [[0, 3], [2, 3], [1, 3], [3, 3]]) await shell!.emit('cull-progress', progress);
      return [
        { id: '0', flag: null, group: 1, quality: 812.5 },
        { id: '1', flag: 'duplicate', group: 1, quality: 640 },
        { id: '2', flag: 'soft', group: null, quality: 35 },
      ];
    });

    const run = await page.evaluate(async (path) => {
      // Built from text: Vitest would rewrite an import() written here, but it must run as the page's own.
      const load = new Function('path', 'return import(path)') as (path: string) => Promise<{ DesktopSource: typeof DesktopSourceClass }>;
      const { DesktopSource } = await load(path);
      const source = new DesktopSource({ ensureKey: async () => 'key', refresh: async () => {} });
      const progress: Array<[number, number]> = [];
      const results = await source.runCull((done, total) => progress.push([done, total]));
      return { progress, results };
    }, chunkPath('desktopSource'));

    expect(run.progress).toEqual([[0, 3], [2, 3], [1, 3], [3, 3]]);
    expect(run.results.map((r) => r.flag)).toEqual([null, 'duplicate', 'soft']);
    expect(shell!.argsOf('cull_run')).toEqual([{}]);
    expect(await shell!.listenerCount('cull-progress')).toBe(0);
    expect(await shell!.emit('cull-progress', [3, 3])).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
