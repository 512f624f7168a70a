// Where each entry of the pane's file list sits: rows of 26 px, or two columns of 3:2 cells 5 px apart. The
// pane draws only the entries near its scroll position and places them with these numbers, which follow the
// style sheet's measures.

export const fileRowHeight = 26;
export const cellGap = 5;
/** Space above the first entry, inside the scrolling list. */
export const listTopPadding = { list: 0, thumbs: 6 } as const;

export interface PaneGeometry {
  columns: number;
  /** Entry size and the distance from one row's top to the next. */
  width: number;
  height: number;
  pitch: number;
  top: number;
}

export interface EntryBox {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** `width` is the track's width: the list's inner width, without its side padding. */
export function paneGeometry(thumbs: boolean, width: number): PaneGeometry {
  if (!thumbs) return { columns: 1, width, height: fileRowHeight, pitch: fileRowHeight, top: listTopPadding.list };
  const cell = Math.max(0, (width - cellGap) / 2);
  const height = (cell * 2) / 3;
  return { columns: 2, width: cell, height, pitch: height + cellGap, top: listTopPadding.thumbs };
}

/** An entry's box on the track. */
export function entryBox(g: PaneGeometry, index: number): EntryBox {
  const row = Math.floor(index / g.columns);
  const column = index % g.columns;
  return { top: row * g.pitch, left: column * (g.width + cellGap), width: g.width, height: g.height };
}

/** The track's height for `count` entries. */
export function trackHeight(g: PaneGeometry, count: number): number {
  const rows = Math.ceil(count / g.columns);
  return rows === 0 ? 0 : rows * g.pitch - (g.pitch - g.height);
}

/** Entries that reach into [from, to) on the track: the first and one past the last. */
export function entriesWithin(g: PaneGeometry, count: number, from: number, to: number): { first: number; end: number } {
  if (count === 0 || g.pitch <= 0) return { first: 0, end: count };
  const firstRow = Math.max(0, Math.floor(from / g.pitch));
  const endRow = Math.max(firstRow, Math.ceil(to / g.pitch));
  return { first: Math.min(count, firstRow * g.columns), end: Math.min(count, endRow * g.columns) };
}

/**
 * The scroll position that shows the entry, moving as little as needed; `scrollTop` itself when it is in view
 * already. Positions are the list's, whose track starts `g.top` below its top.
 */
export function scrollToShow(g: PaneGeometry, index: number, scrollTop: number, viewHeight: number): number {
  const box = entryBox(g, index);
  const top = g.top + box.top;
  const bottom = top + box.height;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return bottom - viewHeight;
  return scrollTop;
}
