import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import { invoke } from './core';
import { deleteSecret, readSecret, storeSecret } from './credentials';
import { openFolderDialog } from './dialog';
import { listen } from './event';
import { relaunch } from './process';
import { check } from './updater';
import { getCurrentWindow, installDragRegions } from './window';

let shell: ReturnType<typeof installFakeShell>;
afterEach(() => shell?.uninstall());

const answerAll = (value: unknown) => new Proxy({}, { get: () => () => value }) as Record<string, () => unknown>;

describe('shell interface modules', () => {
  it.each([
    ['show', 'window.show'],
    ['setFocus', 'window.set_focus'],
    ['minimize', 'window.minimize'],
    ['toggleMaximize', 'window.toggle_maximize'],
    ['close', 'window.close'],
    ['isMaximized', 'window.is_maximized'],
    ['startDragging', 'window.start_dragging'],
  ] as const)('window %s calls %s on "main"', async (method, name) => {
    shell = installFakeShell(answerAll(null));
    await getCurrentWindow()[method]();
    expect(shell.calls).toEqual([{ name, args: { label: 'main' } }]);
  });

  it('opens a single-folder dialog and treats anything but a path as cancel', async () => {
    let answer: unknown = '/home/ana/Shoot';
    shell = installFakeShell({ 'dialog.open': () => answer });
    expect(await openFolderDialog('Choose the folder to watch')).toBe('/home/ana/Shoot');
    expect(shell.calls[0].args).toEqual({ directory: true, multiple: false, title: 'Choose the folder to watch' });
    answer = null;
    expect(await openFolderDialog('x')).toBeNull();
  });

  it('turns an update answer into an offer that installs through the shell', async () => {
    shell = installFakeShell({
      'updater.check': () => ({ version: '0.3.0', currentVersion: '0.2.0', date: null, body: 'Fixes' }),
      'updater.download_and_install': () => null,
    });
    const update = await check();
    expect(update).toMatchObject({ version: '0.3.0', currentVersion: '0.2.0', date: null, body: 'Fixes' });
    await update!.downloadAndInstall();
    expect(shell.calls.map((c) => c.name)).toEqual(['updater.check', 'updater.download_and_install']);
  });

  it('answers null when no update exists', async () => {
    shell = installFakeShell({ 'updater.check': () => null });
    expect(await check()).toBeNull();
  });

  it('keeps the device key through the credential operations', async () => {
    let stored: string | null = null;
    shell = installFakeShell({
      'credentials.store': ({ secret }) => void (stored = secret as string),
      'credentials.read': () => stored,
      'credentials.delete': () => void (stored = null),
      'process.relaunch': () => new Promise(() => {}),
    });
    expect(await readSecret()).toBeNull();
    await storeSecret('k-123');
    expect(await readSecret()).toBe('k-123');
    await deleteSecret();
    expect(await readSecret()).toBeNull();
    void relaunch();
    expect(shell.calls.at(-1)).toEqual({ name: 'process.relaunch', args: {} });
  });

  it('passes the shell refusal through as a plain string', async () => {
    shell = installFakeShell({
      'window.set_size': () => {
        throw 'window.set_size not allowed';
      },
    });
    await expect(invoke('window.set_size', { label: 'main' })).rejects.toBe('window.set_size not allowed');
  });

  it('rejects with a plain string outside the shell', async () => {
    await expect(invoke('device_status')).rejects.toBe('Command device_status not found');
  });

  it('unlistens once however often the remover runs', async () => {
    shell = installFakeShell();
    const seen: unknown[] = [];
    const stop = await listen<{ width: number }>('window-resized', (e) => seen.push(e.payload));
    shell.emit('window-resized', { width: 900, height: 700 });
    stop();
    stop();
    shell.emit('window-resized', { width: 1000, height: 700 });
    expect(seen).toEqual([{ width: 900, height: 700 }]);
  });

  it('drags the window from marked empty space only, and maximizes on a double press', async () => {
    shell = installFakeShell(answerAll(null));
    const region = document.createElement('header');
    region.setAttribute('data-drag-region', '');
    const button = document.createElement('button');
    region.append(button);
    document.body.append(region);
    const remove = installDragRegions();
    button.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));
    region.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2, detail: 1 }));
    region.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));
    region.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 2 }));
    remove();
    region.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));
    region.remove();
    await Promise.resolve();
    expect(shell.calls.map((c) => c.name)).toEqual(['window.start_dragging', 'window.internal_toggle_maximize']);
  });
});
