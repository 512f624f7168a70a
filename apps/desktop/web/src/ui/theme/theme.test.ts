import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readTheme, themeKey, useTheme } from './theme';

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
    const { result } = renderHook(() => useTheme());
    expect(root.getAttribute('data-theme')).toBe('dark');
    act(() => result.current[1]('system'));
    expect(result.current[0]).toBe('system');
    expect(root.hasAttribute('data-theme')).toBe(false);
    expect(localStorage.getItem(themeKey)).toBe('system');
    act(() => result.current[1]('light'));
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it('keeps a choice that storage refuses for this run', () => {
    localStorage.setItem(themeKey, 'light');
    const { result } = renderHook(() => useTheme());
    const refuse = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    try {
      act(() => result.current[1]('dark'));
    } finally {
      refuse.mockRestore();
    }
    expect(result.current[0]).toBe('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem(themeKey)).toBe('light');
  });
});
