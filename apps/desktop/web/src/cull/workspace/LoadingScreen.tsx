import { useEffect, useState } from 'react';
import { focusClaim, focusRegion } from '../../ui/focus/focusKeeper';
import './LoadingScreen.css';

// What stands in for the workspace while a folder opens: the scan and the first previews take a moment on a
// large card, and the lines say what is happening meanwhile.

export const loadingStepMs = 1500;

export const loadingLines: readonly string[] = ['Pulling embedded previews…', 'Sorting by capture time…', 'Warming the first frames…', 'Almost there…'];

export function loadingLine(name: string, step: number): string {
  return step === 0 ? `Reading ${name}…` : loadingLines[Math.min(step, loadingLines.length) - 1];
}

export function LoadingScreen({ name }: { name: string }) {
  const [step, setStep] = useState(0);

  useEffect(() => {
    if (step >= loadingLines.length) return;
    const timer = setTimeout(() => setStep(step + 1), loadingStepMs);
    return () => clearTimeout(timer);
  }, [step]);

  return (
    // It holds the focus of the screen it replaced until the folder's row claims it: nothing on it acts on a key.
    <div className="load-screen" role="status" aria-live="polite" aria-label={`Opening ${name}`} tabIndex={-1} {...focusClaim} {...focusRegion('main')}>
      <div className="load-mark">
        <span className="load-ring" />
        <img className="load-logo" src="/logo.png" alt="" draggable={false} />
      </div>
      {/* A new element per line, so that each one enters with its own animation. */}
      <p key={step} className="load-text">
        {loadingLine(name, step)}
      </p>
      <p className="load-hint">Photos stay on your machine.</p>
    </div>
  );
}
