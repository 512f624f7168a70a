import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAccountStore } from '../stores/accountStore';
import { fakeAccountShell, galleries } from '../test/fakeAccountShell';
import { installFakeShell } from '../test/fakeShell';
import { DesktopSource } from './desktopSource';
import { serviceBaseUrl } from './platform';

const dto = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: `IMG_${id}.CR3`,
  thumbUrl: `preview://localhost/${id}?s=t&v=1`,
  displayUrl: `preview://localhost/${id}?s=d&v=1`,
  aspect: 1.5,
  flag: null,
  group: null,
  quality: 0,
  camera: 'Canon EOS R5',
  error: null,
  ...extra,
});

let shell: ReturnType<typeof installFakeShell>;
afterEach(() => shell?.uninstall());

const account = (key = 'dev-key') => ({ ensureKey: vi.fn(async () => key), refresh: vi.fn(async () => {}) });
const source = (key = 'dev-key') => new DesktopSource(account(key));

describe('DesktopSource', () => {
  it('opens a chosen folder, names it, and maps a missing camera to ""', async () => {
    shell = installFakeShell({
      'dialog.open': () => '/home/ana/Shoots/Wedding/',
      cull_open_folder: () => [dto('0', { camera: null }), dto('1', { error: 'open: denied' })],
    });
    const names: string[] = [];
    const result = await source().openFolder((n) => names.push(n));
    expect(shell.calls[0]).toEqual({
      name: 'dialog.open',
      args: { directory: true, multiple: false, title: 'Choose a shoot folder' },
    });
    expect(shell.calls[1]).toEqual({ name: 'cull_open_folder', args: { path: '/home/ana/Shoots/Wedding/' } });
    expect(names).toEqual(['Wedding']);
    expect(result?.name).toBe('Wedding');
    expect(result?.path).toBe('/home/ana/Shoots/Wedding/');
    expect(result?.photos[0].camera).toBe('');
    expect(result?.photos[1]).toMatchObject({ camera: 'Canon EOS R5', error: 'open: denied' });
  });

  it('answers null and opens nothing when the dialog is cancelled', async () => {
    shell = installFakeShell({ 'dialog.open': () => null });
    const names: string[] = [];
    expect(await source().openFolder((n) => names.push(n))).toBeNull();
    expect(names).toEqual([]);
    expect(shell.calls.map((c) => c.name)).toEqual(['dialog.open']);
  });

  it('reports pass progress and stops listening whether the pass works or fails', async () => {
    let fail = false;
    shell = installFakeShell({
      cull_run: () => {
        shell.emit('cull-progress', [2, 3]);
        shell.emit('cull-progress', [1, 3]);
        if (fail) throw 'no folder open';
        return [{ id: '0', flag: 'soft', group: 4, quality: 81.5 }];
      },
    });
    const seen: string[] = [];
    const results = await source().runCull((d, t) => seen.push(`${d}/${t}`));
    expect(seen).toEqual(['2/3', '1/3']);
    expect(results).toEqual([{ id: '0', flag: 'soft', group: 4, quality: 81.5 }]);
    expect(shell.listenerCount('cull-progress')).toBe(0);

    fail = true;
    await expect(source().runCull(() => {})).rejects.toBe('no folder open');
    expect(shell.listenerCount('cull-progress')).toBe(0);
  });

  it('sends keepers as numeric ids after choosing the gallery, which the account then reads anew', async () => {
    shell = installFakeShell({
      set_gallery: () => null,
      cull_send_keepers: () => {
        shell.emit('send-progress', { done: 0, total: 2, name: 'a.jpg', error: null });
        shell.emit('send-progress', { done: 2, total: 2, name: '', error: null });
        return 1;
      },
    });
    const seen: string[] = [];
    const linked = account('k1');
    const callsBeforeRefresh: string[][] = [];
    linked.refresh.mockImplementation(async () => void callsBeforeRefresh.push(shell.calls.map((c) => c.name)));
    const outcome = await new DesktopSource(linked).sendKeepers(['3', '7'], 'g9', (d, t) => seen.push(`${d}/${t}`));
    expect(shell.calls).toEqual([
      { name: 'set_gallery', args: { server: serviceBaseUrl, key: 'k1', galleryId: 'g9' } },
      { name: 'cull_send_keepers', args: { server: serviceBaseUrl, key: 'k1', ids: [3, 7] } },
    ]);
    expect(callsBeforeRefresh).toEqual([['set_gallery']]);
    expect(seen).toEqual(['0/2', '2/2']);
    expect(outcome).toEqual({ failures: 1, total: 2 });
    expect(shell.listenerCount('send-progress')).toBe(0);
  });

  it('leaves the account naming the gallery that uploads go to after the send', async () => {
    // One device record behind both fakes: the native commands of the source and those of the account store.
    const device = { gallery: 'g1' };
    const named = () => galleries.find((g) => g.id === device.gallery)?.name ?? null;
    const signedIn = fakeAccountShell({ device_status: () => ({ label: 'Studio', gallery: named() }) }, { secret: 'k1' });
    const store = createAccountStore(signedIn.shell);
    await store.start();
    expect(store.get().target).toBe('Delvaro - Wedding');
    shell = installFakeShell({
      set_gallery: (args) => void (device.gallery = String(args.galleryId)),
      cull_send_keepers: () => 0,
    });
    expect(await new DesktopSource(store).sendKeepers(['0'], 'g2', () => {})).toEqual({ failures: 0, total: 1 });
    await vi.waitFor(() => expect(store.get().target).toBe('Summer Wedding'));
  });

  it('counts keepers the native side skipped as not sent', async () => {
    // Session index 9 names no photo: the native side sends two and reports a total of two.
    shell = installFakeShell({
      set_gallery: () => null,
      cull_send_keepers: () => {
        shell.emit('send-progress', { done: 0, total: 2, name: 'a.jpg', error: null });
        shell.emit('send-progress', { done: 1, total: 2, name: 'b.jpg', error: null });
        shell.emit('send-progress', { done: 1, total: 2, name: 'b.jpg', error: 'HTTP 500' });
        shell.emit('send-progress', { done: 2, total: 2, name: '', error: null });
        return 1;
      },
    });
    expect(await source().sendKeepers(['0', '2', '9'], 'g1', () => {})).toEqual({ failures: 2, total: 3 });
  });

  it('keeps the device key out of the failure texts it passes on', async () => {
    shell = installFakeShell({
      set_gallery: () => null,
      cull_send_keepers: (args) => {
        throw `bad header: Bearer ${String(args.key)}`;
      },
    });
    await expect(source('qv_9d3f').sendKeepers(['1'], 'g1', () => {})).rejects.toBe('bad header: Bearer …');
  });

  it('sends nothing when choosing the gallery fails', async () => {
    shell = installFakeShell({
      set_gallery: () => {
        throw 'Couldn\'t switch gallery.';
      },
      cull_send_keepers: () => 0,
    });
    const linked = account();
    await expect(new DesktopSource(linked).sendKeepers(['1'], 'g1', () => {})).rejects.toBe("Couldn't switch gallery.");
    expect(shell.calls.map((c) => c.name)).toEqual(['set_gallery']);
    expect(shell.listenerCount('send-progress')).toBe(0);
    expect(linked.refresh).not.toHaveBeenCalled();
  });

  it('does not touch the network when no key can be had', async () => {
    shell = installFakeShell({ list_galleries: () => [] });
    const keyless = new DesktopSource({
      ensureKey: async () => {
        throw 'Sign-in cancelled';
      },
      refresh: async () => {},
    });
    await expect(keyless.listGalleries()).rejects.toBe('Sign-in cancelled');
    expect(shell.calls).toEqual([]);
  });

  it('turns the four drag events into drop phases and removes all of them', async () => {
    shell = installFakeShell();
    const seen: Array<[string[], string]> = [];
    const remove = source().onDrop((paths, phase) => seen.push([paths, phase]));
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    shell.emit('drag-enter', { paths: ['/a/Set.2024'] });
    shell.emit('drag-over', { paths: [] });
    shell.emit('drag-leave', { paths: [] });
    shell.emit('drag-drop', { paths: ['/a/b.jpg', '/a/c.jpg'] });
    expect(seen).toEqual([
      [['/a/Set.2024'], 'over'],
      [[], 'over'],
      [[], 'leave'],
      [['/a/b.jpg', '/a/c.jpg'], 'drop'],
    ]);
    remove();
    remove();
    await new Promise((r) => setTimeout(r, 0));
    for (const e of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave']) expect(shell.listenerCount(e)).toBe(0);
  });

  it('removes drop subscriptions that settle after the remover ran', async () => {
    shell = installFakeShell();
    const remove = source().onDrop(() => {});
    remove();
    await new Promise((r) => setTimeout(r, 0));
    for (const e of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave']) expect(shell.listenerCount(e)).toBe(0);
  });

  it('re-aims prefetching without waiting or reporting failures', async () => {
    shell = installFakeShell();
    expect(source().focus(12)).toBeUndefined();
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.calls).toEqual([{ name: 'cull_focus', args: { index: 12 } }]);
  });
});
