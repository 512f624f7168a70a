import { useEffect, useRef } from 'react';
import { Modal } from '../Modal/Modal';
import { useModalLayer } from '../Modal/modalLayers';
import { shortcutGroups } from './shortcutGroups';
import './ShortcutSheet.css';

export function ShortcutSheet({ onClose }: { onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  const isTopmost = useModalLayer(dialog);
  useEffect(() => {
    // Capture phase on the window, and stopped there: Escape must not also close a dialog underneath, and the
    // "?" that closes the sheet must not reach the key map that would open it again.
    const onKey = (e: KeyboardEvent) => {
      if ((e.key !== 'Escape' && e.key !== '?') || !isTopmost()) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [isTopmost, onClose]);

  return (
    <Modal
      label="Keyboard shortcuts"
      className="hotkeys"
      onClose={onClose}
      dialogRef={dialog}
      head={
        <div>
          <h2>Keyboard shortcuts</h2>
          <p className="modal-sub">One hand on the keys, mouse optional.</p>
        </div>
      }
    >
      <div className="hotkeys-grid">
        {shortcutGroups.map((group) => (
          <section key={group.title} className="hotkeys-group">
            <h3 className="hotkeys-title">{group.title}</h3>
            <ul className="hotkeys-list">
              {group.rows.map((row, i) => (
                <li key={i} className="hotkeys-row">
                  <span className="hotkeys-keys">
                    {row.keys.map((k) => (
                      <kbd key={k} className="kbd">
                        {k}
                      </kbd>
                    ))}
                  </span>
                  <span className="muted">{row.description}</span>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </div>
    </Modal>
  );
}
