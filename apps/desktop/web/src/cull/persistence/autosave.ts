import { useEffect, useRef, useState } from 'react';
import type { CullSessionState } from '../state/cullState';
import { buildSavedSession, saveCullSession } from './savedSession';

// Saving the open folder's session as the user works: 400 ms after the last change of its verdicts, photos or
// cursor (or of the open folder), at once when the page goes away, and at once for the previous folder when
// another one is loaded, so that the last verdicts given before a switch or a quit are never lost.
//
// What the workspace uses:
//   const { saveState, flush } = useAutosave(activeFolder?.path ?? null, session, {
//     onFailure: (error) => toast({ tone: 'error', title: …, description: error }),
//   });
// `path` must be the folder whose photos `session` holds: set the active folder and dispatch `loaded` in the
// same turn (React renders both together), as applying an open result does. `saveState` is for the library
// pane; `flush()` writes a pending change now (call it before reading a record back, see restore.ts).
// A write that storage refuses, even after giving up older folders' records, keeps the change pending (the
// state stays "saving" and the next change, flush or page hide tries again) and calls `onFailure` once, until a
// write succeeds again.

export type SaveState = 'idle' | 'saving' | 'saved';

export const autosaveDelayMs = 400;

export interface AutosaverOptions {
  onSaveState(state: SaveState): void;
  onFailure?(error: string): void;
  storage?: Storage;
}

export interface Autosaver {
  /** Takes the state of every render; a change of path, photos, verdicts or cursor starts the delay again. */
  update(path: string | null, state: CullSessionState): void;
  /** Writes the pending change now; nothing when none is pending, so running it twice is harmless. */
  flush(): void;
}

export function createAutosaver({ onSaveState, onFailure, storage }: AutosaverOptions): Autosaver {
  let seen: { path: string | null; state: CullSessionState } | null = null;
  // The newest state that can be saved (a folder open with at least one photo) and whether it is on record.
  let latest: { path: string; state: CullSessionState } | null = null;
  let pending = false;
  let failing = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let saveState: SaveState = 'idle';

  const show = (next: SaveState) => {
    if (next === saveState) return;
    saveState = next;
    onSaveState(next);
  };

  const flush = () => {
    clearTimeout(timer);
    timer = undefined;
    if (!latest || !pending) return;
    const record = buildSavedSession(latest.state);
    const result = record ? saveCullSession(latest.path, record, storage) : { ok: true as const };
    if (result.ok) {
      pending = false;
      failing = false;
      show('saved');
    } else if (!failing) {
      failing = true;
      onFailure?.(result.error);
    }
  };

  return {
    update(path, state) {
      const changed =
        !seen ||
        seen.path !== path ||
        seen.state.photos !== state.photos ||
        seen.state.verdicts !== state.verdicts ||
        seen.state.cursor !== state.cursor;
      seen = { path, state };
      // Another folder arrived: what is pending belongs to the one before and goes to its own record now.
      if (latest && latest.path !== path) flush();
      if (path === null || state.photos.length === 0) return;
      latest = { path, state };
      if (!changed) return;
      pending = true;
      show('saving');
      clearTimeout(timer);
      timer = setTimeout(flush, autosaveDelayMs);
    },
    flush,
  };
}

export interface Autosave {
  saveState: SaveState;
  flush(): void;
}

export function useAutosave(
  path: string | null,
  state: CullSessionState,
  options: { onFailure?: (error: string) => void; storage?: Storage } = {},
): Autosave {
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const onFailure = useRef(options.onFailure);
  useEffect(() => {
    onFailure.current = options.onFailure;
  });
  const [saver] = useState(() =>
    createAutosaver({ onSaveState: setSaveState, onFailure: (error) => onFailure.current?.(error), storage: options.storage }),
  );

  useEffect(() => saver.update(path, state));

  // One listener for the page's life; the shell may fire "pagehide" more than once before it quits.
  useEffect(() => {
    window.addEventListener('pagehide', saver.flush);
    return () => {
      window.removeEventListener('pagehide', saver.flush);
      saver.flush();
    };
  }, [saver]);

  return { saveState, flush: saver.flush };
}
