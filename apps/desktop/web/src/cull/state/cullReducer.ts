import type { CullPhoto } from '../../bridge/source';
import {
  historyLimit,
  initialCullState,
  nearestVisible,
  stepVisible,
  verdictOf,
  type CullAction,
  type CullSessionState,
  type HistoryEntry,
  type PassState,
  type Verdict,
} from './cullState';

// The one way the cull session changes: `cullReducer(state, action)`, for `useReducer` in the workspace.
//
// Rules every action keeps:
// - nothing is changed in place: a changed field gets a new array, map or record;
// - an action that changes nothing answers the very same state object, so React skips the render and the
//   autosave (which watches `photos`, `verdicts` and `cursor` by identity) sees no change;
// - `photos` is replaced only by loaded, cullDone, removeRejected and restoreRemoved, `verdicts` only by
//   loaded, setVerdict, resolveGroup and undo;
// - the cursor stays inside the list whenever the list is not empty.

/** The state with `patch` applied, or `state` itself when every patched field already holds that value. */
function patched(state: CullSessionState, patch: Partial<CullSessionState>): CullSessionState {
  const keys = Object.keys(patch) as (keyof CullSessionState)[];
  if (keys.every((key) => Object.is(state[key], patch[key]))) return state;
  return { ...state, ...patch };
}

function pass(current: PassState, status: PassState['status'], done: number, total: number): PassState {
  return current.status === status && current.done === done && current.total === total ? current : { status, done, total };
}

const withHistory = (history: readonly HistoryEntry[], entry: HistoryEntry) => [...history, entry].slice(-historyLimit);

function indexOfId(photos: readonly CullPhoto[], id: string): number {
  return photos.findIndex((p) => p.id === id);
}

function setVerdict(state: CullSessionState, verdict: Verdict | null, advance: boolean): CullSessionState {
  const photo = state.photos[state.cursor];
  if (!photo) return state;
  const next: CullSessionState = {
    ...state,
    verdicts: { ...state.verdicts, [photo.id]: verdict },
    history: withHistory(state.history, { id: photo.id, prev: verdictOf(state.verdicts, photo.id) }),
  };
  // The step is judged with the new verdict in force: rejecting a keeper under "keepers" moves on to the next.
  return advance ? { ...next, cursor: stepVisible(next, state.cursor, 1) } : next;
}

function resolveGroup(state: CullSessionState, keepId: string, ids: readonly string[]): CullSessionState {
  const present = new Set(state.photos.map((p) => p.id));
  const members = ids.filter((id) => present.has(id));
  if (!members.includes(keepId)) return state;
  const verdicts: Record<string, Verdict | null> = { ...state.verdicts };
  for (const id of members) verdicts[id] = id === keepId ? 'keep' : 'reject';
  // The batch covers every member, the kept one included, so that one undo restores the whole burst.
  const entry: HistoryEntry = {
    id: keepId,
    prev: verdictOf(state.verdicts, keepId),
    batch: members.map((id) => ({ id, prev: verdictOf(state.verdicts, id) })),
  };
  // The cursor stays on the kept frame even when the filter hides it ("flagged", "rejects"): the burst is judged
  // from compare, whose every step stays in the burst whatever the filter.
  return { ...state, verdicts, history: withHistory(state.history, entry), cursor: indexOfId(state.photos, keepId) };
}

function undo(state: CullSessionState): CullSessionState {
  const entry = state.history[state.history.length - 1];
  if (!entry) return state;
  const verdicts: Record<string, Verdict | null> = { ...state.verdicts };
  for (const { id, prev } of entry.batch ?? [entry]) verdicts[id] = prev;
  // Deliberately not filtered: the restored photo is shown even when the filter now hides it.
  const at = indexOfId(state.photos, entry.id);
  return { ...state, verdicts, history: state.history.slice(0, -1), cursor: at < 0 ? state.cursor : at };
}

