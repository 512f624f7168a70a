import './OnboardingTour.css';

// A stand-in for the first-run tour: a welcome card that finishes it.
export function OnboardingTour({ onDone }: { onDone: () => void }) {
  return (
    <div className="onboard" role="dialog" aria-modal="true" aria-label="Welcome">
      <div className="ob-card">
        <img src="/logo.png" alt="" width={64} height={64} />
        <h1>Welcome to Quorvane</h1>
        <p className="muted">Cull a shoot with one hand on the keys, then send the keepers to a gallery.</p>
        <button type="button" className="btn btn-primary btn-lg" onClick={onDone}>
          Get started
        </button>
      </div>
    </div>
  );
}
