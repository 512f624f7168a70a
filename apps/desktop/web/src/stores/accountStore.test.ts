import { act, renderHook } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { serviceBaseUrl } from '../bridge/platform';
import { deferred, fakeAccountShell as fakeShell, galleries, status } from '../test/fakeAccountShell';
import {
  AccountStoreContext,
  createAccountStore,
  legacyKeyName,
  previewGalleries,
  signInIncomplete,
  slowSignInMs,
  useSlowSignIn,
  type AccountStore,
} from './accountStore';

const flush = () => act(async () => {});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('start', () => {
  it('moves a key found in local storage into the credential storage, and reads it from there next time', async () => {
    localStorage.setItem(legacyKeyName, 'qv_old');
    const first = fakeShell();
    const store = createAccountStore(first.shell);
    await store.start();
    expect(store.get()).toMatchObject({ key: 'qv_old', deviceName: 'Studio', target: 'Delvaro - Wedding', galleries });
    expect(first.credential.value).toBe('qv_old');
    expect(localStorage.getItem(legacyKeyName)).toBeNull();
    expect(first.names()).toEqual(['credentials.store', 'device_status', 'list_galleries']);

    const next = fakeShell({}, { secret: first.credential.value });
    const again = createAccountStore(next.shell);
    await again.start();
    expect(again.get().key).toBe('qv_old');
    expect(next.names()).toEqual(['credentials.read', 'device_status', 'list_galleries']);
  });

  it('keeps a key whose move failed in local storage, uses it, and moves it at the next start', async () => {
    localStorage.setItem(legacyKeyName, 'qv_old');
    const failing = fakeShell();
    failing.credential.failStore = true;
    const store = createAccountStore(failing.shell);
    await store.start();
    expect(store.get().key).toBe('qv_old');
    expect(localStorage.getItem(legacyKeyName)).toBe('qv_old');

    const working = fakeShell();
    await createAccountStore(working.shell).start();
    expect(working.credential.value).toBe('qv_old');
    expect(localStorage.getItem(legacyKeyName)).toBeNull();
  });

  it.each([
    ['an empty legacy entry is removed and the stored key read', '', 'qv_kept', false, 'qv_kept'],
    ['an unreadable credential storage leaves the page signed out', null, 'qv_kept', true, ''],
    ['nothing stored anywhere leaves the page signed out', null, null, false, ''],
  ])('%s', async (_name, legacy, secret, failRead, want) => {
    if (legacy !== null) localStorage.setItem(legacyKeyName, legacy);
    const fake = fakeShell({}, { secret });
    fake.credential.failRead = failRead;
    const store = createAccountStore(fake.shell);
    await store.start();
    expect(store.get().key).toBe(want);
    expect(localStorage.getItem(legacyKeyName)).toBeNull();
    // Signed out means nothing to refresh.
    expect(fake.names().includes('device_status')).toBe(want !== '');
  });

  it('reads nothing in the browser preview', async () => {
    localStorage.setItem(legacyKeyName, 'qv_old');
    const fake = fakeShell({}, { inShell: false, secret: 'qv_kept' });
    const store = createAccountStore(fake.shell);
    await store.start();
    expect(store.get().key).toBe('');
    expect(fake.calls).toEqual([]);
  });
});

describe('refresh', () => {
  it('keeps what it had when the service cannot be reached, and the former galleries when only the list fails', async () => {
    let statusFails = false;
    let listFails = false;
    const fake = fakeShell({
      device_status: () => {
        if (statusFails) throw "Couldn't reach Quorvane.";
        return status;
      },
      list_galleries: () => {
        if (listFails) throw "Couldn't load your galleries.";
        return galleries;
      },
    }, { secret: 'k' });
    const store = createAccountStore(fake.shell);
    await store.start();
    const before = store.get();

    statusFails = true;
    await store.refresh();
    expect(store.get()).toBe(before);
    expect(fake.names().at(-1)).toBe('device_status');

    statusFails = false;
    listFails = true;
    await store.refresh();
    expect(store.get().galleries).toBe(galleries);
  });

  it('drops an answer that arrives after the user signed out', async () => {
    const answer = deferred<typeof status>();
    const fake = fakeShell({ device_status: () => answer.promise }, { secret: 'k' });
    const store = createAccountStore(fake.shell);
    const starting = store.start();
    await flush();
    await store.signOut();
    answer.resolve(status);
    await starting;
    expect(store.get()).toMatchObject({ key: '', deviceName: '', target: null, galleries: [] });
  });
});

