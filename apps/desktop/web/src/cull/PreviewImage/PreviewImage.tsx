import { useState } from 'react';
import { Alert } from '../../ui/icons/icons';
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
  // The address that failed, so that a new address (the folder opened again) is tried afresh.
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === src) {
    return (
      <span className="preview-failed" aria-hidden="true">
        <Alert />
      </span>
    );
  }
  return (
    <img
      src={src}
      alt=""
      loading={lazy ? 'lazy' : undefined}
      decoding="async"
      draggable={false}
      onLoad={onSettle}
      onError={() => {
        setFailed(src);
        onSettle?.();
      }}
    />
  );
}
