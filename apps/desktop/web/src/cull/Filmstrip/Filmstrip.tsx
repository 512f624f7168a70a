import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CullPhoto } from '../../bridge/source';
import { counted } from '../../bridge/text';
import { focusRegion } from '../../ui/focus/focusKeeper';
import { useFocusFollowsCurrent } from '../../ui/focus/followCurrent';
import { Check, Layers, X } from '../../ui/icons/icons';
import { flagInfo } from '../flags';
import { PreviewImage } from '../PreviewImage/PreviewImage';
import { verdictOf, type Verdict, type Verdicts } from '../state/cullState';
import { burstRuns } from './burstRuns';
import { layoutStrip, runsWithin } from './stripLayout';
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
/** Runs are drawn this far beyond either edge of the view, at least, so that scrolling never meets a gap. */
const minOverscan = 600;

interface ThumbProps {
  photo: CullPhoto;
  index: number;
  /** Place on the strip's track for a thumbnail of its own; a burst box lays out its own thumbnails. */
  left?: number;
  position: number;
  setSize: number;
  current: boolean;
  verdict: Verdict | null;
  onPick: (index: number) => void;
}

// A thumbnail re-renders only when its own props change: the strip hands each one a callback that never
// changes, so moving the cursor touches two of them.
const Thumb = memo(function Thumb({ photo, index, left, position, setSize, current, verdict, onPick }: ThumbProps) {
  const [settled, setSettled] = useState(false);
  const flag = photo.flag ? flagInfo[photo.flag] : null;
  const FlagIcon = flag?.Icon;
  return (
    <button
      type="button"
      role="option"
      aria-selected={current}
      aria-posinset={position}
      aria-setsize={setSize}
      aria-label={verdict ? `${photo.name}, ${verdict}` : photo.name}
      tabIndex={-1}
      className={`thumb${current ? ' current' : ''}${verdict ? ` ${verdict}` : ''}${settled ? ' is-loaded' : ''}`}
      style={{ aspectRatio: String(photo.aspect), left }}
      data-tip={flag ? `${photo.name} (${flag.label})` : photo.name}
      onClick={() => onPick(index)}
    >
      {/* A thumbnail that cannot be had stops shimmering rather than promising a picture forever. */}
      <PreviewImage src={photo.thumbUrl} lazy onSettle={() => setSettled(true)} />
      {verdict ? <span className={`vmark ${verdict}`}>{verdict === 'keep' ? <Check /> : <X />}</span> : null}
      {FlagIcon ? (
        <span className={`fdot ${photo.flag}`}>
          <FlagIcon />
        </span>
      ) : null}
    </button>
  );
});

/** The tooltip of a burst's box in the strip. */
export function burstTip(group: number, frames: number): string {
  return `Burst ${group}: ${counted(frames, 'frame')}`;
}

