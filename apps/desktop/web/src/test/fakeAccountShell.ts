import type { AccountShell } from '../stores/accountStore';

// A shell for the account store: a credential item, the page's local storage, a table of command answers (with
// working defaults for the account commands) and a log of everything asked of it.

type Handler = (args: Record<string, unknown>) => unknown;

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const status = { label: 'Studio', gallery: 'Delvaro - Wedding' };
export const galleries = [
  { id: 'g1', name: 'Delvaro - Wedding' },
  { id: 'g2', name: 'Summer Wedding' },
];

/** A shell with a credential item, local storage, a command table and a log of everything asked of it. */
export function fakeAccountShell(commands: Record<string, Handler> = {}, options: { inShell?: boolean; secret?: string | null } = {}) {
  const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  const credential = { value: options.secret ?? null, failStore: false, failRead: false };
  const opened: string[] = [];
  const shell: AccountShell = {
    inShell: options.inShell ?? true,
    async call<T>(name: string, args: Record<string, unknown>) {
      calls.push({ name, args });
      const handler = commands[name] ?? defaults[name];
      if (!handler) throw `Command ${name} not found`;
      return (await handler(args)) as T;
    },
    async storeSecret(secret) {
      calls.push({ name: 'credentials.store', args: {} });
      if (credential.failStore) throw 'Secure credential storage is unavailable (store)';
      credential.value = secret;
    },
    async readSecret() {
      calls.push({ name: 'credentials.read', args: {} });
      if (credential.failRead) throw 'Secure credential storage is unavailable (read)';
      return credential.value;
    },
    async deleteSecret() {
      calls.push({ name: 'credentials.delete', args: {} });
      credential.value = null;
    },
    storage: localStorage,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    openTab: (url) => opened.push(url),
  };
  const defaults: Record<string, Handler> = {
    device_status: () => status,
    list_galleries: () => galleries,
    sign_out: () => null,
    set_gallery: () => null,
    rename_device: () => null,
    open_url: () => null,
  };
  const names = () => calls.map((c) => c.name);
  return { shell, calls, names, credential, opened };
}

