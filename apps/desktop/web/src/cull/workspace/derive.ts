import { useMemo } from 'react';
import type { CullPhoto } from '../../bridge/source';
import {
  cullCounts,
  initialCullState,
  verdictOf,
  visibleIndices,
  type CullCounts,
  type CullSessionState,
  type PassState,
  type Verdict,
  type Verdicts,
} from '../state/cullState';
import type { GroupFrame } from '../Viewer/Viewer';

// What the workspace's screen shows, derived from the session state. Each part is worked out once per change of
// the fields it depends on and shared by every component: a cursor move (the hot path while culling a folder
// of thousands) recounts nothing and keeps the visible list the same object, so the filmstrip keeps its runs.

/** Frames of the focused photo's group that the viewer's duplicate popover shows. */
export const groupPopFrames = 4;

export interface WorkspaceView {
  counts: CullCounts;
  visible: readonly number[];
  /** The photo at the cursor, even when the filter hides it; null when no photo is visible at all. */
  focused: CullPhoto | null;
  focusedVerdict: Verdict | null;
  /** The first few other frames of the focused photo's group, filter ignored. */
  groupFrames: readonly GroupFrame[];
  /** Frames in the focused photo's group, itself included; 0 when it has no group. */
  groupCount: number;
  /** Ids of the keepers, in list order. */
  keepers: readonly string[];
  /** 1-based place of the cursor among the visible photos; 0 when none is visible. */
  position: number;
}

const noFrames: readonly GroupFrame[] = Object.freeze([]);

/** The other photos of the focused photo's group, in list order; the filter plays no part. */
export function groupFramesOf(photos: readonly CullPhoto[], cursor: number): { frames: readonly GroupFrame[]; count: number } {
  const group = photos[cursor]?.group ?? null;
  if (group === null) return { frames: noFrames, count: 0 };
  const others: GroupFrame[] = [];
  photos.forEach((photo, index) => {
    if (index !== cursor && photo.group === group) others.push({ photo, index });
  });
  return { frames: others.slice(0, groupPopFrames), count: others.length + 1 };
}

/** Every photo of the group, with its index, in list order; no limit and no filter. */
export function compareFramesOf(photos: readonly CullPhoto[], group: number | null): readonly GroupFrame[] {
  if (group === null) return noFrames;
  const frames: GroupFrame[] = [];
  photos.forEach((photo, index) => {
    if (photo.group === group) frames.push({ photo, index });
  });
  return frames;
}

/** 1 + the cursor's place in `visible` (ascending); a hidden cursor counts as the first place. */
export function positionOf(visible: readonly number[], cursor: number): number {
  if (visible.length === 0) return 0;
  let lo = 0;
  let hi = visible.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (visible[mid] === cursor) return mid + 1;
    if (visible[mid] < cursor) lo = mid + 1;
    else hi = mid - 1;
  }
  return 1;
}

export function keeperIds(photos: readonly CullPhoto[], verdicts: Verdicts): string[] {
  return photos.filter((photo) => verdictOf(verdicts, photo.id) === 'keep').map((photo) => photo.id);
}

/** Whole percent of the pass done, kept within 0 to 100 whatever counts the native side reports. */
export function passPercent(cull: PassState): number {
  if (cull.total <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((cull.done / cull.total) * 100)));
}

export function useWorkspaceView(session: CullSessionState): WorkspaceView {
  const { photos, verdicts, filter, cursor } = session;
  // Only the keepers and rejects filters look at verdicts; under the others a verdict keeps the visible list.
  const filterVerdicts = filter === 'keepers' || filter === 'rejects' ? verdicts : initialCullState.verdicts;

  const counts = useMemo(() => cullCounts({ ...initialCullState, photos, verdicts }), [photos, verdicts]);
  const visible = useMemo(
    () => visibleIndices({ ...initialCullState, photos, verdicts: filterVerdicts, filter }),
    [photos, filterVerdicts, filter],
  );
  const group = useMemo(() => groupFramesOf(photos, cursor), [photos, cursor]);
  const keepers = useMemo(() => keeperIds(photos, verdicts), [photos, verdicts]);

  const focused = visible.length > 0 ? (photos[cursor] ?? null) : null;
  return {
    counts,
    visible,
    focused,
    focusedVerdict: focused ? verdictOf(verdicts, focused.id) : null,
    groupFrames: group.frames,
    groupCount: group.count,
    keepers,
    position: positionOf(visible, cursor),
  };
}