export function Filmstrip({ photos, visible, cursor, verdicts, onPick }: FilmstripProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const stripRef = useRef<HTMLDivElement>(null);
  const runs = useMemo(() => burstRuns(photos, visible), [photos, visible]);
  const [height, setHeight] = useState(0);
  const layout = useMemo(() => layoutStrip(runs, photos, height), [runs, photos, height]);
  // Only the runs near the scroll position are drawn: thousands of thumbnails on the page would make every
  // scroll and every loaded image cost a layout of all of them.
  const [range, setRange] = useState({ first: 0, end: 0 });
  const places = useMemo(() => new Map(visible.map((index, i) => [index, i + 1])), [visible]);

  const pickRef = useRef(onPick);
  const layoutRef = useRef(layout);
  useLayoutEffect(() => {
    pickRef.current = onPick;
    layoutRef.current = layout;
  });
  const pick = useCallback((index: number) => pickRef.current(index), []);

  // Written straight to the wrapper: scrolling must not re-render the strip.
  const updateFades = useCallback(() => {
    const wrap = wrapRef.current;
    const strip = stripRef.current;
    if (!wrap || !strip) return;
    const left = strip.scrollLeft > fadeSlack ? '1' : '0';
    const right = strip.scrollWidth - strip.clientWidth - strip.scrollLeft > fadeSlack ? '1' : '0';
    if (wrap.dataset.fadeL !== left) wrap.dataset.fadeL = left;
    if (wrap.dataset.fadeR !== right) wrap.dataset.fadeR = right;
  }, []);

  const updateRange = useCallback(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const overscan = Math.max(minOverscan, strip.clientWidth);
    const next = runsWithin(layoutRef.current.runs, strip.scrollLeft - overscan, strip.scrollLeft + strip.clientWidth + overscan);
    setRange((prev) => (prev.first === next.first && prev.end === next.end ? prev : next));
  }, []);

  useLayoutEffect(() => {
    updateRange();
    updateFades();
  }, [layout, updateRange, updateFades]);

  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const measure = () => {
      setHeight(strip.clientHeight);
      updateRange();
      updateFades();
    };
    const onScroll = () => {
      updateRange();
      updateFades();
    };
    // The page would otherwise scroll vertically under a mouse wheel that cannot scroll the strip at all.
    const onWheel = (e: WheelEvent) => {
      if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      strip.scrollLeft += e.deltaY;
      e.preventDefault();
    };
    measure();
    strip.addEventListener('scroll', onScroll, { passive: true });
    strip.addEventListener('wheel', onWheel, { passive: false });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(strip);
    return () => {
      strip.removeEventListener('scroll', onScroll);
      strip.removeEventListener('wheel', onWheel);
      observer?.disconnect();
    };
  }, [updateRange, updateFades]);

  // Centred at once on every cursor move, from the computed layout: the thumbnail may not be drawn yet. A new
  // strip height resizes every thumbnail, so it centres again then too.
  const currentId = photos[cursor]?.id;
  useLayoutEffect(() => {
    const strip = stripRef.current;
    const span = layoutRef.current.thumbs.get(cursor);
    if (!strip || !span) return;
    const centred = span.left + span.width / 2 - strip.clientWidth / 2;
    strip.scrollLeft = Math.max(0, Math.min(layoutRef.current.width - strip.clientWidth, centred));
    updateRange();
    updateFades();
  }, [cursor, currentId, height, updateRange, updateFades]);

  // A photo the filter hides has no thumbnail: the strip itself holds a focus that was on one then.
  useFocusFollowsCurrent(stripRef, places.has(cursor) ? (currentId ?? null) : null);

  const thumb = (index: number, left?: number) => {
    const photo = photos[index];
    return (
      <Thumb
        key={`${photo.id}\n${photo.thumbUrl}`}
        photo={photo}
        index={index}
        left={left}
        position={places.get(index) ?? 0}
        setSize={visible.length}
        current={index === cursor}
        verdict={verdictOf(verdicts, photo.id)}
        onPick={pick}
      />
    );
  };

  return (
    <div className="strip-wrap" ref={wrapRef}>
      {/* Holds the focus itself when a focused thumbnail goes (the filter hides its photo). */}
      <div className="strip" ref={stripRef} role="listbox" aria-label="Filmstrip" tabIndex={-1} {...focusRegion()}>
        {runs.length === 0 ? (
          <p className="strip-empty">Nothing matches this filter.</p>
        ) : (
          <div className="strip-track" style={{ width: layout.width }}>
            {runs.slice(range.first, range.end).map((run, k) => {
              const span = layout.runs[range.first + k];
              return run.kind === 'single' ? (
                thumb(run.index, span.left)
              ) : (
                <div
                  key={`burst\n${photos[run.indices[0]].id}`}
                  className="burst"
                  style={{ left: span.left }}
                  role="group"
                  aria-label={`Burst ${run.group}`}
                  data-tip={burstTip(run.group, run.indices.length)}
                >
                  <span className="burst-label" aria-hidden="true">
                    <Layers />
                    {run.indices.length}
                  </span>
                  {run.indices.map((index) => thumb(index))}
                </div>
              );
            })}
          </div>
        )}
      </div>
      <div className="strip-fade l" />
      <div className="strip-fade r" />
    </div>
  );
}
