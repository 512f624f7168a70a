import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { serviceBaseUrl } from '../bridge/platform';
import { createAccountStore, type AccountStore } from '../stores/accountStore';
import { prefsStore } from '../stores/prefsStore';
import { deferred, fakeAccountShell } from '../test/fakeAccountShell';
import { installFakeShell } from '../test/fakeShell';
import { renderWithAccount, toastTitles } from '../test/renderWithAccount';
import { AutoUploadView, folderKey } from './AutoUploadView';
import { maxUploadRows } from './uploadLog';

vi.mock('../bridge/platform', async (importOriginal) => ({ ...(await importOriginal<object>()), inShell: true }));

// Long enough for the lazily loaded shell modules and the answers behind them.
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 10)));
const watched = '/home/ana/Pictures/Card';

type Commands = Parameters<typeof installFakeShell>[0];
let shell: ReturnType<typeof installFakeShell>;

async function view(options: { signedIn?: boolean; account?: Parameters<typeof fakeAccountShell>[0]; native?: Commands } = {}) {
  const { signedIn = true } = options;
  shell = installFakeShell({ start_uploader: () => null, stop_uploader: () => null, 'dialog.open': () => watched, ...options.native });
  const account = fakeAccountShell(options.account, { secret: signedIn ? 'qv_key' : null });
  const store: AccountStore = createAccountStore(account.shell);
  await store.start();
  const rendered = renderWithAccount(<AutoUploadView mode="upload" onMode={() => {}} account={<span>account</span>} />, store);
  await flush();
  return { store, account, rendered };
}

const click = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await flush();
};
const nativeCalls = (name: string) => shell.calls.filter((c) => c.name === name);
/** Presses the folder button and waits until the dialog has answered. */
const chooseFolder = async (name: string) => {
  const asked = nativeCalls('dialog.open').length;
  fireEvent.click(screen.getByRole('button', { name }));
  await waitFor(() => expect(nativeCalls('dialog.open')).toHaveLength(asked + 1));
  await flush();
};
const pill = () => document.querySelector('.status-pill')?.textContent ?? null;
const guide = () => document.querySelector('.guide')?.textContent ?? null;
const rows = () => [...document.querySelectorAll('.upload-row')].map((r) => `${r.className}|${r.textContent}`);
const emit = (id: string, status: string, message = '') =>
  act(() => shell.emit('upload', { id: `${watched}/${id}`, name: id, status, message }));

// Loaded up front, so that no test waits on a first import.
beforeAll(async () => {
  await Promise.all([import('../bridge/shell/core'), import('../bridge/shell/event'), import('../bridge/shell/dialog')]);
});

afterEach(() => {
  shell?.uninstall();
  prefsStore.set({ rememberFolder: true });
});

describe('AutoUploadView signed out', () => {
  it('shows only the call to sign in, and a failed sign-in says so', async () => {
    const wait = deferred<string>();
    await view({ signedIn: false, account: { sign_in: () => wait.promise } });
    expect(pill()).toBeNull();
    expect(document.querySelector('.u-page')?.className).toBe('u-page is-hero');
    expect(document.querySelector('.u-hint')?.textContent).toBe('It sends to your Quorvane galleries, so it needs your account.');
    await click('Sign in with Quorvane');
    expect(screen.getByRole('button', { name: 'Cancel sign-in' })).toBeTruthy();
    wait.reject("Couldn't open your browser.");
    await flush();
    expect(toastTitles()).toEqual(['Sign-in didn’t complete']);
    expect(document.querySelector('.toast-desc')?.textContent).toBe("Couldn't open your browser.");
  });
});

