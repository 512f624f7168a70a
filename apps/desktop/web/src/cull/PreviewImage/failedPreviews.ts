import { useCallback, useSyncExternalStore } from 'react';

// The preview addresses whose picture failed to load, shared by every view that shows previews: the viewer, the
// filmstrip, the pane's grid, compare, the duplicate pop-up and the wayfinder. Wherever such a photo shows next,
// its notice or quiet tile is there at once instead of a wait that ends in a broken image.
//
// A failure is not final: the native side keeps none, and a file that was still being copied, or a decode that
// ran short of memory, gives its picture when asked again. So a failed preview is asked for again, off screen,
// each time it is shown anew (a visit of its photo, a tile coming into view), once each time and never on its own
// in a loop; when the picture comes, every view that shows the address swaps the notice for it.

let failed: ReadonlySet<string> = new Set();
// Held until settled: an image that nothing references may be collected, and its load given up, midway.
const asking = new Map<string, HTMLImageElement>();
const listeners = new Set<() => void>();

function replace(next: ReadonlySet<string>) {
  failed = next;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Remembers that the picture at `url` failed to load. */
export function noteFailedPreview(url: string): void {
  if (!failed.has(url)) replace(new Set(failed).add(url));
}

export function isPreviewFailed(url: string): boolean {
  return failed.has(url);
}

/**
 * Asks once more for a preview that failed, unless it is already being asked for; does nothing for one that has
 * not failed. When the picture loads, the address is forgotten and the views that show it take the picture.
 */
export function askForPreviewAgain(url: string): void {
  if (!failed.has(url) || asking.has(url)) return;
  const image = new Image();
  asking.set(url, image);
  const settle = (loaded: boolean) => {
    if (asking.get(url) !== image) return;
    asking.delete(url);
    if (!loaded) return;
    const next = new Set(failed);
    next.delete(url);
    replace(next);
  };
  image.onload = () => settle(true);
  image.onerror = () => settle(false);
  image.src = url;
}

/** Whether the picture at `url` is known to have failed; false for null. Re-renders when that changes. */
export function usePreviewFailed(url: string | null): boolean {
  const snapshot = useCallback(() => url !== null && failed.has(url), [url]);
  return useSyncExternalStore(subscribe, snapshot);
}

/** Forgets every failure and every ask under way: the tests start each case from nothing. */
export function forgetFailedPreviews(): void {
  asking.clear();
  replace(new Set());
}
