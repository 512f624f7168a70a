// The tour's state and what each key press does to it, apart from the screen so that both read as tables.

export const tourSteps = 4;
export const lastStep = tourSteps - 1;
/** The step on which "1" and "2" give a trial verdict. */
export const trialStep = 1;
export const flashMs = 320;

export type TrialKey = '1' | '2';
export type TrialVerdict = 'reject' | 'keep';

export interface TourState {
  step: number;
  flashed: TrialKey | null;
  verdict: TrialVerdict | null;
  tried: boolean;
  /** The verdict the frame's mark last showed, so that it can fade out as it was. */
  mark: TrialVerdict;
}

export const initialTourState: TourState = { step: 0, flashed: null, verdict: null, tried: false, mark: 'keep' };

export const verdictOfKey: Readonly<Record<TrialKey, TrialVerdict>> = { '1': 'reject', '2': 'keep' };

export type TourAction =
  | { type: 'next' }
  | { type: 'back' }
  /** A trial verdict by key (flashing its cap) or by a click on its button (no flash). */
  | { type: 'try'; key: TrialKey; flash: boolean }
  | { type: 'unflash'; key: TrialKey };

export function tourReducer(state: TourState, action: TourAction): TourState {
  switch (action.type) {
    case 'next':
      return state.step >= lastStep ? state : { ...state, step: state.step + 1 };
    case 'back':
      return state.step <= 0 ? state : { ...state, step: state.step - 1 };
    case 'try': {
      const verdict = verdictOfKey[action.key];
      const next = state.verdict === verdict ? null : verdict;
      return {
        ...state,
        verdict: next,
        mark: next ?? state.mark,
        tried: true,
        flashed: action.flash ? action.key : state.flashed,
      };
    }
    case 'unflash':
      return state.flashed === action.key ? { ...state, flashed: null } : state;
  }
}

/** What a key press means to the tour: none for a key it leaves alone. */
export type TourKey = 'cancelSignIn' | 'next' | 'back' | { try: TrialKey };

/**
 * In order: a pending sign-in takes every key (Escape cancels it); Enter and Right go on, Left goes back; "1" and
 * "2" try a verdict on the trial step. Enter on a focused button is that button's own (`onButton`): it presses it,
 * whether Back, a trial key or sign-in. Escape never skips the tour, and modifiers are not looked at.
 */
export function tourKey(key: string, step: number, signingIn: boolean, onButton: boolean): TourKey | null {
  if (signingIn) return key === 'Escape' ? 'cancelSignIn' : null;
  if (key === 'Enter' && onButton) return null;
  if (key === 'Enter' || key === 'ArrowRight') return 'next';
  if (key === 'ArrowLeft') return 'back';
  if (step === trialStep && (key === '1' || key === '2')) return { try: key };
  return null;
}
