import { useEffect } from 'react';
import type { CullPhoto, DataSource } from '../../bridge/source';
import { decodeAndHold, warmDisplayPreviews, type ImageLoader } from './preload';

// Keeping the next photos ready while the user moves: the native prefetcher is re-aimed at every cursor move,
// and once the cursor settles the display previews of the photos around it start loading in the page.

/** How long the cursor must rest before its neighbours load; key repeat moves faster than this. */
export const neighbourDelayMs = 60;

/** The session index of a photo: the number its id carries. Null for an id that carries none. */
export function sessionIndex(id: string): number | null {
  const n = Number(id);
  return id !== '' && Number.isSafeInteger(n) && n >= 0 ? n : null;
}

export function usePreviewFocus(source: DataSource, photos: readonly CullPhoto[], cursor: number, load: ImageLoader = decodeAndHold): void {
  // After "Remove rejected" a photo's list position and its session index differ: only the id says which it is.
  const focusedId = photos[cursor]?.id;
  useEffect(() => {
    if (focusedId === undefined) return;
    const index = sessionIndex(focusedId);
    if (index !== null) source.focus?.(index);
  }, [source, cursor, focusedId]);

  useEffect(() => {
    if (photos.length === 0) return;
    const timer = setTimeout(() => warmDisplayPreviews([photos[cursor + 1], photos[cursor - 1], photos[cursor + 2]], load), neighbourDelayMs);
    return () => clearTimeout(timer);
  }, [photos, cursor, load]);
}
