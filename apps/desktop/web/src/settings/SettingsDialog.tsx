import { useEffect, useState } from 'react';
import { checkForUpdatesNow } from '../shell/updates';
import { Keyboard, Play, X, Zap } from '../ui/icons/icons';
import { ShortcutSheet } from '../ui/ShortcutSheet/ShortcutSheet';
import { useTheme, type Theme } from '../ui/theme/theme';
import { useToast } from '../ui/Toast/ToastProvider';

const themes: Array<[Theme, string]> = [
  ['light', 'Light'],
  ['dark', 'Dark'],
  ['system', 'System'],
];

// A stand-in for the settings dialog: appearance, the shortcut sheet, the update check and the tour replay.
export function SettingsDialog({ onClose, onReplayTour }: { onClose: () => void; onReplayTour: () => void }) {
  const [theme, setTheme] = useTheme();
  const { toast } = useToast();
  const [checking, setChecking] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);

  useEffect(() => {
    if (sheetOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose, sheetOpen]);

  const check = async () => {
    setChecking(true);
    try {
      await checkForUpdatesNow(toast);
    } finally {
      setChecking(false);
    }
  };

  return (
    <div
      className="scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal" role="dialog" aria-modal="true" aria-label="Settings">
        <div className="modal-head hotkeys-head">
          <h2>Settings</h2>
          <button type="button" className="btn btn-ghost btn-icon is-muted" aria-label="Close" onClick={onClose}>
            <X />
          </button>
        </div>
        <div className="modal-body settings-body">
          <div className="seg s-seg" role="tablist" aria-label="Appearance">
            {themes.map(([value, label]) => (
              <button key={value} type="button" role="tab" aria-selected={theme === value} onClick={() => setTheme(value)}>
                {label}
              </button>
            ))}
          </div>
          <button type="button" className="btn btn-secondary" onClick={() => setSheetOpen(true)}>
            <Keyboard />
            Keyboard shortcuts
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => void check()} disabled={checking}>
            {checking ? <span className="spinner" /> : <Zap />}
            Check for updates
          </button>
          <button type="button" className="btn btn-ghost" onClick={onReplayTour}>
            <Play />
            Show the tour again
          </button>
        </div>
        <div className="modal-foot">
          <button type="button" className="btn btn-primary" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
      {sheetOpen ? <ShortcutSheet onClose={() => setSheetOpen(false)} /> : null}
    </div>
  );
}
