import { useCallback, useEffect, useState, type Dispatch, type MutableRefObject } from 'react';
import type { DataSource } from '../../bridge/source';
import type { ToastApi } from '../../ui/Toast/ToastProvider';
import type { CullAction, CullSessionState } from '../state/cullState';
import { runSuggestionPass, type PassTracker } from '../suggestionPass';
import { passDoneToast, passFailedToast } from './workspaceToasts';

// The suggestion pass as the workspace runs it: from the Suggest button, the empty "Flagged" view, or on its own
// when a folder opens without saved pass results and the user asked for that.

export interface SuggestionPass {
  runPass(): void;
  /** Marks the pass to start on its own once the folder's photos are shown and no pass has run. */
  setPassDue(due: boolean): void;
}

export function useSuggestionPass(
  source: DataSource,
  session: CullSessionState,
  sessionRef: MutableRefObject<CullSessionState>,
  dispatch: Dispatch<CullAction>,
  passes: PassTracker,
  toast: ToastApi['toast'],
): SuggestionPass {
  const [passDue, setPassDue] = useState(false);

  const runPass = useCallback(() => {
    const runCull = source.runCull?.bind(source);
    const state = sessionRef.current;
    if (!runCull || state.photos.length === 0 || state.cull.status === 'running') return;
    void runSuggestionPass(runCull, state, dispatch, passes).then((outcome) => {
      if (outcome.kind === 'failed') {
        toast(passFailedToast(outcome.error));
      } else if (outcome.kind === 'done') {
        // The native pass covers every photo of the scan; those taken out by "Remove rejected" are not in the
        // session and must not be counted as flagged in it.
        const inList = new Set(sessionRef.current.photos.map((p) => p.id));
        const results = outcome.results.filter((r) => inList.has(r.id));
        toast(passDoneToast(results, () => dispatch({ type: 'setFilter', filter: 'flagged' })));
      }
    });
  }, [dispatch, passes, sessionRef, source, toast]);

  const due = passDue && session.photos.length > 0 && session.cull.status === 'idle';
  useEffect(() => {
    if (!due) return;
    setPassDue(false);
    runPass();
  }, [due, runPass]);

  return { runPass, setPassDue };
}
