import type { CullPhoto } from '../../bridge/source';
import type { StripRun } from './burstRuns';

// Where every run and thumbnail of the filmstrip sits, worked out from the photos' aspects and the strip's
// height alone. A folder can hold thousands of photos; the strip draws only the runs near its scroll position
// and places them with these numbers, which follow the style sheet's measures below.

export const stripPadding = 12;
export const stripGap = 6;
export const burstPadding = 4;
/** Thumbnails are the strip's height less these, on their own and inside a burst box. */
export const singleInset = 30;
export const burstInset = 38;

export interface Span {
  left: number;
  width: number;
}

export interface StripLayout {
  /** One span per run, in order. */
  runs: Span[];
  /** The span of each shown photo's thumbnail, by list index. */
  thumbs: Map<number, Span>;
  /** Scroll width of the whole strip. */
  width: number;
}

export function layoutStrip(runs: readonly StripRun[], photos: readonly CullPhoto[], stripHeight: number): StripLayout {
  const single = Math.max(0, stripHeight - singleInset);
  const inBurst = Math.max(0, stripHeight - burstInset);
  const spans: Span[] = [];
  const thumbs = new Map<number, Span>();
  let x = stripPadding;
  runs.forEach((run, i) => {
    if (i > 0) x += stripGap;
    if (run.kind === 'single') {
      const width = single * photos[run.index].aspect;
      spans.push({ left: x, width });
      thumbs.set(run.index, { left: x, width });
      x += width;
      return;
    }
    const start = x;
    x += burstPadding;
    run.indices.forEach((index, k) => {
      if (k > 0) x += stripGap;
      const width = inBurst * photos[index].aspect;
      thumbs.set(index, { left: x, width });
      x += width;
    });
    x += burstPadding;
    spans.push({ left: start, width: x - start });
  });
  return { runs: spans, thumbs, width: runs.length > 0 ? x + stripPadding : 0 };
}

/**
 * The runs that reach into [from, to): the first and one past the last, by binary search over the spans,
 * which are in ascending order.
 */
export function runsWithin(spans: readonly Span[], from: number, to: number): { first: number; end: number } {
  let lo = 0;
  let hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid].left + spans[mid].width <= from) lo = mid + 1;
    else hi = mid;
  }
  const first = lo;
  hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid].left < to) lo = mid + 1;
    else hi = mid;
  }
  return { first, end: Math.max(first, lo) };
}
