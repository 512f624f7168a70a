import type { ReactNode } from 'react';
import { X } from '../icons/icons';

// The frame every dialog shares: a scrim that closes on a press outside the dialog, the dialog itself with its
// accessible name, and a head row of the given content with a close button. Keys stay with each dialog, since
// they differ (the shortcut sheet also closes on "?").
export function Modal({
  label,
  className,
  head,
  onClose,
  children,
}: {
  label: string;
  className?: string;
  head: ReactNode;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <div
      className="scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className={className ? `modal ${className}` : 'modal'} role="dialog" aria-modal="true" aria-label={label}>
        <div className="modal-head hotkeys-head">
          {head}
          <button type="button" className="btn btn-ghost btn-icon is-muted" aria-label="Close" onClick={onClose}>
            <X />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
