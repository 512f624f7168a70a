import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DesktopSource } from '../../bridge/desktopSource';
import type { DataSource, SendOutcome } from '../../bridge/source';
import { deferred } from '../../test/fakeAccountShell';
import { installFakeShell } from '../../test/fakeShell';
import { useSendToGallery } from './useSendToGallery';

function setup(source: DataSource, ids: string[] = ['3', '1', '7']) {
  const toast = vi.fn<(options: unknown) => number>(() => 0);
  const hook = renderHook(({ keepers }) => useSendToGallery(source, keepers, toast), { initialProps: { keepers: ids } });
  return { toast, hook, result: hook.result };
}

let shell: ReturnType<typeof installFakeShell> | undefined;
afterEach(() => {
  shell?.uninstall();
  shell = undefined;
});

describe('useSendToGallery', () => {
  it.each([
    ['one keeper, all sent', 1, 0, { tone: 'success', title: 'Sent 1 keeper to your gallery' }],
    ['twelve keepers, all sent', 12, 0, { tone: 'success', title: 'Sent 12 keepers to your gallery' }],
    [
      'twelve keepers, two failed',
      12,
      2,
      { tone: 'error', duration: 0, title: 'Sent 10 of 12 keepers', description: '2 failed to upload. Try sending again.' },
    ],
    ['every keeper failed', 3, 3, { tone: 'error', duration: 0, title: 'Sent 0 of 3 keepers', description: '3 failed to upload. Try sending again.' }],
  ])('%s', async (_name, total, failures, want) => {
    const ids = Array.from({ length: total }, (_, i) => String(i));
    const { toast, result } = setup({ sendKeepers: async () => ({ failures, total }) }, ids);
    await act(() => result.current.sendToGallery('g1'));
    expect(toast.mock.calls).toEqual([[want]]);
  });

  it('shows progress as reported, and ends it whether the send works or fails', async () => {
    const answer = deferred<SendOutcome>();
    let report: (done: number, total: number) => void = () => {};
    const sendKeepers = vi.fn((_ids: string[], _g: string, onProgress: (done: number, total: number) => void) => {
      report = onProgress;
      return answer.promise;
    });
    const { toast, result } = setup({ sendKeepers });
    let sent!: Promise<void>;
    act(() => void (sent = result.current.sendToGallery('g9')));
    expect(sendKeepers.mock.calls[0].slice(0, 2)).toEqual([['3', '1', '7'], 'g9']);
    expect(result.current.sending).toEqual({ done: 0, total: 3 });
    act(() => report(2, 3));
    expect(result.current.sending).toEqual({ done: 2, total: 3 });

    // A second send cannot start while one runs.
    await act(() => result.current.sendToGallery('g2'));
    expect(sendKeepers).toHaveBeenCalledTimes(1);

    answer.reject('no folder open');
    await act(() => sent);
    expect(result.current.sending).toBeNull();
    expect(toast.mock.calls).toEqual([[{ tone: 'error', duration: 0, title: 'Send failed', description: 'no folder open' }]]);

    await act(() => result.current.sendToGallery('g2'));
    expect(sendKeepers).toHaveBeenCalledTimes(2);
  });

  it('does nothing without keepers or without a way to send', async () => {
    const sendKeepers = vi.fn(async () => ({ failures: 0, total: 0 }));
    const none = setup({ sendKeepers }, []);
    await act(() => none.result.current.sendToGallery('g1'));
    const unable = setup({});
    await act(() => unable.result.current.sendToGallery('g1'));
    expect(sendKeepers).not.toHaveBeenCalled();
    expect(none.toast).not.toHaveBeenCalled();
    expect(unable.toast).not.toHaveBeenCalled();
    expect(unable.result.current.sending).toBeNull();
  });

  it('sends the keepers of the latest render', async () => {
    const sendKeepers = vi.fn(async (ids: string[]) => ({ failures: 0, total: ids.length }));
    const { hook, result } = setup({ sendKeepers }, ['1']);
    hook.rerender({ keepers: ['4', '2'] });
    await act(() => result.current.sendToGallery('g1'));
    expect(sendKeepers.mock.calls[0][0]).toEqual(['4', '2']);
  });

  it.each([
    // The second of three uploads fails: the native side counts it and goes on.
    ['one upload fails', ['0', '1', '2'], 3, 1, 'Sent 2 of 3 keepers', '1 failed to upload. Try sending again.'],
    // Session index 9 names no photo: it is skipped, so it was not sent either.
    ['one keeper is skipped', ['0', '1', '9'], 2, 0, 'Sent 2 of 3 keepers', '1 failed to upload. Try sending again.'],
  ])('reports only what the desktop app sent when %s', async (_name, ids, attempted, failed, title, description) => {
    shell = installFakeShell({
      set_gallery: () => null,
      cull_send_keepers: () => {
        for (let i = 0; i < attempted; i++) {
          shell!.emit('send-progress', { done: i, total: attempted, name: `${i}.jpg`, error: null });
          if (i === 1 && failed) shell!.emit('send-progress', { done: i, total: attempted, name: `${i}.jpg`, error: 'HTTP 500' });
        }
        shell!.emit('send-progress', { done: attempted, total: attempted, name: '', error: null });
        return failed;
      },
    });
    const { toast, result } = setup(new DesktopSource({ ensureKey: async () => 'k', refresh: async () => {} }), ids);
    await act(() => result.current.sendToGallery('g1'));
    expect(toast.mock.calls).toEqual([[{ tone: 'error', duration: 0, title, description }]]);
  });
});
