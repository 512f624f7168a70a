import { useRef, type CSSProperties } from 'react';
import { focusRegion, focusReturn } from '../../ui/focus/focusKeeper';
import { useFocusFollowsCurrent } from '../../ui/focus/followCurrent';
import { Check, Layers, X, Zap } from '../../ui/icons/icons';
import { PreviewImage } from '../PreviewImage/PreviewImage';
import { verdictOf, type Verdicts } from '../state/cullState';
import type { GroupFrame } from './Viewer';
import './CompareView.css';

export interface CompareViewProps {
  frames: readonly GroupFrame[];
  cursor: number;
  verdicts: Verdicts;
  onPick: (index: number) => void;
  onOpen: (index: number) => void;
  /** Called with the id of the sharpest frame. */
  onResolve: (keepId: string) => void;
  onExit: () => void;
}

export interface BurstRanking {
  /** The highest quality among the frames, never below 0. */
  max: number;
  /** Whether a pass has measured the frames, so that sharpness can be compared at all. */
  ranked: boolean;
  /** The first frame with the highest quality, while ranked. */
  sharpest: GroupFrame | null;
}

export function rankBurst(frames: readonly GroupFrame[]): BurstRanking {
  let max = 0;
  let sharpest: GroupFrame | null = null;
  for (const frame of frames) {
    if (frame.photo.quality > max) {
      max = frame.photo.quality;
      sharpest = frame;
    }
  }
  return { max, ranked: max > 0, sharpest };
}

export function CompareView({ frames, cursor, verdicts, onPick, onOpen, onResolve, onExit }: CompareViewProps) {
  const { max, ranked, sharpest } = rankBurst(frames);
  const n = frames.length;
  const grid = useRef<HTMLDivElement>(null);
  useFocusFollowsCurrent(grid, frames.find((frame) => frame.index === cursor)?.photo.id ?? null);

  return (
    // It stands where the photo stood and holds the focus itself as it opens; left, it gives the focus back to the
    // control that opened it.
    <div className="compare" role="region" aria-label={`Burst of ${n}`} tabIndex={-1} {...focusRegion('main')} {...focusReturn}>
      <div className="compare-head">
        <div className="compare-title">
          <Layers />
          {`Burst of ${n}`}
        </div>
        <div className="compare-hint">
          <kbd className="kbd">←</kbd>
          <kbd className="kbd">→</kbd>
          {' move, '}
          <kbd className="kbd">1</kbd>
          <kbd className="kbd">2</kbd>
          {' judge, '}
          <kbd className="kbd">Esc</kbd>
          {' back'}
        </div>
        <div className="compare-actions">
          <span
            className="tip-host"
            data-tip={ranked ? 'Keep the sharpest frame and reject the others. One undo reverts it.' : 'Run Suggest throwaways first to rank sharpness'}
            data-kbd="K"
          >
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              disabled={!sharpest}
              onClick={() => sharpest && onResolve(sharpest.photo.id)}
            >
              <Zap />
              Keep the sharpest
            </button>
          </span>
          <button
            type="button"
            className="btn btn-ghost btn-icon btn-sm is-muted"
            data-tip="Back to the single frame"
            data-kbd="Esc"
            aria-label="Back to the single frame"
            onClick={onExit}
          >
            <X />
          </button>
        </div>
      </div>
      <div ref={grid} className="compare-grid" role="listbox" aria-label="Frames in this burst" style={{ '--n': Math.min(n, 4) } as CSSProperties}>
        {frames.map((frame) => {
          const { photo, index } = frame;
          const verdict = verdictOf(verdicts, photo.id);
          const isSharpest = frame === sharpest;
          const name = `${photo.name}${verdict ? `, ${verdict}` : ''}${isSharpest ? ', sharpest' : ''}`;
          return (
            <button
              key={photo.id}
              type="button"
              role="option"
              aria-selected={index === cursor}
              aria-label={name}
              tabIndex={-1}
              className={`compare-cell${index === cursor ? ' is-current' : ''}${verdict ? ` ${verdict}` : ''}`}
              onClick={() => onPick(index)}
              onDoubleClick={() => onOpen(index)}
            >
              <span className="compare-frame" style={{ aspectRatio: String(photo.aspect) }}>
                <PreviewImage src={photo.displayUrl} />
                {verdict ? <span className={`vmark ${verdict}`}>{verdict === 'keep' ? <Check /> : <X />}</span> : null}
              </span>
              <span className="compare-meta">
                <span className="compare-name">{photo.name}</span>
                {!ranked ? null : isSharpest ? (
                  <span className="compare-sharp is-top">
                    <Zap />
                    Sharpest
                  </span>
                ) : (
                  <span className="compare-sharp">{`${Math.round((photo.quality / max) * 100)}% sharp`}</span>
                )}
              </span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
