import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createThemeStore, readTheme, themeKey, useTheme } from './theme';

const root = document.documentElement;

beforeEach(() => root.removeAttribute('data-theme'));

describe('theme', () => {
  it.each([
    [null, 'light'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'light'],
    ['', 'light'],
  ])('stored %j reads as %s', (stored, want) => {
    if (stored !== null) localStorage.setItem(themeKey, stored);
    expect(readTheme()).toBe(want);
  });

  it('applies the stored theme on mount and stores each choice', () => {
    localStorage.setItem(themeKey, 'dark');
    const store = createThemeStore(localStorage);
    const { result } = renderHook(() => useTheme(store));
    expect(root.getAttribute('data-theme')).toBe('dark');
    act(() => result.current[1]('system'));
    expect(result.current[0]).toBe('system');
    expect(root.hasAttribute('data-theme')).toBe(false);
    expect(localStorage.getItem(themeKey)).toBe('system');
    act(() => result.current[1]('light'));
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it('keeps a choice that storage refuses for the rest of the run, for every reader and every later mount', () => {
    localStorage.setItem(themeKey, 'light');
    const store = createThemeStore(localStorage);
    const first = renderHook(() => useTheme(store));
    const other = renderHook(() => useTheme(store));
    const refuse = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    try {
      act(() => first.result.current[1]('dark'));
    } finally {
      refuse.mockRestore();
    }
    expect(localStorage.getItem(themeKey)).toBe('light');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(other.result.current[0]).toBe('dark');
    first.unmount();
    other.unmount();
    // Settings opened again later in the run.
    root.removeAttribute('data-theme');
    expect(renderHook(() => useTheme(store)).result.current[0]).toBe('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
  });
});
