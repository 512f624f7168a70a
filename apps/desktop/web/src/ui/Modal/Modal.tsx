import type { ReactNode, RefObject } from 'react';
import { X } from '../icons/icons';

// The frame every dialog shares: a scrim that closes on a press outside the dialog, the dialog itself with its
// accessible name, and a head row of the given content with a close button. Keys stay with each dialog, since
// they differ (the shortcut sheet also closes on "?"); so does the dialog's layer, which `dialogRef` names.
export function Modal({
  label,
  className,
  head,
  onClose,
  dialogRef,
  children,
}: {
  label: string;
  className?: string;
  head: ReactNode;
  onClose: () => void;
  dialogRef: RefObject<HTMLDivElement>;
  children: ReactNode;
}) {
  return (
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
      <div
        ref={dialogRef}
        className={className ? `modal ${className}` : 'modal'}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
      >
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
