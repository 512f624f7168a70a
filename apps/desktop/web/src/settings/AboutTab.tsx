import { useEffect, useRef, useState } from 'react';
import { appVersion, modKeyLabel } from '../bridge/platform';
import { checkForUpdatesNow } from '../shell/updates';
import { useAccountStore } from '../stores/accountStore';
import { busyButton } from '../ui/focus/busyButton';
import { ExternalLink, Play, Zap } from '../ui/icons/icons';
import { useToast } from '../ui/Toast/ToastProvider';
import { serviceDomain } from './AccountTab';
import { SettingsRow, SettingsSection } from './controls';

export function AboutTab({ onReplayTour }: { onReplayTour?: () => void }) {
  const store = useAccountStore();
  const { toast } = useToast();
  const [checking, setChecking] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const check = async () => {
    setChecking(true);
    try {
      await checkForUpdatesNow(toast);
    } finally {
      // The dialog may have closed while the check ran; its toasts still show.
      if (mounted.current) setChecking(false);
    }
  };

  return (
    <>
      <div className="about-hero">
        <img src="/logo.png" width={44} height={44} alt="" draggable={false} />
        <div>
          <div className="about-name">Quorvane for desktop</div>
          <div className="muted num">Version {appVersion}</div>
        </div>
      </div>

      <SettingsSection>
        <SettingsRow label="Updates" help="Release builds check once per launch and install in the background.">
          {/* Busy, it keeps the focus while the check runs. */}
          <button type="button" className="btn btn-secondary btn-sm" {...busyButton(checking, () => void check())}>
            {checking ? <span className="spinner" /> : <Zap />}
            Check now
          </button>
        </SettingsRow>
        {onReplayTour ? (
          <SettingsRow label="Welcome tour" help="The short intro from first launch. Your session stays open underneath.">
            <button type="button" className="btn btn-secondary btn-sm" onClick={onReplayTour}>
              <Play />
              Show again
            </button>
          </SettingsRow>
        ) : null}
        <SettingsRow label="Website" help={serviceDomain()}>
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => void store.openWeb('/').catch(() => {})}>
            <ExternalLink />
            Open
          </button>
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="What’s inside">
        <SettingsRow
          label="Cull & send"
          help="Fast, keyboard-first culling with on-device suggestions. Your photos never leave your machine until you send the keepers."
        />
        <SettingsRow label="Auto-upload" help="Watches a folder and uploads new photos straight into a gallery as you shoot." />
        <SettingsRow
          label="Shortcuts"
          help={
            <>
              <kbd className="kbd">{`${modKeyLabel},`}</kbd> opens Settings, <kbd className="kbd">?</kbd> the shortcut sheet.
            </>
          }
        />
      </SettingsSection>
    </>
  );
}
