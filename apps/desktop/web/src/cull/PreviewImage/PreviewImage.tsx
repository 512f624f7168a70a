import { useEffect, useRef, useState } from 'react';
import { Alert } from '../../ui/icons/icons';
import { useLatest } from '../workspace/useLatest';
import { askForPreviewAgain, noteFailedPreview, usePreviewFailed } from './failedPreviews';
import { watchTileView } from './tileView';
import './PreviewImage.css';

export interface PreviewImageProps {
  src: string;
  /** Loads only when near the view (the filmstrip and the pane's grid), rather than at once. */
  lazy?: boolean;
  /** Called when the picture has loaded or has failed: either way there is nothing more to wait for. */
  onSettle?: () => void;
}

/**
 * A photo's preview in a frame that the caller sizes. A file that holds no picture (a text file named .jpg, a copy
 * cut short) has no preview to serve, and the web view would draw its broken-image sign in the frame; a quiet tile
 * with the alert icon takes the picture's place instead, so the frame keeps its size and the photo its place.
 */
export function PreviewImage({ src, lazy = false, onSettle }: PreviewImageProps) {
  const failed = usePreviewFailed(src);
  // Whether the picture had already failed when this frame began to show it (a tile drawn anew): only then is it
  // asked for again at once. One that fails while shown was just asked for, and waits until the tile comes back
  // into view; so does one that failed again after its picture came.
  const [shown, setShown] = useState({ src, failed });
  if (shown.src !== src || (shown.failed && !failed)) setShown({ src, failed });
  const failedWhenShown = shown.src === src ? shown.failed : failed;

  if (failed) return <FailedTile src={src} askAtOnce={failedWhenShown} onSettle={onSettle} />;
  return (
    <img
      src={src}
      alt=""
      loading={lazy ? 'lazy' : undefined}
      decoding="async"
      draggable={false}
      onLoad={onSettle}
      onError={() => noteFailedPreview(src)}
    />
  );
}

interface FailedTileProps {
  src: string;
  /** Ask for the picture again as soon as the tile is in view, rather than only when it comes back into view. */
  askAtOnce: boolean;
  onSettle?: () => void;
}

/** The quiet tile of a preview that failed, which asks for the picture again each time it comes into view. */
function FailedTile({ src, askAtOnce, onSettle }: FailedTileProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const settle = useLatest(onSettle);

  useEffect(() => {
    settle.current?.();
  }, [settle]);

  useEffect(() => {
    const tile = ref.current;
    if (!tile) return;
    let inView = !askAtOnce;
    return watchTileView(tile, (now) => {
      if (now && !inView) askForPreviewAgain(src);
      inView = now;
    });
  }, [src, askAtOnce]);

  return (
    <span ref={ref} className="preview-failed" aria-hidden="true">
      <Alert />
    </span>
  );
}
