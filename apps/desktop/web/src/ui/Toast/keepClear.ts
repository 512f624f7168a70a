import { useLayoutEffect, useSyncExternalStore, type RefObject } from 'react';

// Toasts stand in the window's top right corner, over whatever view is shown. Most views keep that corner free
// of controls, but the viewer's badges follow the top left edge of the picture, which a portrait frame puts near
// the middle of a small window, under the toasts. Such a view reports the box of those controls here, and the
// stack starts below it while the two would meet, so a click aimed at a badge never lands on a toast.
//
// What a view uses:   useKeepClearOfToasts(ref)   — `ref` on the element whose box must stay uncovered
// What the stack uses: toastTop(useKeptClear(), window.innerWidth) as its `top`, or nothing for the default.

/** The stack's column, from its style sheet: 14 px from the window's right edge, toasts at most 440 px wide. */
export const toastColumn = { right: 14, maxWidth: 440 } as const;
const gap = 8;

export interface ClearBox {
  left: number;
  right: number;
  bottom: number;
}

let kept: ClearBox | null = null;
const listeners = new Set<() => void>();

function setKept(next: ClearBox | null): void {
  if (next === kept || (next && kept && next.left === kept.left && next.right === kept.right && next.bottom === kept.bottom)) return;
  kept = next;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const current = () => kept;

/** The box that the toasts must not cover, if a view has one on show. */
export function useKeptClear(): ClearBox | null {
  return useSyncExternalStore(subscribe, current);
}

/**
 * The stack's `top` when a box must stay clear: below the box when it reaches into the stack's column, never
 * above the default place under the toolbar. Null when the default place is clear.
 */
export function toastTop(box: ClearBox | null, windowWidth: number): string | null {
  if (!box) return null;
  const columnLeft = windowWidth - toastColumn.right - toastColumn.maxWidth;
  if (box.right <= columnLeft || box.left >= windowWidth - toastColumn.right) return null;
  return `max(calc(var(--toolbar-h) + 10px), ${Math.ceil(box.bottom + gap)}px)`;
}

function measure(el: HTMLElement | null): ClearBox | null {
  if (!el || el.childElementCount === 0) return null;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? { left: r.left, right: r.right, bottom: r.bottom } : null;
}

/**
 * Keeps the element's box clear of the toasts while it is mounted. Measured after every render of the caller
 * (its place follows what it renders) and when the window changes size; an empty element asks for nothing.
 */
export function useKeepClearOfToasts(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => setKept(measure(ref.current)));
  useLayoutEffect(() => {
    const remeasure = () => setKept(measure(ref.current));
    window.addEventListener('resize', remeasure);
    return () => {
      window.removeEventListener('resize', remeasure);
      setKept(null);
    };
  }, [ref]);
}
