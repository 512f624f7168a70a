import { createContext, useContext, useEffect, useReducer, useSyncExternalStore } from 'react';
import { callCommand } from '../bridge/commands';
import { inShell, serviceBaseUrl } from '../bridge/platform';
import type { GalleryOption } from '../bridge/source';
import { withoutSecret } from '../bridge/text';

// The page's one record of the link between this computer and the user's service account. The device key lives
// in the platform's credential storage and in this record's memory only: never in local storage, never in a
// message. The record is replaced whole on every change; listeners run after the new record is current.

export interface Account {
  /** The device key; empty while signed out. */
  key: string;
  deviceName: string;
  /** Display name of the gallery that uploads go to. */
  target: string | null;
  galleries: GalleryOption[];
  signingIn: boolean;
  /** When the pending attempt started, in milliseconds since the epoch. */
  signingInSince: number | null;
}

export interface AccountStore {
  get(): Account;
  subscribe(listener: () => void): () => void;
  /** Reads the stored key (moving an old one out of local storage) and refreshes; inside the shell only. */
  start(): Promise<void>;
  refresh(): Promise<void>;
  signIn(): Promise<void>;
  cancelSignIn(): void;
  signOut(): Promise<void>;
  ensureKey(): Promise<string>;
  rename(label: string): Promise<void>;
  setGallery(galleryId: string): Promise<void>;
  openWeb(path?: string): Promise<void>;
}

/** What the store needs of the shell; the defaults load the shell's modules on first use. */
export interface AccountShell {
  inShell: boolean;
  call<T>(name: string, args: Record<string, unknown>): Promise<T>;
  storeSecret(secret: string): Promise<void>;
  readSecret(): Promise<string | null>;
  deleteSecret(): Promise<void>;
  /** Where a legacy key may still sit; null when the page has no local storage. */
  storage: Storage | null;
  now(): number;
  sleep(ms: number): Promise<void>;
  /** Opens an address in a new browser tab (the browser preview's stand-in for the system browser). */
  openTab(url: string): void;
}

export const legacyKeyName = 'quorvane.key';
export const slowSignInMs = 45_000;
export const previewSignInMs = 500;
export const previewKey = 'qoxu';
export const previewDeviceName = 'Studio laptop';
export const previewGalleries: readonly GalleryOption[] = [
  { id: 'g1', name: 'Delvaro - Wedding' },
  { id: 'g2', name: 'Imbrel - Maternity' },
  { id: 'g3', name: 'Baby shower' },
];
export const signInIncomplete = 'Sign-in didn’t complete.';

const signedOut: Account = Object.freeze({
  key: '',
  deviceName: '',
  target: null,
  galleries: [],
  signingIn: false,
  signingInSince: null,
}) as Account;

