import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type MouseEvent } from 'react';
import type { CullPhoto } from '../../bridge/source';
import { focusPlace, focusRegion } from '../../ui/focus/focusKeeper';
import { Alert, Check, Image, Layers, X, ZoomIn } from '../../ui/icons/icons';
import { useKeepClearOfToasts } from '../../ui/Toast/keepClear';
import { flagInfo } from '../flags';
import { askForPreviewAgain, noteFailedPreview, usePreviewFailed } from '../PreviewImage/failedPreviews';
import { PreviewImage } from '../PreviewImage/PreviewImage';
import type { Verdict } from '../state/cullState';
import {
  badgesPlace,
  centrePan,
  imageBox,
  panPoint,
  verdictFloatCentre,
  wayfinderRect,
  wayfinderSize,
  zoomOrigin,
  type Pan,
  type Rect,
  type Size,
} from './wayfinder';
import './Viewer.css';

/** A frame of the focused photo's group, with its index in the photo list. */
export interface GroupFrame {
  photo: CullPhoto;
  index: number;
}

export interface ViewerAction {
  label: string;
  onClick: () => void;
}

export interface ViewerProps {
  photo: CullPhoto | null;
  verdict: Verdict | null;
  zoom: boolean;
  onToggleZoom: () => void;
  emptyMessage?: string;
  emptyAction?: ViewerAction;
  zoomFactor?: 2 | 3;
  /** Up to 4 other frames of the focused photo's group. */
  groupFrames?: readonly GroupFrame[];
  /** Frames in the group, the focused one included. */
  groupCount?: number;
  onJump: (index: number) => void;
  onVerdict: (verdict: Verdict | null) => void;
  showVerdictButtons: boolean;
  onDismissVerdictButtons: () => void;
  onCompare: () => void;
}

const maxPopFrames = 4;
/** Why a photo shows no picture when the scan found nothing wrong but its preview could not be made. */
export const noPreviewReason = 'No preview could be made from this file.';
const noSize: Size = Object.freeze({ width: 0, height: 0 });
/** The viewer holds the focus itself when a control on the photo goes (the photo changed, the buttons retired). */
const viewerRegion = { tabIndex: -1, role: 'region', 'aria-label': 'Photo', ...focusRegion('main') };

// React 18 does not know the camel-case property yet and would warn; the attribute itself is what counts.
const highPriority = { fetchpriority: 'high' } as Record<string, string>;

const sameRect = (a: Rect | null, b: Rect | null) =>
  a === b || (a !== null && b !== null && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height);

/**
 * An image element is keyed by its photo and URL, so a newly focused photo gets a fresh element: the previous
 * photo's picture can never linger in it, and a load event always belongs to the photo it is for.
 */
const imageKey = (photo: CullPhoto) => `${photo.id}\n${photo.displayUrl}`;