describe('signIn', () => {
  it('stores the new key, refreshes, and ends the attempt', async () => {
    const fake = fakeShell({ sign_in: () => 'qv_new' });
    const store = createAccountStore(fake.shell);
    const seen: boolean[] = [];
    store.subscribe(() => seen.push(store.get().signingIn));
    await store.signIn();
    expect(fake.calls[0]).toEqual({ name: 'sign_in', args: { server: serviceBaseUrl } });
    expect(fake.credential.value).toBe('qv_new');
    expect(store.get()).toMatchObject({ key: 'qv_new', deviceName: 'Studio', signingIn: false, signingInSince: null });
    expect(seen[0]).toBe(true);
    expect(seen.at(-1)).toBe(false);
  });

  it('keeps the key for this run when the credential storage refuses it', async () => {
    const fake = fakeShell({ sign_in: () => 'qv_new' });
    fake.credential.failStore = true;
    const store = createAccountStore(fake.shell);
    await store.signIn();
    expect(store.get().key).toBe('qv_new');
  });

  it('passes a failure on and ends the attempt signed out', async () => {
    const store = createAccountStore(fakeShell({ sign_in: () => { throw "Couldn't open your browser."; } }).shell);
    await expect(store.signIn()).rejects.toBe("Couldn't open your browser.");
    expect(store.get()).toMatchObject({ key: '', signingIn: false, signingInSince: null });
  });

  it('swallows a failure that comes after a cancel', async () => {
    const wait = deferred<string>();
    const store = createAccountStore(fakeShell({ sign_in: () => wait.promise }).shell);
    const attempt = store.signIn();
    expect(store.get().signingIn).toBe(true);
    store.cancelSignIn();
    expect(store.get()).toMatchObject({ signingIn: false, signingInSince: null });
    wait.reject('Sign-in timed out. Start it again from the app.');
    await expect(attempt).resolves.toBeUndefined();
    expect(store.get()).toMatchObject({ key: '', signingIn: false });
  });

  it('keeps a key that the browser delivers after a cancel, without touching a newer attempt', async () => {
    const waits = [deferred<string>(), deferred<string>()];
    let n = 0;
    const fake = fakeShell({ sign_in: () => waits[n++].promise });
    const store = createAccountStore(fake.shell);
    const first = store.signIn();
    store.cancelSignIn();
    const second = store.signIn();
    const since = store.get().signingInSince;
    waits[0].resolve('qv_late');
    await first;
    expect(fake.credential.value).toBe('qv_late');
    expect(store.get()).toMatchObject({ key: 'qv_late', deviceName: 'Studio', signingIn: true, signingInSince: since });
    waits[1].reject('State mismatch.');
    await expect(second).rejects.toBe('State mismatch.');
    expect(store.get().signingIn).toBe(false);
  });

  it('starts no second attempt while one is pending, and ensureKey then fails', async () => {
    const wait = deferred<string>();
    const fake = fakeShell({ sign_in: () => wait.promise });
    const store = createAccountStore(fake.shell);
    const first = store.signIn();
    await expect(store.signIn()).resolves.toBeUndefined();
    await expect(store.ensureKey()).rejects.toBe(signInIncomplete);
    expect(fake.names()).toEqual(['sign_in']);
    wait.resolve('qv_new');
    await first;
    await expect(store.ensureKey()).resolves.toBe('qv_new');
    expect(fake.names().filter((n) => n === 'sign_in')).toHaveLength(1);
  });

  it('ensureKey signs in when there is no key, and fails when the attempt was cancelled', async () => {
    const waits = [deferred<string>(), deferred<string>()];
    let n = 0;
    const store = createAccountStore(fakeShell({ sign_in: () => waits[n++].promise }).shell);
    const cancelled = store.ensureKey();
    store.cancelSignIn();
    waits[0].reject('Sign-in timed out. Start it again from the app.');
    await expect(cancelled).rejects.toBe(signInIncomplete);

    const signed = store.ensureKey();
    waits[1].resolve('qv_new');
    await expect(signed).resolves.toBe('qv_new');
  });

  it('makes up an account in the browser preview after 500 ms, unless cancelled', async () => {
    vi.useFakeTimers();
    const fake = fakeShell({}, { inShell: false });
    const store = createAccountStore(fake.shell);
    const cancelled = store.signIn();
    await vi.advanceTimersByTimeAsync(300);
    store.cancelSignIn();
    await vi.advanceTimersByTimeAsync(300);
    await cancelled;
    expect(store.get().key).toBe('');

    const attempt = store.signIn();
    await vi.advanceTimersByTimeAsync(499);
    expect(store.get().key).toBe('');
    await vi.advanceTimersByTimeAsync(1);
    await attempt;
    expect(store.get()).toMatchObject({ key: 'qoxu', target: null, galleries: previewGalleries, signingIn: false });
    expect(store.get().deviceName).not.toBe('');
    await store.setGallery('g2');
    expect(store.get().target).toBe('Imbrel - Maternity');
    expect(fake.calls).toEqual([]);
  });
});

describe('signOut', () => {
  it('empties the record at once, then deletes the item and signs the old key out, ignoring failures', async () => {
    const answer = deferred<null>();
    const fake = fakeShell({ sign_out: () => answer.promise }, { secret: 'qv_1' });
    const store = createAccountStore(fake.shell);
    await store.start();
    const out = store.signOut();
    expect(store.get()).toMatchObject({ key: '', deviceName: '', target: null, galleries: [] });
    answer.reject("Couldn't sign out on Quorvane.");
    await expect(out).resolves.toBeUndefined();
    expect(fake.credential.value).toBeNull();
    expect(fake.calls.find((c) => c.name === 'sign_out')?.args).toEqual({ server: serviceBaseUrl, key: 'qv_1' });
  });

  it('calls no service when there was no key', async () => {
    const fake = fakeShell();
    await createAccountStore(fake.shell).signOut();
    expect(fake.names()).toEqual(['credentials.delete']);
  });
});

