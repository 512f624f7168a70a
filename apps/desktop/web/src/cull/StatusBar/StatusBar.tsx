import type { CullPhoto } from '../../bridge/source';
import { focusAfterPress, focusPlace } from '../../ui/focus/focusKeeper';
import { Trash, Undo, ZoomIn, ZoomOut } from '../../ui/icons/icons';
import { reviewedCount, reviewedPercent } from '../reviewed';
import type { CullCounts } from '../state/cullState';
import './StatusBar.css';

export interface StatusBarProps {
  photo: CullPhoto | null;
  /** 1-based place of the focused photo among the visible ones; 0 when none is visible. */
  position: number;
  visibleTotal: number;
  counts: CullCounts;
  zoom: boolean;
  onUndo: () => void;
  canUndo: boolean;
  onToggleZoom: () => void;
  onRemoveRejected: () => void;
}

export function StatusBar({ photo, position, visibleTotal, counts, zoom, onUndo, canUndo, onToggleZoom, onRemoveRejected }: StatusBarProps) {
  const percent = reviewedPercent(counts);
  const zoomLabel = zoom ? 'Fit to window' : 'Peek at 100%';
  return (
    <footer className="statusbar">
      <div className="sb-left">
        <span className="sb-name" data-selectable="">
          {photo?.name ?? ''}
        </span>
        {photo?.camera ? <span className="sb-camera">{photo.camera}</span> : null}
      </div>
      <div className="sb-center num">
        {position} <span className="faint">/</span> {visibleTotal}
      </div>
      <div className="sb-right">
        {/* Disabled buttons take no pointer, so the wrapper carries the tooltip. */}
        <span className="tip-host" data-tip="Undo last verdict" data-kbd="U">
          <button type="button" className="btn btn-ghost btn-icon btn-sm is-muted" aria-label="Undo" disabled={!canUndo} onClick={onUndo}>
            <Undo />
          </button>
        </span>
        <span
          className="tip-host"
          data-tip={counts.reject > 0 ? `Take the ${counts.reject} rejected out of the session (undoable)` : 'No rejects to remove yet'}
        >
          <button
            type="button"
            className="btn btn-ghost btn-icon btn-sm is-muted"
            aria-label="Remove rejected"
            disabled={counts.reject === 0}
            // Pressed, it has nothing left to remove: the zoom button beside it goes on from there.
            {...focusAfterPress('zoom')}
            onClick={onRemoveRejected}
          >
            <Trash />
          </button>
        </span>
        <button type="button" className="btn btn-ghost btn-icon btn-sm is-muted" data-tip={zoomLabel} data-kbd="Z" aria-label={zoomLabel} {...focusPlace('zoom')} onClick={onToggleZoom}>
          {zoom ? <ZoomOut /> : <ZoomIn />}
        </button>
        <div className="sb-progress" data-tip={`${reviewedCount(counts)} of ${counts.total} reviewed`}>
          <span className="sb-bar">
            <span className="sb-fill" style={{ transform: `scaleX(${percent / 100})` }} />
          </span>
          <span className="sb-percent num">{`${percent}% reviewed`}</span>
        </div>
      </div>
    </footer>
  );
}
