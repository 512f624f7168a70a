import type { CullPhoto, CullSuggestion } from '../../bridge/source';

// The open folder's cull session as one immutable value, and the pure functions that derive what the screen
// shows from it. Every change goes through `cullReducer` (cullReducer.ts); nothing here touches storage or the
// native side.
//
// What the workspace uses:
// - `initialCullState` as the reducer's starting value, `CullAction` for everything it dispatches;
// - `visibleIndices`, `cullCounts` once per state change (memoised on the state), `passesFilter` per photo;
// - `nextFilter` for the F key; `stepVisible` and `nearestVisible` are what the reducer moves the cursor with.
//
// Photo identity is the `id` (the session index as text), never the list position: after "Remove rejected" the
// two differ, and `verdicts` is keyed by `id`.

export type Verdict = 'keep' | 'reject';

/** Photo id to verdict; an absent key and null both mean undecided. */
export type Verdicts = Readonly<Record<string, Verdict | null>>;

export type CullFilter = 'all' | 'flagged' | 'keepers' | 'rejects';

/** The F key's order; "flagged" is skipped while nothing is flagged (see `nextFilter`). */
export const filterCycle: readonly CullFilter[] = ['all', 'flagged', 'keepers', 'rejects'];

export interface PassState {
  status: 'idle' | 'running' | 'done';
  done: number;
  total: number;
}

/** One undoable step: the photo's verdict before it, or, for a burst resolution, every photo the step changed. */
export interface HistoryEntry {
  id: string;
  prev: Verdict | null;
  batch?: ReadonlyArray<{ id: string; prev: Verdict | null }>;
}

/** Photos taken out by one "Remove rejected", with their list positions at that moment (ascending). */
export interface RemovedBatch {
  photos: readonly CullPhoto[];
  positions: readonly number[];
}

export interface CullSessionState {
  photos: readonly CullPhoto[];
  verdicts: Verdicts;
  /** Index into `photos`; 0 when the list is empty. */
  cursor: number;
  filter: CullFilter;
  zoom: boolean;
  cull: PassState;
  /** Oldest first, at most `historyLimit` entries. */
  history: readonly HistoryEntry[];
  /** Oldest first. */
  removed: readonly RemovedBatch[];
}

export interface CullCounts {
  total: number;
  keep: number;
  reject: number;
  undecided: number;
  flagged: number;
}

export type CullAction =
  | { type: 'loaded'; photos: readonly CullPhoto[]; verdicts?: Verdicts }
  | { type: 'cullStart'; total: number }
  | { type: 'cullProgress'; done: number; total: number }
  | { type: 'cullDone'; results: readonly CullSuggestion[] }
  /** A pass that failed found nothing: the pass state goes back to `previous`, the one it had before it started. */
  | { type: 'cullFailed'; previous: PassState }
  | { type: 'setVerdict'; verdict: Verdict | null; advance: boolean }
  | { type: 'resolveGroup'; keepId: string; ids: readonly string[] }
  | { type: 'undo' }
  | { type: 'move'; delta: number }
  /** With `ignoreFilter`, the cursor lands on `index` even when the filter hides that photo (compare's frames). */
  | { type: 'goto'; index: number; ignoreFilter?: boolean }
  | { type: 'setFilter'; filter: CullFilter }
  | { type: 'toggleZoom' }
  | { type: 'clearZoom' }
  | { type: 'removeRejected' }
  | { type: 'restoreRemoved' };

export const historyLimit = 200;

export const initialCullState: CullSessionState = Object.freeze({
  photos: Object.freeze([]) as readonly CullPhoto[],
  verdicts: Object.freeze({}),
  cursor: 0,
  filter: 'all',
  zoom: false,
  cull: Object.freeze({ status: 'idle', done: 0, total: 0 }),
  history: Object.freeze([]) as readonly HistoryEntry[],
  removed: Object.freeze([]) as readonly RemovedBatch[],
});

export function verdictOf(verdicts: Verdicts, id: string): Verdict | null {
  return Object.prototype.hasOwnProperty.call(verdicts, id) ? (verdicts[id] ?? null) : null;
}

export function passesFilter(state: CullSessionState, photo: CullPhoto): boolean {
  switch (state.filter) {
    case 'all':
      return true;
    case 'flagged':
      return photo.flag !== null;
    case 'keepers':
      return verdictOf(state.verdicts, photo.id) === 'keep';
    case 'rejects':
      return verdictOf(state.verdicts, photo.id) === 'reject';
  }
}

export function visibleIndices(state: CullSessionState): number[] {
  const out: number[] = [];
  state.photos.forEach((photo, i) => {
    if (passesFilter(state, photo)) out.push(i);
  });
  return out;
}

const visibleAt = (state: CullSessionState, i: number) =>
  i >= 0 && i < state.photos.length && passesFilter(state, state.photos[i]);

/**
 * The visible index nearest to `i` (the lower one on a tie); `i` itself when it is visible or when nothing is;
 * 0 for an empty list.
 */
export function nearestVisible(state: CullSessionState, i: number): number {
  const n = state.photos.length;
  if (n === 0) return 0;
  if (visibleAt(state, i)) return i;
  // Walking outwards and trying the lower side first gives the lower index on a tie.
  const reach = Math.max(i, n - 1 - i);
  for (let k = 1; k <= reach; k++) {
    if (visibleAt(state, i - k)) return i - k;
    if (visibleAt(state, i + k)) return i + k;
  }
  return i;
}

/** The next visible index from `i` in `direction` without wrapping; when there is none, `nearestVisible` at `i`. */
export function stepVisible(state: CullSessionState, i: number, direction: 1 | -1): number {
  for (let j = i + direction; j >= 0 && j < state.photos.length; j += direction) {
    if (passesFilter(state, state.photos[j])) return j;
  }
  return nearestVisible(state, i);
}

export function cullCounts(state: CullSessionState): CullCounts {
  const counts: CullCounts = { total: state.photos.length, keep: 0, reject: 0, undecided: 0, flagged: 0 };
  for (const photo of state.photos) {
    const verdict = verdictOf(state.verdicts, photo.id);
    if (verdict === 'keep') counts.keep += 1;
    else if (verdict === 'reject') counts.reject += 1;
    else counts.undecided += 1;
    if (photo.flag !== null) counts.flagged += 1;
  }
  return counts;
}

/** The filter after `current` in the F-key cycle; "flagged" takes no turn while `flagged` is 0. */
export function nextFilter(current: CullFilter, flagged: number): CullFilter {
  const cycle = flagged === 0 ? filterCycle.filter((f) => f !== 'flagged') : filterCycle;
  const at = cycle.indexOf(current);
  return at < 0 ? 'all' : cycle[(at + 1) % cycle.length];
}
