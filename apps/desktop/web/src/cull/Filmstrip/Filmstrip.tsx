import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CullPhoto } from '../../bridge/source';
import { Check, Layers, X } from '../../ui/icons/icons';
import { flagInfo } from '../flags';
import { verdictOf, type Verdict, type Verdicts } from '../state/cullState';
import { burstRuns } from './burstRuns';
import './Filmstrip.css';

export interface FilmstripProps {
  photos: readonly CullPhoto[];
  /** Indices of the photos that pass the filter, ascending. */
  visible: readonly number[];
  cursor: number;
  verdicts: Verdicts;
  onPick: (index: number) => void;
}

/** How far from an end the strip must be scrolled before that end fades. */
const fadeSlack = 2;

interface ThumbProps {
  photo: CullPhoto;
  index: number;
  current: boolean;
  verdict: Verdict | null;
  onPick: (index: number) => void;
}

// A folder can hold thousands of photos and the strip renders every visible one, so a thumbnail only
// re-renders when its own props change: the strip hands each one a callback that never changes.
const Thumb = memo(function Thumb({ photo, index, current, verdict, onPick }: ThumbProps) {
  const [settled, setSettled] = useState(false);
  const flag = photo.flag ? flagInfo[photo.flag] : null;
  const FlagIcon = flag?.Icon;
  return (
    <button
      type="button"
      role="option"
      aria-selected={current}
      aria-label={verdict ? `${photo.name}, ${verdict}` : photo.name}
      tabIndex={-1}
      className={`thumb${current ? ' current' : ''}${verdict ? ` ${verdict}` : ''}${settled ? ' is-loaded' : ''}`}
      style={{ aspectRatio: String(photo.aspect) }}
      data-tip={flag ? `${photo.name} (${flag.label})` : photo.name}
      onClick={() => onPick(index)}
    >
      <img
        src={photo.thumbUrl}
        alt=""
        loading="lazy"
        decoding="async"
        draggable={false}
        onLoad={() => setSettled(true)}
        // A thumbnail that cannot be had stops shimmering rather than promising a picture forever.
        onError={() => setSettled(true)}
      />
      {verdict ? <span className={`vmark ${verdict}`}>{verdict === 'keep' ? <Check /> : <X />}</span> : null}
      {FlagIcon ? (
        <span className={`fdot ${photo.flag}`}>
          <FlagIcon />
        </span>
      ) : null}
    </button>
  );
});

export function Filmstrip({ photos, visible, cursor, verdicts, onPick }: FilmstripProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const stripRef = useRef<HTMLDivElement>(null);
  const runs = useMemo(() => burstRuns(photos, visible), [photos, visible]);

  const pickRef = useRef(onPick);
  useLayoutEffect(() => {
    pickRef.current = onPick;
  });
  const pick = useCallback((index: number) => pickRef.current(index), []);

  // Written straight to the wrapper: scrolling must not re-render thousands of thumbnails.
  const updateFades = useCallback(() => {
    const wrap = wrapRef.current;
    const strip = stripRef.current;
    if (!wrap || !strip) return;
    const left = strip.scrollLeft > fadeSlack ? '1' : '0';
    const right = strip.scrollWidth - strip.clientWidth - strip.scrollLeft > fadeSlack ? '1' : '0';
    if (wrap.dataset.fadeL !== left) wrap.dataset.fadeL = left;
    if (wrap.dataset.fadeR !== right) wrap.dataset.fadeR = right;
  }, []);

  useLayoutEffect(updateFades, [runs, updateFades]);

  useEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    // The page would otherwise scroll vertically under a mouse wheel that cannot scroll the strip at all.
    const onWheel = (e: WheelEvent) => {
      if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      strip.scrollLeft += e.deltaY;
      e.preventDefault();
    };
    strip.addEventListener('scroll', updateFades, { passive: true });
    strip.addEventListener('wheel', onWheel, { passive: false });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(updateFades);
    observer?.observe(strip);
    return () => {
      strip.removeEventListener('scroll', updateFades);
      strip.removeEventListener('wheel', onWheel);
      observer?.disconnect();
    };
  }, [updateFades]);

  // Centred at once on every cursor move; only the strip scrolls, never the page around it.
  const currentId = photos[cursor]?.id;
  useLayoutEffect(() => {
    const strip = stripRef.current;
    const thumb = strip?.querySelector<HTMLElement>('.thumb.current');
    if (!strip || !thumb) return;
    const stripBox = strip.getBoundingClientRect();
    const thumbBox = thumb.getBoundingClientRect();
    strip.scrollLeft += thumbBox.left + thumbBox.width / 2 - (stripBox.left + stripBox.width / 2);
    updateFades();
  }, [cursor, currentId, updateFades]);

  const thumb = (index: number) => {
    const photo = photos[index];
    return <Thumb key={`${photo.id}\n${photo.thumbUrl}`} photo={photo} index={index} current={index === cursor} verdict={verdictOf(verdicts, photo.id)} onPick={pick} />;
  };

  return (
    <div className="strip-wrap" ref={wrapRef}>
      <div className="strip" ref={stripRef} role="listbox" aria-label="Filmstrip">
        {runs.length === 0 ? (
          <p className="strip-empty">Nothing matches this filter.</p>
        ) : (
          runs.map((run) =>
            run.kind === 'single' ? (
              thumb(run.index)
            ) : (
              <div
                key={`burst\n${photos[run.indices[0]].id}`}
                className="burst"
                role="group"
                aria-label={`Burst ${run.group}`}
                data-tip={`Burst ${run.group}: ${run.indices.length} frames`}
              >
                <span className="burst-label" aria-hidden="true">
                  <Layers />
                  {run.indices.length}
                </span>
                {run.indices.map(thumb)}
              </div>
            ),
          )
        )}
      </div>
      <div className="strip-fade l" />
      <div className="strip-fade r" />
    </div>
  );
}
