import { useEffect, useSyncExternalStore } from 'react';

// The colour theme, one word under `quorvane.theme`. The document's pre-paint script applies the same rule
// before the first paint; this module takes over once the Settings dialog changes it.

export type Theme = 'light' | 'dark' | 'system';

export const themeKey = 'quorvane.theme';

export function readTheme(storage: Storage = localStorage): Theme {
  try {
    const word = storage.getItem(themeKey);
    return word === 'dark' || word === 'system' || word === 'light' ? word : 'light';
  } catch {
    return 'light';
  }
}

/** With no `data-theme` the style sheet follows the operating system's appearance. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

/**
 * The theme of this run, for every reader. A choice that storage refuses (full, switched off) still holds here
 * until the app closes, as the preferences do, whichever screen reads it and however often it mounts.
 */
export interface ThemeStore {
  get(): Theme;
  set(theme: Theme): void;
  subscribe(listener: () => void): () => void;
}

export function createThemeStore(storage: Storage): ThemeStore {
  let current: Theme | null = null;
  const listeners = new Set<() => void>();
  return {
    // Read from storage at the first use, as the page found it.
    get: () => (current ??= readTheme(storage)),
    set(theme) {
      try {
        storage.setItem(themeKey, theme);
      } catch {
        // Kept for this run only; the next launch starts from what storage holds.
      }
      current = theme;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const themeStore: ThemeStore = createThemeStore(localStorage);

/** The theme and its setter, which stores the choice; the document follows the theme from the first mount on. */
export function useTheme(store: ThemeStore = themeStore): [Theme, (theme: Theme) => void] {
  const theme = useSyncExternalStore(store.subscribe, store.get);
  useEffect(() => applyTheme(theme), [theme]);
  return [theme, store.set];
}