describe('rename', () => {
  it.each([
    ['trims blanks before sending', '  Studio B \n', 'Studio B'],
    ['sends nothing for the current name', ' Studio ', null],
    ['sends nothing for blanks only', '   ', null],
  ])('%s', async (_name, label, sent) => {
    const fake = fakeShell({}, { secret: 'k' });
    const store = createAccountStore(fake.shell);
    await store.start();
    await store.rename(label);
    const renames = fake.calls.filter((c) => c.name === 'rename_device');
    expect(renames).toEqual(sent === null ? [] : [{ name: 'rename_device', args: { server: serviceBaseUrl, key: 'k', label: sent } }]);
    expect(store.get().deviceName).toBe(sent ?? 'Studio');
  });

  it('passes a failure on and keeps the name', async () => {
    const store = createAccountStore(fakeShell({ rename_device: () => { throw "Couldn't rename this device."; } }, { secret: 'k' }).shell);
    await store.start();
    await expect(store.rename('New')).rejects.toBe("Couldn't rename this device.");
    expect(store.get().deviceName).toBe('Studio');
  });
});

describe('setGallery and openWeb', () => {
  it('chooses the gallery, then refreshes; an empty id does nothing', async () => {
    const fake = fakeShell({}, { secret: 'k' });
    const store = createAccountStore(fake.shell);
    await store.start();
    fake.calls.length = 0;
    await store.setGallery('');
    expect(fake.calls).toEqual([]);
    await store.setGallery('g2');
    expect(fake.calls[0]).toEqual({ name: 'set_gallery', args: { server: serviceBaseUrl, key: 'k', galleryId: 'g2' } });
    expect(fake.names().slice(1)).toEqual(['device_status', 'list_galleries']);
  });

  it('opens service pages through the shell, or in a new tab in the browser preview', async () => {
    const desktop = fakeShell();
    await createAccountStore(desktop.shell).openWeb('/dashboard');
    expect(desktop.calls).toEqual([{ name: 'open_url', args: { url: `${serviceBaseUrl}/dashboard` } }]);
    const preview = fakeShell({}, { inShell: false });
    await createAccountStore(preview.shell).openWeb();
    expect(preview.opened).toEqual([`${serviceBaseUrl}/`]);
  });
});

describe('the device key', () => {
  it('never reaches local storage, the console or a failure text', async () => {
    const key = 'qv_secret_5f1d';
    const logged = (['log', 'info', 'warn', 'error', 'debug'] as const).map((m) => vi.spyOn(console, m));
    localStorage.setItem(legacyKeyName, key);
    const fake = fakeShell({
      sign_in: () => key,
      rename_device: (args) => {
        throw `invalid header value: Bearer ${String(args.key)}`;
      },
    });
    const store = createAccountStore(fake.shell);
    await store.start();
    await store.signOut();
    await store.signIn();
    const failure = await store.rename('Other').catch((f: unknown) => f);
    expect(String(failure)).toBe('invalid header value: Bearer …');
    for (let i = 0; i < localStorage.length; i++) {
      expect(localStorage.getItem(localStorage.key(i)!)).not.toContain(key);
    }
    for (const spy of logged) expect(JSON.stringify(spy.mock.calls)).not.toContain(key);
  });
});

describe('useSlowSignIn', () => {
  function render(store: AccountStore) {
    const wrapper = ({ children }: { children: ReactNode }) => createElement(AccountStoreContext.Provider, { value: store }, children);
    return renderHook(() => useSlowSignIn(), { wrapper });
  }

  it('turns true 45 s after the attempt started with no other change, and false when it ends', async () => {
    vi.useFakeTimers();
    const store = createAccountStore(fakeShell({ sign_in: () => new Promise(() => {}) }).shell);
    const { result } = render(store);
    expect(result.current).toBe(false);
    act(() => void store.signIn());
    await act(() => vi.advanceTimersByTimeAsync(slowSignInMs - 1));
    expect(result.current).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(21));
    expect(result.current).toBe(true);
    act(() => store.cancelSignIn());
    expect(result.current).toBe(false);

    // A fresh attempt counts from its own start.
    act(() => void store.signIn());
    expect(result.current).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(slowSignInMs + 20));
    expect(result.current).toBe(true);
  });

  it('never turns true for an attempt that ends before the threshold', async () => {
    vi.useFakeTimers();
    const wait = deferred<string>();
    const store = createAccountStore(fakeShell({ sign_in: () => wait.promise }).shell);
    const { result } = render(store);
    act(() => void store.signIn());
    await act(() => vi.advanceTimersByTimeAsync(44_000));
    wait.resolve('qv');
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(result.current).toBe(false);
    expect(store.get().signingIn).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
