import type { CullPhoto } from '../../bridge/source';
import { isPreviewFailed } from '../PreviewImage/failedPreviews';

// Warming previews before they are shown: off-screen images that load and decode in the background, so that the
// viewer's own image of the same URL is complete, and already decoded, the moment it is created.

/** The longest a folder's first screen waits for its first frames. */
export const firstFramesWaitMs = 6000;
/** Thumbnails that must be in before a folder's first screen shows: about one filmstrip. */
export const firstThumbCount = 24;
/** Display previews warmed as soon as a folder opens, after the first one: photos 2 to 4. */
export const warmAfterOpen = 3;

export type ImageLoader = (url: string) => Promise<void>;

/** Display previews warmed around the cursor that stay referenced: the neighbours of now and a few just passed. */
export const heldPreviews = 6;

// Held until settled: an image that nothing references may be collected, and its load given up, midway.
const inFlight = new Set<HTMLImageElement>();

/** Loads and decodes one image off screen; settles either way, never rejects. */
export const decodeImage: ImageLoader = (url) => {
  const image = new Image();
  image.decoding = 'async';
  inFlight.add(image);
  image.src = url;
  return image
    .decode()
    .catch(() => undefined)
    .finally(() => inFlight.delete(image));
};

// Oldest first. The engine drops images that no element references whenever it trims its memory, which it does
// often on a large folder: a warmed neighbour it dropped would load and decode again when shown.
const held: { url: string; image: HTMLImageElement; done: Promise<void> }[] = [];

/** Like `decodeImage`, and keeps the image referenced until `heldPreviews` newer ones have been asked for. */
export const decodeAndHold: ImageLoader = (url) => {
  const at = held.findIndex((entry) => entry.url === url);
  if (at >= 0) {
    const [entry] = held.splice(at, 1);
    held.push(entry);
    return entry.done;
  }
  const image = new Image();
  image.decoding = 'async';
  image.src = url;
  const done = image.decode().catch(() => undefined);
  held.push({ url, image, done });
  // The element would keep its picture, decoded, until the script engine collects it, which on a large folder can
  // be many photos later: without a source it lets go of it now.
  if (held.length > heldPreviews) held.shift()?.image.removeAttribute('src');
  return done;
};

/**
 * Waits until the first photo's display preview and the first thumbnails are loaded, or until `waitMs` passed,
 * whichever comes first. Failed images count as finished: a broken preview must not hold up the folder.
 */
export async function preloadFirstFrames(photos: readonly CullPhoto[], load: ImageLoader = decodeImage, waitMs = firstFramesWaitMs): Promise<void> {
  if (photos.length === 0) return;
  const urls = new Set([photos[0].displayUrl, ...photos.slice(0, firstThumbCount).map((p) => p.thumbUrl)]);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cap = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, waitMs);
  });
  try {
    await Promise.race([Promise.all([...urls].map((url) => load(url).catch(() => undefined))), cap]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Starts loading the display previews of the given photos without waiting. Unreadable photos have none, and a
 * preview that failed is asked for again only when its photo is shown, not each time the cursor passes near it.
 */
export function warmDisplayPreviews(photos: readonly (CullPhoto | undefined)[], load: ImageLoader = decodeImage): void {
  for (const photo of photos) {
    if (photo && photo.error === null && !isPreviewFailed(photo.displayUrl)) void load(photo.displayUrl).catch(() => undefined);
  }
}
