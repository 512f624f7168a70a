import { useEffect, useState } from 'react';
import { checkForUpdatesNow } from '../shell/updates';
import { Keyboard, Play, Zap } from '../ui/icons/icons';
import { Modal } from '../ui/Modal/Modal';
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
    <>
      <Modal label="Settings" head={<h2>Settings</h2>} onClose={onClose}>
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
      </Modal>
      {sheetOpen ? <ShortcutSheet onClose={() => setSheetOpen(false)} /> : null}
    </>
  );
}
