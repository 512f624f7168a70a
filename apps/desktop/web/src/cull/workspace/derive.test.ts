import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { cullReducer } from '../state/cullReducer';
import type { CullSessionState } from '../state/cullState';
import { photo, state } from '../state/testPhotos';
import { compareFramesOf, groupFramesOf, passPercent, positionOf, useWorkspaceView } from './derive';

const grouped = (groups: (number | null)[]) => groups.map((group, i) => photo(i, { group }));
const indices = (frames: readonly { index: number }[]) => frames.map((f) => f.index);

describe('group frames', () => {
  it('lists the other frames of the focused photo’s group in list order, the first four of them', () => {
    const photos = grouped([1, null, 1, 2, 1, 1, 1, 1]);
    const { frames, count } = groupFramesOf(photos, 2);
    expect(indices(frames)).toEqual([0, 4, 5, 6]);
    expect(count).toBe(6);
    expect(groupFramesOf(photos, 3)).toMatchObject({ frames: [], count: 1 });
    expect(groupFramesOf(photos, 1)).toMatchObject({ frames: [], count: 0 });
  });

  it('gives compare every frame of the group, the focused one included', () => {
    const photos = grouped([1, null, 1, 2, 1, 1, 1, 1]);
    expect(indices(compareFramesOf(photos, 1))).toEqual([0, 2, 4, 5, 6, 7]);
    expect(compareFramesOf(photos, null)).toEqual([]);
  });
});

describe('position', () => {
  it.each([
    ['first visible', [0, 2, 5], 0, 1],
    ['third visible', [0, 2, 5], 5, 3],
    ['hidden cursor', [0, 2, 5], 3, 1],
    ['nothing visible', [], 3, 0],
  ])('%s', (_name, visible, cursor, position) => {
    expect(positionOf(visible, cursor)).toBe(position);
  });
});

describe('pass percent', () => {
  it.each([
    [{ status: 'idle', done: 0, total: 0 }, 0],
    [{ status: 'running', done: 1, total: 3 }, 33],
    [{ status: 'running', done: 2, total: 3 }, 67],
    [{ status: 'running', done: 52, total: 48 }, 100],
  ] as const)('%o is %i', (cull, percent) => {
    expect(passPercent(cull)).toBe(percent);
  });
});

describe('workspace view', () => {
  it('keeps the counts and the visible list while only the cursor moves', () => {
    let s: CullSessionState = state('kuuruK');
    const { result, rerender } = renderHook(({ session }) => useWorkspaceView(session), { initialProps: { session: s } });
    const before = result.current;
    s = cullReducer(s, { type: 'move', delta: 1 });
    rerender({ session: s });
    expect(result.current.counts).toBe(before.counts);
    expect(result.current.visible).toBe(before.visible);
    expect(result.current.keepers).toBe(before.keepers);
    expect(result.current.position).toBe(2);
    // Under "all" a verdict changes the counts but not which photos show.
    s = cullReducer(s, { type: 'setVerdict', verdict: 'keep', advance: false });
    rerender({ session: s });
    expect(result.current.visible).toBe(before.visible);
    expect(result.current.counts).toMatchObject({ keep: 3, reject: 1, undecided: 2, flagged: 1 });
    expect(result.current.keepers).toEqual(['100', '101', '105']);
  });

  it('focuses the cursor’s photo even when the filter hides it, and none when nothing shows', () => {
    // Un-keeping the only keeper under "keepers" leaves nothing to show.
    const none = cullReducer(state('kuu', { filter: 'keepers' }), { type: 'setVerdict', verdict: null, advance: false });
    const { result, rerender } = renderHook(({ session }) => useWorkspaceView(session), { initialProps: { session: none } });
    expect(result.current.visible).toEqual([]);
    expect(result.current.focused).toBeNull();
    expect(result.current.position).toBe(0);
    // An undo can leave the cursor on a photo the filter hides; it stays the focused one.
    let s = cullReducer(state('kkk', { filter: 'keepers' }), { type: 'setVerdict', verdict: 'reject', advance: true });
    s = cullReducer(s, { type: 'move', delta: 1 });
    s = cullReducer(s, { type: 'undo' });
    s = cullReducer(s, { type: 'setVerdict', verdict: 'reject', advance: false });
    rerender({ session: s });
    expect(result.current.visible).toEqual([1, 2]);
    expect(result.current.focused?.id).toBe('100');
    expect(result.current.focusedVerdict).toBe('reject');
    expect(result.current.position).toBe(1);
  });
});
