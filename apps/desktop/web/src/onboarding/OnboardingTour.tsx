import { Fragment, useEffect, useReducer, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { dragRegionAttribute } from '../bridge/platform';
import type { Flag } from '../bridge/source';
import { flagInfo } from '../cull/flags';
import { signInFromButton } from '../shell/AccountMenu';
import { signInTip, useAccount, useAccountStore, useSlowSignIn } from '../stores/accountStore';
import { focusAfterPress, focusPlace } from '../ui/focus/focusKeeper';
import { Check, ChevronLeft, Send, User, X } from '../ui/icons/icons';
import { useModalLayer } from '../ui/Modal/modalLayers';
import { useToast } from '../ui/Toast/ToastProvider';
import { flashMs, initialTourState, lastStep, tourKey, tourReducer, tourSteps, trialStep, type TourState, type TrialKey } from './tourState';
import './OnboardingTour.css';

const flagSamples: ReadonlyArray<{ file: string; flag: Flag }> = [
  { file: 'candles.jpg', flag: 'soft' },
  { file: 'confetti.jpg', flag: 'eyes_closed' },
  { file: 'balloons.jpg', flag: 'exposure' },
  { file: 'chairs.jpg', flag: 'duplicate' },
];
const flagTurnS = 1.75;

/** A picture that leaves its frame empty when it fails to load, instead of a broken-image mark. */
function Sample({ src, className }: { src: string; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img className={className} src={src} alt="" draggable={false} onError={() => setFailed(true)} />;
}

/**
 * The first-run tour: four full-window steps. It stores nothing itself; `onDone` ends it, and the caller records
 * that it was seen.
 */
export function OnboardingTour({ onDone }: { onDone: () => void }) {
  const store = useAccountStore();
  const account = useAccount();
  const slow = useSlowSignIn();
  const { toast } = useToast();
  const [state, dispatch] = useReducer(tourReducer, initialTourState);
  // Replayed from Settings, the tour covers the working screen and whatever dialog was open there: it is the
  // topmost layer, so its Enter goes Next and never reaches the dialog beneath.
  const tour = useRef<HTMLDivElement>(null);
  const isTopmost = useModalLayer(tour);

  const flashTimer = useRef<ReturnType<typeof setTimeout>>();
  const mounted = useRef(true);
  // The key handler is registered once; it reads what it needs from here.
  const latest = useRef({ state, signingIn: account.signingIn, onDone });
  latest.current = { state, signingIn: account.signingIn, onDone };

  const next = () => {
    if (latest.current.state.step >= lastStep) latest.current.onDone();
    else dispatch({ type: 'next' });
  };

  const tryKey = (key: TrialKey, flash: boolean) => {
    dispatch({ type: 'try', key, flash });
    if (!flash) return;
    clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => dispatch({ type: 'unflash', key }), flashMs);
  };

  useEffect(() => {
    mounted.current = true;
    const onKey = (e: KeyboardEvent) => {
      if (!isTopmost()) return;
      const onButton = e.target instanceof HTMLButtonElement && !e.target.disabled;
      const action = tourKey(e.key, latest.current.state.step, latest.current.signingIn, onButton);
      if (action === null) return;
      if (action === 'cancelSignIn') {
        store.cancelSignIn();
        return;
      }
      e.preventDefault();
      if (action === 'next') next();
      else if (action === 'back') dispatch({ type: 'back' });
      else tryKey(action.try, true);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      mounted.current = false;
      window.removeEventListener('keydown', onKey);
      clearTimeout(flashTimer.current);
    };
    // `next` and `tryKey` read everything through refs and the stable dispatch.
  }, [store, isTopmost]);

  const signIn = async () => {
    if (store.get().signingIn) {
      store.cancelSignIn();
      return;
    }
    if (!(await signInFromButton(store, toast))) return;
    toast({ tone: 'success', title: 'Signed in to Quorvane' });
    // The tour may already have been finished another way while the browser was open.
    if (mounted.current) latest.current.onDone();
  };

  const { step } = state;
  return (
    <div ref={tour} className="onboard" role="dialog" aria-modal="true" aria-label="Welcome" tabIndex={-1}>
      <div className="ob-drag" {...{ [dragRegionAttribute]: '' }} />
      <div className="ob-stage">
        <div className="ob-card">
          <Fragment key={step}>{stepContent(state, { tryKey, signIn: () => void signIn(), onDone, account, slow })}</Fragment>
          <p className="sr-only" aria-live="polite">
            Step {step + 1} of {tourSteps}
          </p>
        </div>
      </div>
      <footer className="ob-foot">
        <button
          type="button"
          className="btn btn-ghost is-muted ob-back"
          disabled={step === 0}
          // Back to the first step, it steps aside: Next goes on from there.
          {...focusAfterPress('tour-next')}
          onClick={() => dispatch({ type: 'back' })}
        >
          <ChevronLeft />
          Back
        </button>
        <div className="ob-dots" aria-hidden="true">
          {Array.from({ length: tourSteps }, (_, i) => (
            <span key={i} className={`ob-dot${i === step ? ' is-current' : i < step ? ' is-done' : ''}`} />
          ))}
        </div>
        <button type="button" className="btn btn-secondary ob-next" {...focusPlace('tour-next')} onClick={next}>
          {step === lastStep ? 'Start' : 'Next'}
          <kbd className="kbd">↵</kbd>
        </button>
      </footer>
    </div>
  );
}

interface StepHandlers {
  tryKey: (key: TrialKey, flash: boolean) => void;
  signIn: () => void;
  onDone: () => void;
  account: { key: string; signingIn: boolean };
  slow: boolean;
}

function stepContent(state: TourState, handlers: StepHandlers): ReactNode {
  switch (state.step) {
    case 0:
      return (
        <>
          <img className="ob-logo" src="/logo.png" width={64} height={64} alt="" draggable={false} />
          <h1>Welcome to Quorvane</h1>
          <p>Cull fast, keep the taste, deliver the keepers.</p>
        </>
      );
    case trialStep:
      return (
        <>
          <h1>One key per frame</h1>
          <p>Try it on this frame:</p>
          <TrialFrame state={state} />
          <div className="ob-keys">
            <TrialButton state={state} trialKey="1" label="Reject" onTry={handlers.tryKey} />
            <TrialButton state={state} trialKey="2" label="Keep" onTry={handlers.tryKey} />
          </div>
          <p className={`ob-tip${state.tried ? ' is-gone' : ''}`} aria-hidden={state.tried || undefined}>
            Tip: press <kbd className="kbd">1</kbd> or <kbd className="kbd">2</kbd> on your keyboard.
          </p>
        </>
      );
    case 2:
      return (
        <>
          <h1>Suggestions stay on your machine</h1>
          <p>The obvious throwaways get flagged right on this computer, never uploaded.</p>
          <FlagSamples />
        </>
      );
    default:
      return <DeliverStep {...handlers} />;
  }
}

function TrialFrame({ state }: { state: TourState }) {
  const Mark = state.mark === 'keep' ? Check : X;
  return (
    <div className={`ob-frame${state.verdict ? ` is-${state.verdict}` : ''}`}>
      <Sample src="/samples/elopement.jpg" />
      <span className={`ob-mark is-${state.mark}${state.verdict ? ' is-shown' : ''}`}>
        <Mark />
      </span>
    </div>
  );
}

function TrialButton({
  state,
  trialKey,
  label,
  onTry,
}: {
  state: TourState;
  trialKey: TrialKey;
  label: string;
  onTry: (key: TrialKey, flash: boolean) => void;
}) {
  const verdict = trialKey === '1' ? 'reject' : 'keep';
  const classes = ['ob-key', `is-${verdict}`, state.verdict === verdict ? 'is-on' : '', state.flashed === trialKey ? 'is-flash' : ''];
  return (
    <button type="button" className={classes.filter(Boolean).join(' ')} aria-pressed={state.verdict === verdict} onClick={() => onTry(trialKey, false)}>
      <kbd className="ob-cap">{trialKey}</kbd>
      <span className="ob-key-label">{label}</span>
    </button>
  );
}

function FlagSamples() {
  return (
    <div className="ob-flags" aria-hidden="true">
      {flagSamples.map(({ file, flag }, i) => {
        const { label, Icon } = flagInfo[flag];
        const src = `/samples/${file}`;
        return (
          // The four take turns: each runs the same cycle, started a quarter of it after the one before.
          <div key={flag} className={`ob-flag is-${flag}`} style={{ '--turn': `${i * flagTurnS}s` } as CSSProperties}>
            {flag === 'duplicate' ? <Sample className="ob-flag-copy" src={src} /> : null}
            <div className="ob-flag-photo">
              <Sample src={src} />
            </div>
            <span className="ob-flag-label">
              <Icon />
              {label}
            </span>
          </div>
        );
      })}
    </div>
  );
}

function DeliverStep({ signIn, onDone, account, slow }: StepHandlers) {
  return (
    <>
      <div className="ob-send">
        <Send />
      </div>
      <h1>Deliver when you’re ready</h1>
      <p>Send the keepers to a client gallery. Sign in only when you’re ready to send.</p>
      <div className="ob-actions">
        <button type="button" className="btn btn-primary btn-lg" onClick={onDone}>
          Start culling
        </button>
        {account.key ? (
          <span className="ob-signed">
            <Check /> Signed in to Quorvane
          </span>
        ) : account.signingIn ? (
          <button type="button" className="btn btn-secondary btn-lg" data-tip={signInTip(slow)} onClick={signIn}>
            <span className="spinner" />
            Cancel sign-in
          </button>
        ) : (
          <button type="button" className="btn btn-secondary btn-lg" onClick={signIn}>
            <User />
            Sign in with Quorvane
          </button>
        )}
      </div>
    </>
  );
}
