import { useEffect, useRef, useState } from 'react';
import { appVersion } from '../bridge/platform';
import { Info, Settings, User, X, type IconComponent } from '../ui/icons/icons';
import { useModalLayer } from '../ui/Modal/modalLayers';
import { ShortcutSheet } from '../ui/ShortcutSheet/ShortcutSheet';
import { AboutTab } from './AboutTab';
import { AccountTab } from './AccountTab';
import { GeneralTab } from './GeneralTab';
import './SettingsDialog.css';

export type SettingsTab = 'general' | 'account' | 'about';

const tabs: ReadonlyArray<{ key: SettingsTab; label: string; Icon: IconComponent }> = [
  { key: 'general', label: 'General', Icon: Settings },
  { key: 'account', label: 'Account', Icon: User },
  { key: 'about', label: 'About', Icon: Info },
];

export interface SettingsDialogProps {
  onClose: () => void;
  onReplayTour?: () => void;
}

/**
 * Every choice is stored the moment it is made, so the dialog has nothing to save: it holds only the open tab,
 * whether the shortcut sheet is over it, and a device name being edited.
 */
export function SettingsDialog({ onClose, onReplayTour }: SettingsDialogProps) {
  const [tab, setTab] = useState<SettingsTab>('general');
  const [sheetOpen, setSheetOpen] = useState(false);
  const [pendingName, setPendingName] = useState<string | null>(null);

  // Read by the key handler, which stays registered for the dialog's whole life.
  const latest = useRef({ onClose });
  latest.current = { onClose };
  const dialog = useRef<HTMLDivElement>(null);
  const isTopmost = useModalLayer(dialog);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // With the shortcut sheet over the dialog, its Escape closes only the sheet.
      if (e.key !== 'Escape' || !isTopmost()) return;
      // Nothing else on the page may act on this Escape: not the workspace's key map, not a dialog beneath.
      e.stopImmediatePropagation();
      e.preventDefault();
      if (e.target instanceof HTMLInputElement && e.target.name === 'device-name') {
        setPendingName(null);
        return;
      }
      latest.current.onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [isTopmost]);

  const openTab = (next: SettingsTab) => {
    setTab(next);
    setPendingName(null);
  };
  const current = tabs.find((t) => t.key === tab)!;

  return (
    <>
      <div
        className="scrim"
        onMouseDown={(e) => {
          if (e.target !== e.currentTarget) return;
          // Closed by a press beside it, the dialog gives the focus back as on Escape; the press itself, left to the
          // web view, would then drop it on the page body.
          e.preventDefault();
          onClose();
        }}
      >
        <div ref={dialog} className="settings" role="dialog" aria-modal="true" aria-label="Settings" tabIndex={-1}>
          <nav className="s-nav" aria-label="Settings sections">
            {tabs.map(({ key, label, Icon }) => (
              <button
                key={key}
                type="button"
                className="s-tab"
                aria-current={key === tab ? 'page' : undefined}
                onClick={() => openTab(key)}
              >
                <Icon />
                {label}
              </button>
            ))}
            <div className="s-version" aria-hidden="true">
              Quorvane {appVersion}
            </div>
          </nav>
          <div className="s-body">
            <header className="s-head">
              <h2>{current.label}</h2>
              <button
                type="button"
                className="btn btn-ghost btn-icon is-muted"
                aria-label="Close"
                data-tip="Close"
                data-kbd="Esc"
                onClick={onClose}
              >
                <X />
              </button>
            </header>
            {tab === 'general' ? <GeneralTab onShowHotkeys={() => setSheetOpen(true)} /> : null}
            {tab === 'account' ? <AccountTab pendingName={pendingName} onPendingName={setPendingName} /> : null}
            {tab === 'about' ? <AboutTab onReplayTour={onReplayTour} /> : null}
          </div>
        </div>
      </div>
      {sheetOpen ? <ShortcutSheet onClose={() => setSheetOpen(false)} /> : null}
    </>
  );
}
