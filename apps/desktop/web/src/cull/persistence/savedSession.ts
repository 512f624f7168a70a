import type { Flag } from '../../bridge/source';
import { errorText } from '../../bridge/text';
import { verdictOf, type CullSessionState, type Verdict } from '../state/cullState';

// One saved record per folder in local storage, tied to file names (a photo's id is only its place in one
// scan), and an index of the folders saved most recently that bounds how many records are kept.
//
// What the workspace uses (through autosave.ts and restore.ts, rarely directly):
// - `buildSavedSession(state)` makes the record of the open folder, null while its list is empty;
// - `saveCullSession(path, record)` writes it and moves the folder to the front of the index; when storage is
//   full it drops the records of the folders saved longest ago (never this one) until the write fits, and
//   answers a failure the caller can show instead of losing the verdicts silently;
// - `loadCullSession(path)` reads a record back, null when there is none or it cannot be read.
// No function here throws: reads count failures as nothing, writes answer a `SaveResult`.

export const sessionKeyPrefix = 'quorvane.cull-session:';
export const sessionIndexKey = 'quorvane.cull-sessions';
/** Records kept; saving one more folder deletes the record of the folder saved longest ago. */
export const savedSessionLimit = 10;

export interface SavedFlag {
  flag: Flag | null;
  group: number | null;
  quality: number;
}

/** Key order is part of the stored format: verdicts, flags (only after a finished pass), cursorName, savedAt. */
export interface SavedCullSession {
  /** File name to verdict, for the photos of the list that have one. */
  verdicts: Record<string, Verdict>;
  /** File name to the pass's findings for every photo of the list; present only when the pass had finished. */
  flags?: Record<string, SavedFlag>;
  /** File name of the focused photo; "" in a stored record that lacks one. */
  cursorName: string;
  /** Milliseconds since the Unix epoch. */
  savedAt: number;
}

export type SaveResult = { ok: true } | { ok: false; error: string };

export function sessionKey(path: string): string {
  return sessionKeyPrefix + path;
}

const flags: readonly string[] = ['soft', 'eyes_closed', 'exposure', 'duplicate'];

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function buildSavedSession(state: CullSessionState, savedAt = Date.now()): SavedCullSession | null {
  const focused = state.photos[state.cursor];
  if (!focused) return null;
  // fromEntries defines own keys, so no file name can reach the object's prototype.
  const verdicts = Object.fromEntries(
    state.photos.flatMap((p) => {
      const verdict = verdictOf(state.verdicts, p.id);
      return verdict ? [[p.name, verdict]] : [];
    }),
  ) as Record<string, Verdict>;
  const done = state.cull.status === 'done';
  return {
    verdicts,
    ...(done ? { flags: Object.fromEntries(state.photos.map((p) => [p.name, { flag: p.flag, group: p.group, quality: p.quality }])) } : {}),
    cursorName: focused.name,
    savedAt,
  };
}

function readJson(key: string, storage?: Storage): unknown {
  try {
    const text = (storage ?? localStorage).getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

/** Stored values are taken only where they have the shape this page writes; anything else counts as absent. */
export function loadCullSession(path: string, storage?: Storage): SavedCullSession | null {
  const raw = readJson(sessionKey(path), storage);
  if (!isRecord(raw)) return null;
  const verdicts = Object.fromEntries(
    Object.entries(isRecord(raw.verdicts) ? raw.verdicts : {}).filter(([, v]) => v === 'keep' || v === 'reject'),
  ) as Record<string, Verdict>;
  const record: SavedCullSession = { verdicts, cursorName: '', savedAt: 0 };
  if (isRecord(raw.flags)) {
    record.flags = Object.fromEntries(
      Object.entries(raw.flags).flatMap(([name, f]) =>
        isRecord(f)
          ? [[name, { flag: flags.includes(f.flag as string) ? (f.flag as Flag) : null, group: finite(f.group) ? f.group : null, quality: finite(f.quality) ? f.quality : 0 }]]
          : [],
      ),
    );
  }
  if (typeof raw.cursorName === 'string') record.cursorName = raw.cursorName;
  if (finite(raw.savedAt)) record.savedAt = raw.savedAt;
  return record;
}

function readIndex(storage?: Storage): string[] {
  const raw = readJson(sessionIndexKey, storage);
  return Array.isArray(raw) ? raw.filter((p): p is string => typeof p === 'string') : [];
}

/** Undefined when the value went in, else what the storage threw. */
function put(storage: Storage | undefined, key: string, value: string): { failure: unknown } | undefined {
  try {
    (storage ?? localStorage).setItem(key, value);
    return undefined;
  } catch (failure) {
    return { failure };
  }
}

function remove(storage: Storage | undefined, key: string): void {
  try {
    (storage ?? localStorage).removeItem(key);
  } catch {
    // A record that cannot be removed is simply left; the index no longer names it.
  }
}

const failed = (thrown: { failure: unknown }): SaveResult => ({ ok: false, error: errorText(thrown.failure) });

function touchIndex(path: string, storage?: Storage) {
  const index = [path, ...readIndex(storage).filter((p) => p !== path)];
  for (const gone of index.slice(savedSessionLimit)) remove(storage, sessionKey(gone));
  return put(storage, sessionIndexKey, JSON.stringify(index.slice(0, savedSessionLimit)));
}

/** Moves `path` to the front of the index and deletes the records of folders pushed out beyond the limit. */
export function touchCullSessionIndex(path: string, storage?: Storage): SaveResult {
  const thrown = touchIndex(path, storage);
  return thrown ? failed(thrown) : { ok: true };
}

function isQuotaError(failure: unknown): boolean {
  return (
    failure instanceof DOMException &&
    (failure.name === 'QuotaExceededError' || failure.name === 'NS_ERROR_DOM_QUOTA_REACHED' || failure.code === 22)
  );
}

/**
 * Writes the record, then the index. A full storage gives up the records of other folders, the one saved longest
 * ago first, retrying after each, so that the open folder's verdicts win over old sessions; any other failure,
 * or a full storage with nothing left to give up, is answered as it is.
 */
export function saveCullSession(path: string, record: SavedCullSession, storage?: Storage): SaveResult {
  const text = JSON.stringify(record);
  const given = new Set<string>([path]);
  for (;;) {
    const thrown = put(storage, sessionKey(path), text) ?? touchIndex(path, storage);
    if (!thrown) return { ok: true };
    if (!isQuotaError(thrown.failure)) return failed(thrown);
    const index = readIndex(storage);
    const victim = [...index].reverse().find((p) => !given.has(p));
    if (victim === undefined) return failed(thrown);
    given.add(victim);
    remove(storage, sessionKey(victim));
    put(storage, sessionIndexKey, JSON.stringify(index.filter((p) => p !== victim)));
  }
}
