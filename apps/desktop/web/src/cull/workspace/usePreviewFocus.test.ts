import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DataSource } from '../../bridge/source';
import { photo } from '../state/testPhotos';
import { neighbourDelayMs, sessionIndex, usePreviewFocus } from './usePreviewFocus';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(photos = Array.from({ length: 6 }, (_, i) => photo(i, i === 3 ? { error: 'open: permission denied' } : {}))) {
  const focus = vi.fn<(index: number) => void>();
  const source: DataSource = { focus };
  const load = vi.fn<(url: string) => Promise<void>>(async () => {});
  const hook = renderHook(({ cursor, list }) => usePreviewFocus(source, list, cursor, load), { initialProps: { cursor: 0, list: photos } });
  const loaded = () => load.mock.calls.map(([url]) => url);
  return { focus, load, loaded, photos, ...hook };
}

describe('prefetch focus', () => {
  it('aims the prefetcher at the session index of the focused photo, never its list position', () => {
    const { focus, rerender, photos } = setup();
    expect(focus).toHaveBeenLastCalledWith(100);
    // As after "Remove rejected" took out the photo at position 1: position 1 now holds session index 102.
    const shorter = photos.filter((_, i) => i !== 1);
    rerender({ cursor: 1, list: shorter });
    expect(focus).toHaveBeenLastCalledWith(102);
    expect(focus).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a decimal id', '17', 17],
    ['a made-up id', 'p17', null],
    ['an empty id', '', null],
  ])('reads the session index from %s', (_name, id, index) => {
    expect(sessionIndex(id)).toBe(index);
  });
});

describe('neighbour preload', () => {
  it('loads the next, previous and second-next display previews once the cursor rests, skipping unreadable ones', () => {
    const { loaded, rerender, photos } = setup();
    rerender({ cursor: 1, list: photos });
    vi.advanceTimersByTime(neighbourDelayMs - 1);
    rerender({ cursor: 2, list: photos });
    vi.advanceTimersByTime(neighbourDelayMs - 1);
    expect(loaded()).toEqual([]);
    vi.advanceTimersByTime(1);
    // Photo 3 cannot be read, so of 3, 1 and 4 only 1 and 4 load.
    expect(loaded()).toEqual([photos[1].displayUrl, photos[4].displayUrl]);
  });

  it('stays inside the list at its ends', () => {
    const { loaded, rerender, photos } = setup();
    vi.advanceTimersByTime(neighbourDelayMs);
    expect(loaded()).toEqual([photos[1].displayUrl, photos[2].displayUrl]);
    rerender({ cursor: 5, list: photos });
    vi.advanceTimersByTime(neighbourDelayMs);
    expect(loaded().slice(2)).toEqual([photos[4].displayUrl]);
  });
});
