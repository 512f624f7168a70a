import { useSyncExternalStore } from 'react';
import { errorText } from '../bridge/text';

// The user's lasting choices, one JSON object under `quorvane.prefs`. The record is replaced whole on every
// change; listeners run after the new record is current.

export interface Prefs {
  autoAdvance: boolean;
  peekZoom: 2 | 3;
  rememberFolder: boolean;
  paneView: 'list' | 'thumbs';
  verdictButtons: boolean;
  kbVerdicts: number;
  autoSuggest: boolean;
  stripSize: 's' | 'm' | 'l';
}

export const prefsKey = 'quorvane.prefs';

export const defaultPrefs: Readonly<Prefs> = Object.freeze({
  autoAdvance: true,
  peekZoom: 2,
  rememberFolder: true,
  paneView: 'list',
  verdictButtons: true,
  kbVerdicts: 0,
  autoSuggest: false,
  stripSize: 'm',
});

/**
 * Stored keys win over the defaults as they are, unchecked; keys this version does not know stay in the record so
 * that a later write keeps them. Anything but a stored JSON object gives the defaults.
 */
export function loadPrefs(storage: Storage): Prefs {
  try {
    const text = storage.getItem(prefsKey);
    if (!text) return { ...defaultPrefs };
    const parsed: unknown = JSON.parse(text);
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return { ...defaultPrefs };
    return { ...defaultPrefs, ...(parsed as Partial<Prefs>) };
  } catch {
    return { ...defaultPrefs };
  }
}

/** Whether `set` reached storage; a failure carries the storage's message for the caller to show if it wants. */
export type PrefsWrite = { ok: true } | { ok: false; error: string };

export interface PrefsStore {
  get(): Prefs;
  /**
   * Merges, stores, then notifies. Never throws: it is called from key handlers. When storage refuses the write
   * (full, switched off) the new record is still current and listeners still run, so the screen matches it for
   * the rest of this run; the answer says that it will not outlive the run.
   */
  set(partial: Partial<Prefs>): PrefsWrite;
  subscribe(listener: () => void): () => void;
}

export function createPrefsStore(storage: Storage): PrefsStore {
  let current = loadPrefs(storage);
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(partial) {
      current = { ...current, ...partial };
      let written: PrefsWrite = { ok: true };
      try {
        storage.setItem(prefsKey, JSON.stringify(current));
      } catch (failure) {
        written = { ok: false, error: errorText(failure) };
      }
      for (const listener of [...listeners]) listener();
      return written;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const prefsStore: PrefsStore = createPrefsStore(localStorage);

export function usePrefs(store: PrefsStore = prefsStore): Prefs {
  return useSyncExternalStore(store.subscribe, store.get);
}
