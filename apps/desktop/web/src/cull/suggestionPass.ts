import type { CullSuggestion, DataSource } from '../bridge/source';
import { errorText } from '../bridge/text';
import type { CullAction, CullSessionState } from './state/cullState';

// Running the suggestion pass against the session state, so that a pass outlived by its folder cannot touch
// the next folder's state: its late progress, results and failure are dropped.
//
// What the workspace uses:
//   const passes = useRef(createPassTracker()).current;
//   passes.invalidate();                   // whenever it applies an open result, before dispatching `loaded`
//   const runCull = source.runCull?.bind(source);   // every source has it; the type leaves it optional
//   if (runCull) {
//     const outcome = await runSuggestionPass(runCull, session, dispatch, passes);
//     // outcome.kind: "done" (toast the results), "failed" (toast the error), "stale" (show nothing)
//   }
// Starting a pass also makes every earlier one stale.

/** The native pass's answer when another folder was opened while it ran. */
export const folderChangedError = 'folder changed';

export interface PassTracker {
  /** A ticket for a new pass; earlier tickets stop being current. */
  start(): number;
  /** Every ticket handed out so far stops being current. */
  invalidate(): void;
  isCurrent(ticket: number): boolean;
}

export function createPassTracker(): PassTracker {
  let generation = 0;
  return {
    start: () => ++generation,
    invalidate: () => {
      generation += 1;
    },
    isCurrent: (ticket) => ticket === generation,
  };
}

export type PassOutcome =
  | { kind: 'done'; results: CullSuggestion[] }
  | { kind: 'failed'; error: string }
  | { kind: 'stale' };

/** Runs the pass over `session`, the state when it starts. */
export async function runSuggestionPass(
  runCull: NonNullable<DataSource['runCull']>,
  session: CullSessionState,
  dispatch: (action: CullAction) => void,
  tracker: PassTracker,
): Promise<PassOutcome> {
  const ticket = tracker.start();
  dispatch({ type: 'cullStart', total: session.photos.length });
  try {
    const results = await runCull((done, of) => {
      if (tracker.isCurrent(ticket)) dispatch({ type: 'cullProgress', done, total: of });
    });
    if (!tracker.isCurrent(ticket)) return { kind: 'stale' };
    dispatch({ type: 'cullDone', results });
    return { kind: 'done', results };
  } catch (failure) {
    const error = errorText(failure);
    // "folder changed" while this pass is still current means the new folder's photos are on their way: its
    // `loaded` resets the pass. Ending the pass here would mark the outgoing folder's pass as finished with no
    // findings, and that would be saved to its record.
    if (!tracker.isCurrent(ticket) || error === folderChangedError) return { kind: 'stale' };
    // A failed pass found nothing, so it must not count as finished: the folder would be saved with every photo's
    // findings empty, offer only a re-run and never get its automatic pass. The pass state goes back to what it
    // was, which keeps an earlier pass's findings on record.
    dispatch({ type: 'cullFailed', previous: session.cull });
    return { kind: 'failed', error };
  }
}
