import { useCallback, useEffect, useState } from 'react';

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

export function useTheme(): [Theme, (theme: Theme) => void] {
  const [theme, setThemeState] = useState<Theme>(readTheme);
  useEffect(() => applyTheme(theme), [theme]);
  const setTheme = useCallback((next: Theme) => {
    try {
      localStorage.setItem(themeKey, next);
    } catch {
      // Storage full or switched off: the choice still holds for this run, as the preferences do.
    }
    setThemeState(next);
  }, []);
  return [theme, setTheme];
}