describe('AutoUploadView gallery', () => {
  it.each([
    ['the target in the list', 'Summer Wedding', 'g2', null],
    ['a target not in the list', 'Old gallery', '', 'Old gallery'],
    ['no target', null, '', 'Choose a gallery'],
  ])('shows %s', async (_name, gallery, value, placeholder) => {
    await view({ account: { device_status: () => ({ label: 'Studio', gallery }) } });
    const select = screen.getByRole('combobox', { name: 'Send photos to' }) as HTMLSelectElement;
    expect(select.value).toBe(value);
    const first = select.options[0];
    expect(first.disabled ? first.textContent : null).toBe(placeholder);
    expect(select.parentElement?.classList.contains('is-placeholder')).toBe(placeholder !== null);
  });

  it('chooses a gallery and shows it once the refresh brings it; a failure says so and keeps the former', async () => {
    let target = 'Delvaro - Wedding';
    let fail = false;
    const { account } = await view({
      account: {
        device_status: () => ({ label: 'Studio', gallery: target }),
        set_gallery: (args) => {
          if (fail) throw "Couldn't switch gallery.";
          target = args.galleryId === 'g2' ? 'Summer Wedding' : target;
          return null;
        },
      },
    });
    const select = screen.getByRole('combobox', { name: 'Send photos to' }) as HTMLSelectElement;
    fireEvent.change(select, { target: { value: 'g2' } });
    await flush();
    expect(account.calls.find((c) => c.name === 'set_gallery')?.args.galleryId).toBe('g2');
    expect(select.value).toBe('g2');

    fail = true;
    fireEvent.change(select, { target: { value: 'g1' } });
    await flush();
    expect(select.value).toBe('g2');
    expect(toastTitles()).toEqual(['Couldn’t change the gallery']);
    expect(document.querySelector('.toast-desc')?.textContent).toBe("Couldn't switch gallery.");
  });
});

describe('AutoUploadView folder', () => {
  it('shows a chosen folder shortened, with its full path as the tip, and remembers it', async () => {
    await view();
    expect(document.querySelector('.u-help.is-empty')?.textContent).toBe('The folder your camera or card reader saves into.');
    await chooseFolder('Choose');
    expect(nativeCalls('dialog.open')[0].args).toEqual({ directory: true, multiple: false, title: 'Choose the folder to watch' });
    const path = document.querySelector<HTMLElement>('.u-path');
    expect(path?.textContent).toBe('~/Pictures/Card');
    expect(path?.dataset.tip).toBe(watched);
    expect(localStorage.getItem(folderKey)).toBe(watched);
    expect(screen.getByRole('button', { name: 'Change' })).toBeTruthy();
  });

  it('changes nothing when the dialog is cancelled or fails', async () => {
    let answer: () => unknown = () => null;
    await view({ native: { 'dialog.open': () => answer() } });
    await chooseFolder('Choose');
    answer = () => {
      throw 'no display';
    };
    await chooseFolder('Choose');
    expect(document.querySelector('.u-path')).toBeNull();
    expect(localStorage.getItem(folderKey)).toBeNull();
    expect(toastTitles()).toEqual([]);
  });

  it.each([
    ['on, the stored folder comes back', true, watched],
    ['off, the view starts without one', false, null],
  ])('with rememberFolder %s', async (_name, remember, shown) => {
    localStorage.setItem(folderKey, watched);
    prefsStore.set({ rememberFolder: remember });
    await view();
    expect(document.querySelector<HTMLElement>('.u-path')?.dataset.tip ?? null).toBe(shown);
    // Choosing while it is off neither writes nor removes the stored one.
    await chooseFolder(remember ? 'Change' : 'Choose');
    expect(localStorage.getItem(folderKey)).toBe(watched);
  });
});

