import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { readRecentFolders, recentFolderLimit, recentFoldersKey, savedVerdictCounts, useRecentFolders, withRecentFolder, type RecentFolder } from './recentFolders';
import { sessionKey } from './savedSession';

const entry = (k: number, count = 10): RecentFolder => ({ path: `/shoots/${k}`, name: String(k), count });
const stored = () => JSON.parse(localStorage.getItem(recentFoldersKey) ?? 'null') as unknown;

describe('reading the recent folders', () => {
  it.each<[string, string | null, RecentFolder[]]>([
    ['nothing stored', null, []],
    ['invalid JSON', '[{"path"', []],
    ['not a list', '{"path":"/a"}', []],
    ['malformed entries skipped', '[{"path":"/a","name":"a","count":3},{"path":"/b"},7,null,{"path":"/c","name":"c","count":"9"}]', [{ path: '/a', name: 'a', count: 3 }]],
  ])('%s', (_name, text, want) => {
    if (text !== null) localStorage.setItem(recentFoldersKey, text);
    expect(readRecentFolders()).toEqual(want);
  });
});

it('puts a reopened folder first with its new count, once', () => {
  expect(withRecentFolder([entry(1), entry(2), entry(3)], entry(2, 99))).toEqual([entry(2, 99), entry(1), entry(3)]);
});

describe('useRecentFolders', () => {
  it('reads the list once and stores the first ten after every change, keeping all of this run in memory', () => {
    localStorage.setItem(recentFoldersKey, JSON.stringify([entry(1), { bad: true }]));
    const { result } = renderHook(() => useRecentFolders(true));
    expect(result.current.folders).toEqual([entry(1)]);
    expect(stored()).toEqual([entry(1)]);
    for (let k = 2; k <= recentFolderLimit + 2; k++) act(() => result.current.remember(entry(k)));
    expect(result.current.folders).toHaveLength(recentFolderLimit + 2);
    expect(stored()).toEqual(result.current.folders.slice(0, recentFolderLimit));
    act(() => result.current.forget(entry(12).path));
    expect((stored() as RecentFolder[])[0]).toEqual(entry(11));
  });

  it('without a source that opens known paths, starts empty and never stores', () => {
    localStorage.setItem(recentFoldersKey, JSON.stringify([entry(1)]));
    const { result } = renderHook(() => useRecentFolders(false));
    expect(result.current.folders).toEqual([]);
    act(() => result.current.remember(entry(5)));
    expect(result.current.folders).toEqual([entry(5)]);
    expect(stored()).toEqual([entry(1)]);
  });

  it('dropping a folder keeps its saved record', () => {
    localStorage.setItem(sessionKey('/shoots/1'), JSON.stringify({ verdicts: { 'a.jpg': 'keep', 'b.jpg': 'reject', 'c.jpg': 'keep' }, cursorName: 'a.jpg', savedAt: 1 }));
    const { result } = renderHook(() => useRecentFolders(true));
    act(() => result.current.remember(entry(1)));
    act(() => result.current.forget(entry(1).path));
    expect(savedVerdictCounts('/shoots/1')).toEqual({ kept: 2, rejected: 1 });
    expect(savedVerdictCounts('/shoots/none')).toEqual({ kept: 0, rejected: 0 });
  });
});
