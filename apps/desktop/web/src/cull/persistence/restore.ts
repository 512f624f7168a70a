import type { CullPhoto, CullSuggestion } from '../../bridge/source';
import { counted } from '../../bridge/text';
import type { ToastOptions } from '../../ui/Toast/ToastProvider';
import type { CullAction, CullSessionState, Verdict, Verdicts } from '../state/cullState';
import { loadCullSession } from './savedSession';

// Bringing a folder's session back when its photos arrive.
//
// What the workspace uses, when it applies an open result (after the first frames are preloaded, in the same
// turn in which it sets the new active folder):
//   autosave.flush();                  // a reopened folder's last changes are on record before it is read
//   const r = restoreSession({ previous, path, photos, memory, autoSuggest });
//   memoryRef.current = r.memory;
//   r.actions.forEach(dispatch);       // `loaded`, then `cullDone` with the saved flags, then `goto`
//   if (r.toast) toast(r.toast);
//   if (r.passDue) setPassDue(true);
// `previous` is the folder open until now with its session (null when none was open); its verdicts are kept in
// the verdict memory, which wins over the saved record when the same folder opens again in this run.
//
// The memory, like the saved record, ties verdicts to file names: a photo's id is only its place in one scan, and
// a file that arrives in the folder meanwhile (a card still copying) shifts every id after it.

const has = (record: object, key: string) => Object.prototype.hasOwnProperty.call(record, key);

/** File name to verdict (nulls included) of one folder. */
export type NamedVerdicts = ReadonlyMap<string, Verdict | null>;

/** Folder path to that folder's last verdicts by file name; lives as long as the page. */
export type VerdictMemory = ReadonlyMap<string, NamedVerdicts>;

export const emptyVerdictMemory: VerdictMemory = new Map();

/** What of a session the memory keeps. */
export type RememberedSession = Pick<CullSessionState, 'photos' | 'removed' | 'verdicts'>;

/**
 * The session's verdicts by file name: those of the photos in the list and of the photos "Remove rejected" took
 * out, which still carry theirs.
 */
export function verdictsByName(session: RememberedSession): NamedVerdicts {
  const byName = new Map<string, Verdict | null>();
  const all = [...session.photos, ...session.removed.flatMap((batch) => batch.photos)];
  for (const photo of all) {
    if (has(session.verdicts, photo.id)) byName.set(photo.name, session.verdicts[photo.id] ?? null);
  }
  return byName;
}

export function rememberVerdicts(memory: VerdictMemory, path: string, session: RememberedSession): VerdictMemory {
  return new Map(memory).set(path, verdictsByName(session));
}

export interface RestoreInput {
  /** The folder open until now, if any; its verdicts go into the memory, also when it is `path` itself. */
  previous: { path: string; session: RememberedSession } | null;
  path: string;
  photos: readonly CullPhoto[];
  memory: VerdictMemory;
  /** The preference that runs the pass on its own when a folder has no saved pass results. */
  autoSuggest: boolean;
  storage?: Storage;
}

export interface Restored {
  memory: VerdictMemory;
  /** To dispatch in order. */
  actions: CullAction[];
  /** The suggestion pass is to start on its own. */
  passDue: boolean;
  toast: ToastOptions | null;
}

export const restoredToastMs = 2600;

export function restoredToast(count: number): ToastOptions {
  return {
    title: 'Restored ' + counted(count, 'verdict') + ' from your last session',
    tone: 'info',
    duration: restoredToastMs,
  };
}

export function restoreSession({ previous, path, photos, memory: before, autoSuggest, storage }: RestoreInput): Restored {
  const memory = previous ? rememberVerdicts(before, previous.path, previous.session) : before;
  const remembered = memory.get(path);
  const saved = loadCullSession(path, storage);

  let verdicts: Verdicts = {};
  let restoredCount = 0;
  if (remembered) {
    // Files that left the folder meanwhile drop out; new ones start undecided.
    const byId: Record<string, Verdict | null> = {};
    for (const photo of photos) {
      if (remembered.has(photo.name)) byId[photo.id] = remembered.get(photo.name) ?? null;
    }
    verdicts = byId;
  } else if (saved) {
    // Verdicts follow file names: a renamed file loses its verdict, the others keep theirs.
    const byId: Record<string, Verdict> = {};
    for (const photo of photos) {
      if (!has(saved.verdicts, photo.name)) continue;
      byId[photo.id] = saved.verdicts[photo.name];
      restoredCount += 1;
    }
    verdicts = byId;
  }

  const actions: CullAction[] = [{ type: 'loaded', photos, verdicts }];
  const flags = saved?.flags;
  if (flags) {
    const results: CullSuggestion[] = photos.filter((p) => has(flags, p.name)).map((p) => ({ id: p.id, ...flags[p.name] }));
    if (results.length > 0) actions.push({ type: 'cullDone', results });
  }
  const cursorAt = saved ? photos.findIndex((p) => p.name === saved.cursorName) : -1;
  if (cursorAt > 0) actions.push({ type: 'goto', index: cursorAt });

  return {
    memory,
    actions,
    passDue: autoSuggest && !flags,
    toast: restoredCount > 0 ? restoredToast(restoredCount) : null,
  };
}
