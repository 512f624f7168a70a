import { afterEach, describe, expect, it, vi } from 'vitest';
import { ScriptedCommands } from './scriptedCommands';

afterEach(() => vi.useRealTimers());

describe('ScriptedCommands', () => {
  it('answers from the queue, then the default, then the fallback, and logs every call', async () => {
    const script = new ScriptedCommands((name) => (name === 'open_url' ? () => null : undefined))
      .answer('list_galleries', { value: [] })
      .queue('list_galleries', { error: 'Couldn’t load your galleries.' }, (args) => [{ id: String(args.key), name: 'A' }]);
    const outcomes = [];
    for (const key of ['k1', 'k2', 'k3']) outcomes.push(await script.run('list_galleries', { key }));
    outcomes.push(await script.run('open_url', { url: 'https://x' }), await script.run('sign_in', {}));
    expect(outcomes).toEqual([
      { err: 'Couldn’t load your galleries.' },
      { ok: [{ id: 'k2', name: 'A' }] },
      { ok: [] },
      { ok: null },
      { err: 'Command sign_in not found' },
    ]);
    expect(script.calls.map((c) => c.name)).toEqual(['list_galleries', 'list_galleries', 'list_galleries', 'open_url', 'sign_in']);
  });

  it('waits for the n-th call of a command, or fails naming it after the time-out', async () => {
    vi.useFakeTimers();
    const script = new ScriptedCommands().answer('cull_focus', { value: null });
    const second = script.waitForCall('cull_focus', 2);
    const never = script.waitForCall('cull_run', 1, 1000);
    await script.run('cull_focus', { index: 1 });
    await script.run('cull_focus', { index: 4 });
    await expect(second).resolves.toEqual({ index: 4 });
    vi.advanceTimersByTime(1000);
    await expect(never).rejects.toThrow('cull_run was called 0 of 1 times within 1000 ms');
  });
});
