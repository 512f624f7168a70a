import { useCallback, useSyncExternalStore } from 'react';

// The preview addresses whose picture failed to load, shared by every view that shows previews: the viewer, the
// filmstrip, the pane's grid, compare, the duplicate pop-up and the wayfinder. Wherever such a photo shows next,
// its notice or quiet tile is there at once instead of a wait that ends in a broken image.
//
// A failure is not final: a file that was still being copied, or a decode that ran short of memory, gives its
// picture when asked again. So a failed preview is asked for again, off screen, each time it is shown anew (a visit
// of its photo, a tile coming into view), once each time and never on its own in a loop; when the picture comes,
// every view that shows the address swaps the notice for it. The native side remembers a failed decode for as long
// as the file stays as it is, so an ask for an unchanged file costs it a look at the file, not a decode.
//
// The record holds the failures of one folder. The addresses of a folder opened anew carry a generation of their
// own (their `v`), and the first of them noted or asked for lets the earlier folder's failures and asks go.
// Failures are kept in one set changed in place, and each address has listeners of its own: a failure costs the
// same however many there are, and wakes only the views that show its address.

let generation: string | null = null;
const failed = new Set<string>();
// Held until settled: an image that nothing references may be collected, and its load given up, midway.
const asking = new Map<string, HTMLImageElement>();
const listeners = new Map<string, Set<() => void>>();

function generationOf(url: string): string {
  return /[?&]v=([^&#]*)/.exec(url)?.[1] ?? '';
}

function tell(url: string) {
  const own = listeners.get(url);
  if (own) for (const listener of [...own]) listener();
}

function subscribe(url: string, listener: () => void): () => void {
  let own = listeners.get(url);
  if (!own) listeners.set(url, (own = new Set()));
  own.add(listener);
  return () => {
    own.delete(listener);
    if (own.size === 0 && listeners.get(url) === own) listeners.delete(url);
  };
}

/** Takes up the folder `url` belongs to; the failures and asks of another folder go. */
function follow(url: string) {
  const next = generationOf(url);
  if (next === generation) return;
  generation = next;
  const gone = [...failed];
  failed.clear();
  asking.clear();
  for (const old of gone) tell(old);
}

/** Remembers that the picture at `url` failed to load. */
export function noteFailedPreview(url: string): void {
  follow(url);
  if (failed.has(url)) return;
  failed.add(url);
  tell(url);
}

export function isPreviewFailed(url: string): boolean {
  return failed.has(url);
}

/**
 * Asks once more for a preview that failed, unless it is already being asked for; does nothing for one that has
 * not failed. When the picture loads, the address is forgotten and the views that show it take the picture.
 */
export function askForPreviewAgain(url: string): void {
  follow(url);
  if (!failed.has(url) || asking.has(url)) return;
  const image = new Image();
  asking.set(url, image);
  const settle = (loaded: boolean) => {
    // An ask of a folder since left is no longer in the record.
    if (asking.get(url) !== image) return;
    asking.delete(url);
    if (!loaded) return;
    failed.delete(url);
    tell(url);
  };
  image.onload = () => settle(true);
  image.onerror = () => settle(false);
  image.src = url;
}

const nothingToUndo = () => {};

/** Whether the picture at `url` is known to have failed; false for null. Re-renders when that changes. */
export function usePreviewFailed(url: string | null): boolean {
  const listen = useCallback((listener: () => void) => (url === null ? nothingToUndo : subscribe(url, listener)), [url]);
  const snapshot = useCallback(() => url !== null && failed.has(url), [url]);
  return useSyncExternalStore(listen, snapshot);
}
