// Whether the quiet tiles of failed previews are in view. A strip or a pane's grid of a folder cut short can show
// hundreds of them: one observer watches them all, made when the first tile comes and let go with the last.

type OnView = (inView: boolean) => void;

let observer: IntersectionObserver | null = null;
const watched = new Map<Element, OnView>();

function tell(entries: IntersectionObserverEntry[]) {
  for (const entry of entries) watched.get(entry.target)?.(entry.isIntersecting);
}

/**
 * Tells `onView` whether `tile` is in view, when the watch begins and at each change, until the answered function
 * ends the watch. Tells nothing where the engine has no intersection observer.
 */
export function watchTileView(tile: Element, onView: OnView): () => void {
  if (typeof IntersectionObserver === 'undefined') return () => {};
  const own = (observer ??= new IntersectionObserver(tell));
  watched.set(tile, onView);
  own.observe(tile);
  return () => {
    if (watched.get(tile) !== onView) return;
    watched.delete(tile);
    own.unobserve(tile);
    if (watched.size === 0 && observer === own) {
      own.disconnect();
      observer = null;
    }
  };
}
