import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createPrefsStore, defaultPrefs, loadPrefs, prefsKey, usePrefs } from './prefsStore';

function storageWith(value: string | null) {
  localStorage.clear();
  if (value !== null) localStorage.setItem(prefsKey, value);
  return localStorage;
}

describe('loading prefs', () => {
  it.each([
    ['nothing stored', null, defaultPrefs],
    ['empty text', '', defaultPrefs],
    ['invalid JSON', '{"peekZoom": 3', defaultPrefs],
    ['a number', '7', defaultPrefs],
    ['true', 'true', defaultPrefs],
    ['null', 'null', defaultPrefs],
    ['a string', '"abc"', defaultPrefs],
    ['an array', '[1,2]', defaultPrefs],
    ['one stored key', '{"peekZoom":3}', { ...defaultPrefs, peekZoom: 3 }],
    ['values taken unchecked', '{"peekZoom":9,"autoAdvance":"yes"}', { ...defaultPrefs, peekZoom: 9, autoAdvance: 'yes' }],
    ['unknown keys kept', '{"future":{"a":1}}', { ...defaultPrefs, future: { a: 1 } }],
  ])('%s', (_name, stored, want) => {
    expect(loadPrefs(storageWith(stored))).toEqual(want);
  });

  it('gives the defaults when storage cannot be read', () => {
    const broken = { getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    expect(loadPrefs(broken)).toEqual(defaultPrefs);
  });
});

describe('PrefsStore', () => {
  it('writes the whole record, unknown keys included, and replaces it on each change', () => {
    const store = createPrefsStore(storageWith('{"future":1,"paneView":"thumbs"}'));
    const before = store.get();
    expect(store.get()).toBe(before);
    store.set({ autoSuggest: true });
    expect(store.get()).not.toBe(before);
    expect(before.autoSuggest).toBe(false);
    expect(JSON.parse(localStorage.getItem(prefsKey)!)).toEqual({ ...defaultPrefs, future: 1, paneView: 'thumbs', autoSuggest: true });
  });

  it('overwrites invalid stored JSON with a valid record on the first change', () => {
    const store = createPrefsStore(storageWith('{oops'));
    store.set({ stripSize: 'l' });
    expect(JSON.parse(localStorage.getItem(prefsKey)!)).toEqual({ ...defaultPrefs, stripSize: 'l' });
  });

  it('calls listeners after each change, and answers whether it reached storage', () => {
    const storage = storageWith(null);
    const store = createPrefsStore(storage);
    const seen: boolean[] = [];
    const remove = store.subscribe(() => seen.push(store.get().autoAdvance));
    expect(store.set({ autoAdvance: false })).toEqual({ ok: true });
    expect(seen).toEqual([false]);
    remove();
    store.set({ kbVerdicts: 3 });
    expect(seen).toEqual([false]);
  });

  it('keeps a change that storage refuses current for this run, without throwing into the key handler', () => {
    const store = createPrefsStore(storageWith(null));
    const seen: number[] = [];
    store.subscribe(() => seen.push(store.get().kbVerdicts));
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    try {
      expect(store.set({ kbVerdicts: 20, verdictButtons: false })).toEqual({ ok: false, error: expect.stringContaining('The quota has been exceeded.') });
    } finally {
      setItem.mockRestore();
    }
    expect(store.get()).toMatchObject({ kbVerdicts: 20, verdictButtons: false });
    expect(seen).toEqual([20]);
    expect(localStorage.getItem(prefsKey)).toBeNull();
    // The next write that goes through stores everything, the refused change included.
    store.set({ autoSuggest: true });
    expect(JSON.parse(localStorage.getItem(prefsKey)!)).toMatchObject({ kbVerdicts: 20, verdictButtons: false, autoSuggest: true });
  });

  it('re-renders hook users after each change', () => {
    const store = createPrefsStore(storageWith(null));
    const { result } = renderHook(() => usePrefs(store));
    expect(result.current.peekZoom).toBe(2);
    act(() => store.set({ peekZoom: 3 }));
    expect(result.current.peekZoom).toBe(3);
  });
});
