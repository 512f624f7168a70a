import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cullReducer } from '../state/cullReducer';
import type { CullAction, CullSessionState } from '../state/cullState';
import { photo, state } from '../state/testPhotos';
import { autosaveDelayMs, createAutosaver, useAutosave, type SaveState } from './autosave';
import { loadCullSession } from './savedSession';
import { RoomStorage } from './testStorage';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(storage = new RoomStorage(Infinity)) {
  const states: SaveState[] = [];
  const failures: string[] = [];
  const saver = createAutosaver({ onSaveState: (s) => states.push(s), onFailure: (e) => failures.push(e), storage });
  const record = (path: string) => loadCullSession(path, storage);
  return { saver, states, failures, storage, record };
}

const keep: CullAction = { type: 'setVerdict', verdict: 'keep', advance: true };
const reject: CullAction = { type: 'setVerdict', verdict: 'reject', advance: false };

describe('autosave timing', () => {
  it('writes 400 ms after the last change, with the state of that moment', () => {
    const { saver, states, record } = setup();
    let s = state('uuu');
    saver.update('/a', s);
    expect(states).toEqual(['saving']);
    vi.advanceTimersByTime(autosaveDelayMs - 1);
    s = cullReducer(s, keep);
    saver.update('/a', s);
    vi.advanceTimersByTime(autosaveDelayMs - 1);
    expect(record('/a')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(record('/a')).toMatchObject({ verdicts: { 'IMG_0000.CR3': 'keep' }, cursorName: 'IMG_0001.CR3' });
    expect(states).toEqual(['saving', 'saved']);
  });

  it.each<[string, CullSessionState, CullAction, boolean]>([
    ['a verdict', state('uu'), reject, true],
    ['a move', state('uu'), { type: 'move', delta: 1 }, true],
    ['removing rejects', state('ru', { cursor: 1 }), { type: 'removeRejected' }, true],
    ['pass results', state('uu'), { type: 'cullDone', results: [{ id: photo(0).id, flag: 'soft', group: null, quality: 3 }] }, true],
    ['a filter that moves the cursor', state('uk'), { type: 'setFilter', filter: 'keepers' }, true],
    ['a filter that leaves it', state('ku'), { type: 'setFilter', filter: 'keepers' }, false],
    ['the peek', state('uu'), { type: 'toggleZoom' }, false],
    ['pass progress', state('uu'), { type: 'cullProgress', done: 1, total: 2 }, false],
  ])('%s starts a save: %s', (_name, start, action, saves) => {
    const { saver, states, storage } = setup();
    saver.update('/a', start);
    vi.runAllTimers();
    const writes = storage.writes;
    saver.update('/a', cullReducer(start, action));
    expect(states.at(-1)).toBe(saves ? 'saving' : 'saved');
    vi.runAllTimers();
    expect(storage.writes > writes).toBe(saves);
  });

  it('writes whatever the state holds when a save runs, not only what started it', () => {
    const { saver, record } = setup();
    let s = cullReducer(state('uu'), { type: 'cullStart', total: 2 });
    saver.update('/a', s);
    vi.runAllTimers();
    // A failed pass ends without touching the photos, so it starts no save of its own …
    s = cullReducer(s, { type: 'cullDone', results: [] });
    saver.update('/a', s);
    vi.runAllTimers();
    expect(record('/a')).not.toHaveProperty('flags');
    // … but the next save carries its (empty) findings.
    saver.update('/a', cullReducer(s, reject));
    vi.runAllTimers();
    expect(record('/a')).toHaveProperty('flags');
  });

  it.each<[string, string | null, CullSessionState]>([
    ['no folder open', null, state('uu')],
    ['an empty list', '/a', state('')],
  ])('saves nothing with %s', (_name, path, s) => {
    const { saver, states, storage } = setup();
    saver.update(path, s);
    saver.update(path, cullReducer(s, { type: 'toggleZoom' }));
    vi.runAllTimers();
    saver.flush();
    expect(storage.writes).toBe(0);
    expect(states).toEqual([]);
  });
});

describe('flushing', () => {
  it('writes a pending change at once, and a second flush writes nothing', () => {
    const { saver, states, storage, record } = setup();
    saver.update('/a', cullReducer(state('uu'), keep));
    saver.flush();
    expect(record('/a')?.verdicts).toEqual({ 'IMG_0000.CR3': 'keep' });
    const writes = storage.writes;
    saver.flush();
    vi.runAllTimers();
    expect(storage.writes).toBe(writes);
    expect(states).toEqual(['saving', 'saved']);
  });

  it('writes the outgoing folder’s last change to its own record when another folder is loaded', () => {
    const { saver, record } = setup();
    const a = state('uuu');
    saver.update('/a', a);
    vi.runAllTimers();
    saver.update('/a', cullReducer(a, keep));
    vi.advanceTimersByTime(autosaveDelayMs / 2);
    // Folder B arrives within the delay: set together with its `loaded` state, as the workspace does.
    const b = cullReducer(a, { type: 'loaded', photos: [photo(7), photo(8)] });
    saver.update('/b', b);
    expect(record('/a')).toMatchObject({ verdicts: { 'IMG_0000.CR3': 'keep' }, cursorName: 'IMG_0001.CR3' });
    expect(record('/b')).toBeNull();
    vi.runAllTimers();
    expect(record('/b')).toEqual({ verdicts: {}, cursorName: 'IMG_0007.CR3', savedAt: expect.any(Number) });
  });

  it('keeps the last verdict when "Remove rejected" empties the list before the save runs', () => {
    const { saver, record } = setup();
    let s = state('ru', { cursor: 1 });
    saver.update('/a', s);
    vi.runAllTimers();
    s = cullReducer(s, reject);
    saver.update('/a', s);
    saver.update('/a', cullReducer(s, { type: 'removeRejected' }));
    vi.runAllTimers();
    expect(record('/a')?.verdicts).toEqual({ 'IMG_0000.CR3': 'reject', 'IMG_0001.CR3': 'reject' });
  });
});

describe('a storage that refuses', () => {
  it('reports once per run of failures, keeps the change pending, and saves it when room comes back', () => {
    const { saver, states, failures, storage, record } = setup(new RoomStorage(Infinity));
    let s = state('uuu');
    saver.update('/a', s);
    vi.runAllTimers();
    storage.room = storage.used();
    for (const action of [keep, keep]) {
      s = cullReducer(s, action);
      saver.update('/a', s);
      vi.runAllTimers();
    }
    expect(failures).toEqual([expect.stringContaining('quota')]);
    expect(states.at(-1)).toBe('saving');
    storage.room = Infinity;
    saver.flush();
    expect(record('/a')?.verdicts).toEqual({ 'IMG_0000.CR3': 'keep', 'IMG_0001.CR3': 'keep' });
    expect(states.at(-1)).toBe('saved');
    storage.room = storage.used();
    saver.update('/a', cullReducer(s, keep));
    vi.runAllTimers();
    expect(failures).toHaveLength(2);
  });
});

describe('useAutosave', () => {
  it('flushes on "pagehide" through one listener, harmlessly twice, and on unmount', () => {
    const storage = new RoomStorage(Infinity);
    const added = vi.spyOn(window, 'addEventListener');
    const a = state('uu');
    const { result, rerender, unmount } = renderHook(({ s }) => useAutosave('/a', s, { storage }), { initialProps: { s: a } });
    expect(added.mock.calls.filter(([type]) => type === 'pagehide')).toHaveLength(1);
    expect(result.current.saveState).toBe('saving');

    rerender({ s: cullReducer(a, keep) });
    window.dispatchEvent(new Event('pagehide'));
    const writes = storage.writes;
    window.dispatchEvent(new Event('pagehide'));
    expect(storage.writes).toBe(writes);
    expect(loadCullSession('/a', storage)?.verdicts).toEqual({ 'IMG_0000.CR3': 'keep' });

    rerender({ s: cullReducer(cullReducer(a, keep), reject) });
    unmount();
    expect(loadCullSession('/a', storage)?.verdicts).toEqual({ 'IMG_0000.CR3': 'keep', 'IMG_0001.CR3': 'reject' });
    added.mockRestore();
  });

  it('shows the save state and passes failures to the latest handler', () => {
    const storage = new RoomStorage(0);
    const first = vi.fn();
    const latest = vi.fn();
    const { result, rerender } = renderHook(({ onFailure }) => useAutosave('/a', state('u'), { storage, onFailure }), {
      initialProps: { onFailure: first },
    });
    rerender({ onFailure: latest });
    act(() => vi.runAllTimers());
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledWith(expect.stringContaining('quota'));
    expect(result.current.saveState).toBe('saving');
  });
});