interface DeviceStatus {
  label: string | null;
  gallery: string | null;
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const credentials = () => import('../bridge/shell/credentials');

export const desktopAccountShell: AccountShell = {
  inShell,
  call: callCommand,
  storeSecret: async (secret) => (await credentials()).storeSecret(secret),
  readSecret: async () => (await credentials()).readSecret(),
  deleteSecret: async () => (await credentials()).deleteSecret(),
  storage: localStorageOrNull(),
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  openTab: (url) => void window.open(url, '_blank', 'noopener,noreferrer'),
};

export function createAccountStore(shell: AccountShell): AccountStore {
  let current: Account = signedOut;
  // Raised by every attempt and every cancel: an attempt whose number has moved on was cancelled or overtaken.
  let sequence = 0;
  const listeners = new Set<() => void>();

  const set = (partial: Partial<Account>) => {
    const next = { ...current, ...partial };
    if ((Object.keys(partial) as Array<keyof Account>).every((k) => next[k] === current[k])) return;
    current = next;
    for (const listener of [...listeners]) listener();
  };

  // Commands that carry the key reject with the native side's text; the key must not travel on into a toast.
  const call = async <T>(name: string, args: Record<string, unknown>): Promise<T> => {
    try {
      return await shell.call<T>(name, args);
    } catch (failure) {
      throw withoutSecret(failure, typeof args.key === 'string' ? args.key : '');
    }
  };

  const server = serviceBaseUrl;

  const store: AccountStore = {
    get: () => current,

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    async start() {
      if (!shell.inShell) return;
      let key = '';
      try {
        const legacy = shell.storage?.getItem(legacyKeyName) ?? null;
        if (legacy) {
          key = legacy;
          try {
            await shell.storeSecret(legacy);
            shell.storage?.removeItem(legacyKeyName);
          } catch {
            // The entry stays where it is; the move is tried again at the next start.
          }
        } else {
          if (legacy === '') shell.storage?.removeItem(legacyKeyName);
          key = (await shell.readSecret()) ?? '';
        }
      } catch {
        key = '';
      }
      // A sign-in that finished while the stored key was being read has the newer key.
      if (current.key === '') set({ key });
      await store.refresh();
    },

    async refresh() {
      const key = current.key;
      if (!shell.inShell || !key) return;
      let status: DeviceStatus;
      try {
        status = await call<DeviceStatus>('device_status', { server, key });
      } catch {
        return;
      }
      // An answer for a key that has since been signed out (or replaced) describes no one's account any more.
      if (current.key !== key) return;
      set({ deviceName: status.label ?? '', target: status.gallery });
      try {
        const galleries = await call<GalleryOption[]>('list_galleries', { server, key });
        if (current.key === key) set({ galleries });
      } catch {
        // The former list stays.
      }
    },

    async signIn() {
      if (current.signingIn) return;
      sequence += 1;
      const attempt = sequence;
      set({ signingIn: true, signingInSince: shell.now() });
      try {
        if (!shell.inShell) {
          await shell.sleep(previewSignInMs);
          if (sequence !== attempt) return;
          set({ key: previewKey, deviceName: previewDeviceName, target: null, galleries: [...previewGalleries] });
          return;
        }
        let key: string;
        try {
          key = await shell.call<string>('sign_in', { server });
        } catch (failure) {
          if (sequence !== attempt) return;
          throw failure;
        }
        // Even an attempt cancelled on the page keeps a key the browser went on to deliver.
        try {
          await shell.storeSecret(key);
        } catch {
          // Without the credential storage the key lasts for this run only.
        }
        set({ key });
        await store.refresh();
      } finally {
        if (sequence === attempt) set({ signingIn: false, signingInSince: null });
      }
    },

    cancelSignIn() {
      if (!current.signingIn) return;
      sequence += 1;
      set({ signingIn: false, signingInSince: null });
    },

    async signOut() {
      const key = current.key;
      const deleting = shell.inShell ? shell.deleteSecret().catch(() => {}) : Promise.resolve();
      set({ key: '', deviceName: '', target: null, galleries: [] });
      if (shell.inShell && key) {
        try {
          await call('sign_out', { server, key });
        } catch {
          // Signed out on the page all the same.
        }
      }
      await deleting;
    },

    async ensureKey() {
      if (!current.key) await store.signIn();
      if (!current.key) throw signInIncomplete;
      return current.key;
    },

    async rename(label) {
      const trimmed = label.trim();
      if (!trimmed || trimmed === current.deviceName) return;
      if (shell.inShell) await call('rename_device', { server, key: current.key, label: trimmed });
      set({ deviceName: trimmed });
    },

    async setGallery(galleryId) {
      if (!galleryId) return;
      if (!shell.inShell) {
        set({ target: current.galleries.find((g) => g.id === galleryId)?.name ?? null });
        return;
      }
      await call('set_gallery', { server, key: current.key, galleryId });
      await store.refresh();
    },

    async openWeb(path = '/') {
      const url = serviceBaseUrl + path;
      if (!shell.inShell) {
        shell.openTab(url);
        return;
      }
      await shell.call('open_url', { url });
    },
  };
  return store;
}

export const accountStore: AccountStore = createAccountStore(desktopAccountShell);

/** The store the page's components read; tests hand in one of their own. */
export const AccountStoreContext = createContext<AccountStore>(accountStore);

export function useAccountStore(): AccountStore {
  return useContext(AccountStoreContext);
}

export function useAccount(): Account {
  const store = useAccountStore();
  return useSyncExternalStore(store.subscribe, store.get);
}

/** True once a pending attempt has waited 45 s; turns true on its own, without any other change. */
export function useSlowSignIn(): boolean {
  const { signingIn, signingInSince } = useAccount();
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (!signingIn || signingInSince === null) return;
    const remaining = signingInSince + slowSignInMs - Date.now();
    if (remaining <= 0) return;
    const timer = setTimeout(rerender, remaining + 20);
    return () => clearTimeout(timer);
  }, [signingIn, signingInSince]);
  return signingIn && signingInSince !== null && Date.now() - signingInSince >= slowSignInMs;
}

export function signInTip(slow: boolean): string {
  return slow
    ? 'Nothing has come back from the browser yet. If you closed it, cancel and sign in again.'
    : 'Finish signing in in your browser. Click to cancel.';
}
