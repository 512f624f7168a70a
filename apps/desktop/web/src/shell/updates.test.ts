import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Update } from '../bridge/shell/updater';
import type { ToastOptions } from '../ui/Toast/ToastProvider';
import type { UpdateShell } from './updates';

beforeEach(() => {
  vi.useFakeTimers();
  vi.resetModules();
});
afterEach(() => vi.useRealTimers());

// A fresh module per test: the automatic check runs at most once per page load.
const load = () => import('./updates');

function fakeShell(answers: Array<Update | null | string>, inShell = true) {
  const calls: string[] = [];
  const shell: UpdateShell = {
    inShell,
    check: vi.fn(async () => {
      calls.push('check');
      const next = answers.shift() ?? null;
      if (typeof next === 'string') throw next;
      return next;
    }),
    relaunch: vi.fn(async () => void calls.push('relaunch')),
  };
  return { shell, calls };
}

function update(version: string, install: () => Promise<void> = async () => {}): Update {
  return { version, currentVersion: '0.2.0', date: null, body: null, downloadAndInstall: vi.fn(install) };
}

function recorder() {
  const shown: ToastOptions[] = [];
  const toast = (o: ToastOptions) => shown.push(o);
  return { shown, toast };
}

describe('automatic update check', () => {
  it('checks once, 5 s after the first call, and offers what it finds', async () => {
    const { checkForUpdatesOnce } = await load();
    const { shell, calls } = fakeShell([update('0.3.0')]);
    const { shown, toast } = recorder();
    checkForUpdatesOnce(toast, shell);
    checkForUpdatesOnce(toast, shell);
    await vi.advanceTimersByTimeAsync(4999);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['check']);
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject({ title: 'Quorvane 0.3.0 is available', description: 'Installs in the background, then restarts.', duration: 0, tone: 'info' });
    expect(shown[0].action?.label).toBe('Update now');
  });

  it.each([
    ['no update', null],
    ['a failing check', 'feed unreachable'],
  ])('stays silent on %s', async (_name, answer) => {
    const { checkForUpdatesOnce } = await load();
    const { shell } = fakeShell([answer]);
    const { shown, toast } = recorder();
    checkForUpdatesOnce(toast, shell);
    await vi.advanceTimersByTimeAsync(5000);
    expect(shown).toEqual([]);
  });

  it('does nothing outside the desktop shell', async () => {
    const { checkForUpdatesOnce } = await load();
    const { shell, calls } = fakeShell([update('9.9.9')], false);
    checkForUpdatesOnce(recorder().toast, shell);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toEqual([]);
  });
});

describe('manual update check', () => {
  it.each([
    ['no update', null, { tone: 'success', title: 'You’re on the latest version', description: 'Quorvane 0.2.0' }],
    ['a failure', 'signature mismatch', { tone: 'error', title: 'Couldn’t check for updates', description: 'signature mismatch' }],
    ['an update', update('0.4.1'), { tone: 'info', title: 'Quorvane 0.4.1 is available' }],
  ])('reports %s', async (_name, answer, want) => {
    const { checkForUpdatesNow } = await load();
    const { shell } = fakeShell([answer as Update | null | string]);
    const { shown, toast } = recorder();
    await checkForUpdatesNow(toast, shell);
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject(want);
  });

  it('points the browser preview at the desktop app', async () => {
    const { checkForUpdatesNow } = await load();
    const { shell, calls } = fakeShell([], false);
    const { shown, toast } = recorder();
    await checkForUpdatesNow(toast, shell);
    expect(calls).toEqual([]);
    expect(shown[0]).toMatchObject({ tone: 'info', title: 'Updates are checked in the desktop app', description: 'The browser preview always runs the latest code.' });
  });

  it('neither waits for nor blocks the automatic check', async () => {
    const { checkForUpdatesNow, checkForUpdatesOnce } = await load();
    const { shell, calls } = fakeShell([update('0.3.0'), update('0.3.0')]);
    const { shown, toast } = recorder();
    await checkForUpdatesNow(toast, shell);
    checkForUpdatesOnce(toast, shell);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toEqual(['check', 'check']);
    expect(shown.map((t) => t.title)).toEqual(['Quorvane 0.3.0 is available', 'Quorvane 0.3.0 is available']);
  });
});

describe('installing an offered update', () => {
  it('installs, lets pending saves flush, then relaunches', async () => {
    const { offerUpdate } = await load();
    const { shell, calls } = fakeShell([]);
    const { shown, toast } = recorder();
    const offer = update('0.3.0', async () => void calls.push('install'));
    const pagehide = vi.fn(() => calls.push('pagehide'));
    window.addEventListener('pagehide', pagehide);
    offerUpdate(offer, toast, shell);
    shown[0].action!.onClick();
    await vi.runAllTimersAsync();
    window.removeEventListener('pagehide', pagehide);
    expect(calls).toEqual(['install', 'pagehide', 'relaunch']);
    expect(shown).toHaveLength(1);
  });

  it.each([
    ['the install', 'download failed', null],
    ['the relaunch', null, 'exec failed'],
  ])('reports a failure of %s', async (_name, installFailure, relaunchFailure) => {
    const { offerUpdate } = await load();
    const { shell } = fakeShell([]);
    if (relaunchFailure) shell.relaunch = async () => Promise.reject(relaunchFailure);
    const { shown, toast } = recorder();
    offerUpdate(update('0.3.0', async () => (installFailure ? Promise.reject(new Error(installFailure)) : undefined)), toast, shell);
    shown[0].action!.onClick();
    await vi.runAllTimersAsync();
    expect(shown[1]).toEqual({ tone: 'error', title: 'Update didn’t complete', description: installFailure ?? relaunchFailure });
  });
});