export function Viewer({
  photo,
  verdict,
  zoom,
  onToggleZoom,
  emptyMessage,
  emptyAction,
  zoomFactor = 2,
  groupFrames = [],
  groupCount = 0,
  onJump,
  onVerdict,
  showVerdictButtons,
  onDismissVerdictButtons,
  onCompare,
}: ViewerProps) {
  const viewerRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const imageRef = useRef<HTMLImageElement>(null);
  const badgesRef = useRef<HTMLDivElement>(null);
  // The key last taken as loaded, so that an image seen complete before paint is not counted again by its event.
  const loadedRef = useRef<string | null>(null);

  const [pan, setPan] = useState<Pan>(centrePan);
  const [loadedAny, setLoadedAny] = useState(false);
  const [lastLoaded, setLastLoaded] = useState<string | null>(null);
  const [loadCount, setLoadCount] = useState(0);
  const [natural, setNatural] = useState<Size>(noSize);
  const [stageSize, setStageSize] = useState<Size>(noSize);
  const [box, setBox] = useState<Rect | null>(null);
  const [wayfinder, setWayfinder] = useState<Rect | null>(null);

  // The badges follow the picture's top left edge, into the toasts' corner when the frame is narrow.
  useKeepClearOfToasts(badgesRef);

  const key = photo ? imageKey(photo) : null;
  const hasStage = photo !== null;
  const current = key !== null && key === lastLoaded;
  const displayUrl = photo?.displayUrl ?? null;
  const thumbUrl = photo?.thumbUrl ?? null;
  // A file that scanned cleanly can still hold no picture (a text file named .jpg, a copy cut short): its display
  // preview fails, and it shows the notice of an unreadable file rather than an empty frame. The failure is
  // remembered, so coming back to the photo shows the notice at once.
  const noPreview = usePreviewFailed(displayUrl);
  const thumbFailed = usePreviewFailed(thumbUrl);
  const unreadable = photo !== null && (photo.error !== null || noPreview);

  // Each visit of a photo whose preview failed asks for it again, once: the file may have been completed since.
  // The picture replaces the notice when it comes; until then the notice stands. A photo the scan found unreadable
  // shows no picture whatever its previews do.
  const scanned = photo !== null && photo.error === null;
  useEffect(() => {
    if (!scanned || !displayUrl || !thumbUrl) return;
    askForPreviewAgain(displayUrl);
    askForPreviewAgain(thumbUrl);
  }, [scanned, displayUrl, thumbUrl]);

  const onDisplayLoad = useCallback((loadedKey: string, image: HTMLImageElement) => {
    if (loadedRef.current === loadedKey) return;
    loadedRef.current = loadedKey;
    setLoadedAny(true);
    setLastLoaded(loadedKey);
    setLoadCount((n) => n + 1);
    setNatural({ width: image.naturalWidth, height: image.naturalHeight });
  }, []);

  // A prefetched picture is complete as soon as its element exists; taking it before paint shows it in the
  // same frame instead of after a round through the thumbnail.
  useLayoutEffect(() => {
    const image = imageRef.current;
    if (key && image && image.complete && image.naturalWidth > 0) onDisplayLoad(key, image);
  }, [key, onDisplayLoad]);

  // A display image that leaves (another photo, or the viewer itself) would keep its picture, decoded, until the
  // script engine collects the element; without a source it lets go of it at once. Only one that has left the
  // page: a clean-up without a change (development's strict mode runs one) finds the image still on show. When a
  // picture that failed comes after all, the image that replaces the notice is a new element to hold.
  useEffect(() => {
    const image = imageRef.current;
    return () => {
      if (image && !image.isConnected) image.removeAttribute('src');
    };
  }, [key, unreadable]);

  // The image box places the badges and the verdict buttons; measured before paint so they never jump.
  useLayoutEffect(() => {
    const viewer = viewerRef.current;
    const image = imageRef.current;
    if (zoom || !viewer || !image) {
      setBox(null);
      return;
    }
    const measure = () => {
      const next = imageBox(viewer.getBoundingClientRect(), image.getBoundingClientRect());
      if (next) setBox((prev) => (sameRect(prev, next) ? prev : next));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(viewer);
    observer.observe(image);
    return () => observer.disconnect();
  }, [key, zoom, loadCount, unreadable]);

  useLayoutEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const measure = () =>
      setStageSize((prev) =>
        prev.width === stage.clientWidth && prev.height === stage.clientHeight ? prev : { width: stage.clientWidth, height: stage.clientHeight },
      );
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(stage);
    return () => observer.disconnect();
  }, [hasStage]);

  const origin = zoom ? zoomOrigin(pan, stageSize, natural, zoomFactor) : null;

  useLayoutEffect(() => {
    const stage = stageRef.current;
    const image = imageRef.current;
    const next = zoom && stage && image ? wayfinderRect(stage.getBoundingClientRect(), image.getBoundingClientRect()) : null;
    setWayfinder((prev) => (sameRect(prev, next) ? prev : next));
  }, [zoom, pan, zoomFactor, key, loadCount, origin?.x, origin?.y]);

  const onStageMove = (e: MouseEvent<HTMLDivElement>) => {
    if (!zoom) return;
    const next = panPoint(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect());
    setPan((prev) => (prev.x === next.x && prev.y === next.y ? prev : next));
  };

  if (!photo) {
    return (
      <div className="viewer" ref={viewerRef} {...viewerRegion}>
        {emptyMessage ? (
          <div className="viewer-empty" role="status">
            <Image />
            <p>{emptyMessage}</p>
            {emptyAction ? (
              <button type="button" className="btn btn-secondary btn-sm" onClick={emptyAction.onClick}>
                {emptyAction.label}
              </button>
            ) : null}
          </div>
        ) : null}
      </div>
    );
  }

  const zoomStyle: CSSProperties | undefined = zoom
    ? {
        transform: `scale(${zoomFactor})`,
        transformOrigin: origin ? `${origin.x}px ${origin.y}px` : `${pan.x}% ${pan.y}%`,
      }
    : undefined;
  const popFrames = groupFrames.slice(0, maxPopFrames);
  const flag = photo.flag ? flagInfo[photo.flag] : null;
  const withPop = photo.flag === 'duplicate' && popFrames.length > 0;
  const floatCentre = box ? verdictFloatCentre(box) : null;
  // The frame's fractions are of the picture itself, so the map takes the loaded picture's shape; the declared
  // aspect can be off for a file whose size the scan could not read.
  const shownAspect = current && natural.width > 0 && natural.height > 0 ? natural.width / natural.height : photo.aspect;

  const flagBadge = flag ? (
    <span className={`badge flag ${photo.flag}`} data-tip={withPop ? `${flag.tip} Hover to see the matching frames.` : flag.tip}>
      <flag.Icon />
      {flag.label}
      {withPop ? <span className="badge-more">{`+${popFrames.length}`}</span> : null}
    </span>
  ) : null;

  return (
    <div className={zoom ? 'viewer zoom' : 'viewer'} ref={viewerRef} {...viewerRegion}>
      <div className="stage" ref={stageRef} onClick={onToggleZoom} onMouseMove={onStageMove}>
        {unreadable ? (
          <div className="unreadable">
            <Alert />
            <strong>Couldn’t read this file</strong>
            <span className="unreadable-detail">{photo.error ?? noPreviewReason}</span>
          </div>
        ) : (
          <>
            {loadedAny ? null : <div className="stage-placeholder" style={{ '--aspect': photo.aspect } as CSSProperties} />}
            {zoom || thumbFailed ? null : (
              <img
                key={`low\n${key}`}
                className={current ? 'main-low' : 'main-low is-on'}
                style={{ '--aspect': photo.aspect } as CSSProperties}
                src={photo.thumbUrl}
                alt=""
                aria-hidden="true"
                decoding="async"
                draggable={false}
                // Without its thumbnail the stage stays empty until the display image comes or fails.
                onError={() => noteFailedPreview(photo.thumbUrl)}
              />
            )}
            <img
              key={key}
              ref={imageRef}
              className={`main${loadedAny ? ' is-ready' : ''}${current ? ' is-current' : ' is-loading'}`}
              style={zoomStyle}
              src={photo.displayUrl}
              alt={photo.name}
              decoding="async"
              draggable={false}
              {...highPriority}
              onLoad={(e) => onDisplayLoad(imageKey(photo), e.currentTarget)}
              onError={() => noteFailedPreview(photo.displayUrl)}
            />
          </>
        )}
      </div>

      <div ref={badgesRef} className="badges" aria-live="polite" style={box ? badgesPlace(box) : undefined}>
        {verdict ? (
          <span className={`verdict-chip ${verdict}`}>
            {verdict === 'keep' ? <Check /> : <X />}
            {verdict}
          </span>
        ) : null}
        {withPop ? (
          <span className="badge-wrap">
            {flagBadge}
            <span className="badge-pop">
              {popFrames.map((frame) => (
                <button
                  key={frame.photo.id}
                  type="button"
                  className="pop-thumb"
                  style={{ aspectRatio: String(frame.photo.aspect) }}
                  data-tip={`${frame.photo.name} - click to view`}
                  aria-label={`View ${frame.photo.name}`}
                  onClick={() => onJump(frame.index)}
                >
                  <PreviewImage src={frame.photo.thumbUrl} />
                </button>
              ))}
            </span>
          </span>
        ) : (
          flagBadge
        )}
        {photo.group !== null && groupCount > 1 ? (
          <button type="button" className="badge group" data-tip="Compare the frames of this burst side by side" data-kbd="C" {...focusPlace('burst')} onClick={onCompare}>
            <Layers />
            {`Burst ${groupCount}`}
          </button>
        ) : null}
      </div>

      {!zoom && showVerdictButtons && !unreadable ? (
        <div
          className={floatCentre ? 'verdict-float is-placed' : 'verdict-float'}
          style={floatCentre ? { left: floatCentre.left, top: floatCentre.top } : undefined}
        >
          <button
            type="button"
            className={verdict === 'reject' ? 'vf-btn reject is-on' : 'vf-btn reject'}
            aria-pressed={verdict === 'reject'}
            onClick={() => onVerdict(verdict === 'reject' ? null : 'reject')}
          >
            <X />
            Reject
            <kbd className="kbd" aria-hidden="true">
              1
            </kbd>
          </button>
          <button
            type="button"
            className={verdict === 'keep' ? 'vf-btn keep is-on' : 'vf-btn keep'}
            aria-pressed={verdict === 'keep'}
            onClick={() => onVerdict(verdict === 'keep' ? null : 'keep')}
          >
            <Check />
            Keep
            <kbd className="kbd" aria-hidden="true">
              2
            </kbd>
          </button>
          <button
            type="button"
            className="vf-dismiss"
            data-tip="Hide these buttons; 1 and 2 keep working (Settings brings them back)"
            aria-label="Hide the verdict buttons"
            onClick={onDismissVerdictButtons}
          >
            <X />
          </button>
        </div>
      ) : null}

      {zoom ? (
        <div className="zoom-pill">
          <ZoomIn />
          {' 100%, move to pan. '}
          <kbd className="kbd">Z</kbd>
          {' or click to fit'}
        </div>
      ) : null}

      {zoom && wayfinder && !unreadable ? (
        <div className="wayfinder" aria-hidden="true" style={wayfinderSize(shownAspect)}>
          <PreviewImage src={photo.thumbUrl} />
          <div
            className="wf-view"
            style={{
              left: `${wayfinder.left * 100}%`,
              top: `${wayfinder.top * 100}%`,
              width: `${wayfinder.width * 100}%`,
              height: `${wayfinder.height * 100}%`,
            }}
          />
        </div>
      ) : null}
    </div>
  );
}