describe('AutoUploadView watching', () => {
  it('starts with the key and folder, shows live rows and counts, and stops', async () => {
    localStorage.setItem(folderKey, watched);
    const { account } = await view();
    expect(pill()).toBe('Paused');
    const refreshes = () => account.calls.filter((c) => c.name === 'device_status').length;
    const before = refreshes();
    await click('Start watching');
    expect(nativeCalls('start_uploader')[0].args).toEqual({ config: { server: serviceBaseUrl, key: 'qv_key', folder: watched } });
    expect(refreshes()).toBe(before + 1);
    expect(pill()).toBe('Watching');
    expect(document.querySelector('.status-pill')?.className).toBe('status-pill is-live');
    expect((screen.getByRole('button', { name: 'Change' }) as HTMLButtonElement).disabled).toBe(true);
    const uploads = screen.getByRole('region', { name: 'Uploads' });
    expect(uploads.textContent).toContain('Waiting for photos…');
    expect(guide()).toBe('Waiting for photos. Drop them into the watch folder and they upload automatically.');

    emit('a.jpg', 'start');
    expect(rows()).toEqual(['upload-row start|a.jpg']);
    expect(document.querySelector('.upload-row .spinner')).not.toBeNull();
    emit('b.heic', 'start');
    emit('a.jpg', 'done');
    emit('b.heic', 'error', 'HTTP 413');
    expect(rows()).toEqual(['upload-row error|b.heic: HTTP 413', 'upload-row done|a.jpg']);
    expect(within(uploads).getByText('1 failed').className).toBe('is-failed');
    expect(uploads.querySelector('.activity-counts')?.textContent).toBe('1 failed1 sent');
    expect(guide()).toBeNull();

    await click('Stop watching');
    expect(nativeCalls('stop_uploader')).toHaveLength(1);
    expect(pill()).toBe('Paused');
    // Uploads in flight after Stop still land in the log.
    emit('c.jpg', 'done');
    expect(uploads.querySelector('.activity-counts')?.textContent).toBe('1 failed2 sent');

    await click('Start watching');
    expect(uploads.querySelector('.activity-counts')?.textContent).toBe('0 sent');
    expect(rows()).toHaveLength(3);
  });

  it('keeps at most 200 rows while the counts go on', async () => {
    await view();
    act(() => {
      for (let i = 0; i <= maxUploadRows; i++) shell.emit('upload', { id: `/w/${i}.jpg`, name: `${i}.jpg`, status: 'done', message: '' });
    });
    expect(rows()).toHaveLength(maxUploadRows);
    expect(rows()[0]).toBe(`upload-row done|${maxUploadRows}.jpg`);
    expect(document.querySelector('.activity-counts')?.textContent).toBe(`${maxUploadRows + 1} sent`);
  });

  it('says why it could not start and stays paused', async () => {
    localStorage.setItem(folderKey, '/gone');
    await view({ native: { start_uploader: () => { throw 'Folder not found.'; } } });
    await click('Start watching');
    expect(toastTitles()).toEqual(['Couldn’t start watching']);
    expect(document.querySelector('.toast-desc')?.textContent).toBe('Folder not found.');
    expect(pill()).toBe('Paused');
  });

  it('cannot start without a folder', async () => {
    await view();
    expect((screen.getByRole('button', { name: 'Start watching' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('stops the watcher when the user signs out, and stays stopped after the next sign-in', async () => {
    localStorage.setItem(folderKey, watched);
    const { store } = await view({ account: { sign_in: () => 'qv_again' } });
    await click('Start watching');
    await act(() => store.signOut());
    expect(nativeCalls('stop_uploader')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Sign in with Quorvane' })).toBeTruthy();
    await act(() => store.signIn());
    expect(pill()).toBe('Paused');
    expect(nativeCalls('start_uploader')).toHaveLength(1);
  });

  it.each([
    ['no target', null, '', 'Pick the gallery new photos should land in.'],
    ['a target and no folder', 'Summer Wedding', '', 'Choose the folder your camera or card reader saves into.'],
    ['a target and a folder', 'Summer Wedding', watched, 'Press Start, then shoot. Anything that lands in that folder uploads on its own.'],
    ['a folder and no target', null, watched, 'Pick the gallery new photos should land in.'],
  ])('guides the user with %s', async (_name, gallery, folder, line) => {
    if (folder) localStorage.setItem(folderKey, folder);
    await view({ account: { device_status: () => ({ label: 'Studio', gallery }) } });
    expect(guide()).toBe(line);
    // The guide only advises: Start needs a folder, not a gallery.
    expect((screen.getByRole('button', { name: 'Start watching' }) as HTMLButtonElement).disabled).toBe(!folder);
  });

  it('stops listening when it goes away', async () => {
    const { rendered } = await view();
    expect(shell.listenerCount('upload')).toBe(1);
    rendered.unmount();
    expect(shell.listenerCount('upload')).toBe(0);
  });
});
