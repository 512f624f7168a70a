import type { CullSuggestion } from '../../bridge/source';
import { counted } from '../../bridge/text';
import type { ToastOptions } from '../../ui/Toast/ToastProvider';
import { flagInfo, flagOrder } from '../flags';

// Every notice the workspace raises, with its exact words. Actions are passed in by the caller and act on the
// session as it is when they are pressed, not as it was when the toast went up.

export const openedToastMs = 2600;
export const verdictButtonsToastMs = 3200;

export function openedToast(name: string, count: number): ToastOptions {
  return { tone: 'success', duration: openedToastMs, title: 'Opened ' + name, description: counted(count, 'photo') + ', sorted by capture time.' };
}

export function openFailedToast(error: string): ToastOptions {
  return { tone: 'error', title: 'Couldn’t open that folder', description: error };
}

export function passDoneToast(results: readonly CullSuggestion[], onReview: () => void): ToastOptions {
  const flagged = results.filter((r) => r.flag !== null);
  if (flagged.length === 0) {
    return { tone: 'success', title: 'Nothing looks like an obvious throwaway', description: 'No soft, eyes-closed, clipped or duplicate frames found.' };
  }
  const pieces = flagOrder.flatMap((flag) => {
    const n = flagged.filter((r) => r.flag === flag).length;
    return n > 0 ? [`${n} ${flagInfo[flag].label.toLowerCase()}`] : [];
  });
  return {
    tone: 'success',
    title: `Flagged ${flagged.length} of ${results.length} as ${flagged.length === 1 ? 'a likely throwaway' : 'likely throwaways'}`,
    description: pieces.join(', ') + '. Suggestions only; you decide.',
    action: { label: 'Review flagged', onClick: onReview },
  };
}

export function passFailedToast(error: string): ToastOptions {
  return { tone: 'error', title: 'Suggestions failed', description: error };
}

export function keptSharpestToast(name: string, rejected: number, onUndo: () => void): ToastOptions {
  return {
    tone: 'success',
    title: `Kept ${name}, rejected ${rejected} from the burst`,
    description: 'The sharpest frame by the suggestion pass.',
    action: { label: 'Undo', onClick: onUndo },
  };
}

export function removedToast(count: number, onUndo: () => void): ToastOptions {
  return {
    tone: 'info',
    title: `Removed ${count} rejected from the session`,
    description: 'Files on disk are untouched.',
    action: { label: 'Undo', onClick: onUndo },
  };
}

const keysReminder = '1 rejects, 2 keeps. Bring them back in Settings.';

export function verdictButtonsRetiredToast(): ToastOptions {
  return { tone: 'info', duration: verdictButtonsToastMs, title: 'You know the keys, hiding the on-photo buttons', description: keysReminder };
}

export function verdictButtonsHiddenToast(): ToastOptions {
  return { tone: 'info', duration: verdictButtonsToastMs, title: 'Verdict buttons hidden', description: keysReminder };
}

/** Stays until dismissed: the verdicts of this run are safe in memory, but would not outlive a quit. */
export function saveFailedToast(error: string): ToastOptions {
  return { tone: 'error', duration: 0, title: 'Couldn’t save your progress on this computer', description: error };
}