function cullDone(state: CullSessionState, results: Extract<CullAction, { type: 'cullDone' }>['results']): CullSessionState {
  const byId = new Map(results.map((r) => [r.id, r]));
  let changed = false;
  const photos = state.photos.map((photo) => {
    const result = byId.get(photo.id);
    if (!result || (photo.flag === result.flag && photo.group === result.group && photo.quality === result.quality)) return photo;
    changed = true;
    return { ...photo, flag: result.flag, group: result.group, quality: result.quality };
  });
  const n = state.photos.length;
  return patched(state, { photos: changed ? photos : state.photos, cull: pass(state.cull, 'done', n, n) });
}

function removeRejected(state: CullSessionState): CullSessionState {
  const staying: CullPhoto[] = [];
  const batch = { photos: [] as CullPhoto[], positions: [] as number[] };
  let stayedAt = -1;
  state.photos.forEach((photo, i) => {
    if (verdictOf(state.verdicts, photo.id) === 'reject') {
      batch.photos.push(photo);
      batch.positions.push(i);
    } else {
      if (i === state.cursor) stayedAt = staying.length;
      staying.push(photo);
    }
  });
  if (batch.photos.length === 0) return state;
  const cursor = stayedAt >= 0 ? stayedAt : Math.min(state.cursor, Math.max(0, staying.length - 1));
  const next = { ...state, photos: staying, removed: [...state.removed, batch] };
  return { ...next, cursor: nearestVisible(next, cursor) };
}

function restoreRemoved(state: CullSessionState): CullSessionState {
  const batch = state.removed[state.removed.length - 1];
  if (!batch) return state;
  const photos = [...state.photos];
  // Positions ascend, so inserting in order puts every photo of an unchanged list back at its former place;
  // splice puts a position past the end of a list that shrank since at its end.
  batch.photos.forEach((photo, k) => photos.splice(batch.positions[k], 0, photo));
  const focused = state.photos[state.cursor];
  const cursor = focused ? photos.indexOf(focused) : state.cursor;
  const next = { ...state, photos, removed: state.removed.slice(0, -1) };
  return { ...next, cursor: nearestVisible(next, cursor) };
}

export function cullReducer(state: CullSessionState, action: CullAction): CullSessionState {
  switch (action.type) {
    case 'loaded':
      return { ...initialCullState, photos: action.photos, verdicts: action.verdicts ?? {}, filter: state.filter };
    case 'cullStart':
      return patched(state, { cull: pass(state.cull, 'running', 0, action.total) });
    case 'cullProgress':
      return patched(state, { cull: pass(state.cull, 'running', action.done, action.total) });
    case 'cullDone':
      return cullDone(state, action.results);
    case 'cullFailed':
      return patched(state, { cull: action.previous });
    case 'setVerdict':
      return setVerdict(state, action.verdict, action.advance);
    case 'resolveGroup':
      return resolveGroup(state, action.keepId, action.ids);
    case 'undo':
      return undo(state);
    case 'move':
      // Only the sign counts: a long key repeat or a wheel delta still steps one visible photo.
      return patched(state, { cursor: stepVisible(state, state.cursor, action.delta >= 0 ? 1 : -1), zoom: false });
    case 'goto': {
      // Clamped so that a stale index (the list shrank meanwhile) cannot put the cursor outside the list.
      const index = Math.min(Math.max(0, Math.trunc(action.index) || 0), Math.max(0, state.photos.length - 1));
      return patched(state, { cursor: action.ignoreFilter ? index : nearestVisible(state, index), zoom: false });
    }
    case 'setFilter': {
      const next = patched(state, { filter: action.filter });
      return patched(next, { cursor: nearestVisible(next, state.cursor) });
    }
    case 'toggleZoom':
      return { ...state, zoom: !state.zoom };
    case 'clearZoom':
      return patched(state, { zoom: false });
    case 'removeRejected':
      return removeRejected(state);
    case 'restoreRemoved':
      return restoreRemoved(state);
  }
}
