// Toolbar compaction: the style sheet hides more of the toolbar at each `data-compact` level; the lowest level
// at which nothing overflows wins.

export const maxCompactLevel = 5;

function spansWiderThan(slot: Element): boolean {
  let left = Infinity;
  let right = -Infinity;
  for (const item of Array.from(slot.children)) {
    const box = item.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    left = Math.min(left, box.left);
    right = Math.max(right, box.right);
  }
  return right > left && right - left > slot.clientWidth + 1;
}

/** True when the header, one of its direct children's contents, or a `data-fit` element inside it overflows. */
export function isOverflowing(header: HTMLElement): boolean {
  if (header.scrollWidth > header.clientWidth + 1) return true;
  for (const slot of Array.from(header.children)) if (spansWiderThan(slot)) return true;
  for (const fit of Array.from(header.querySelectorAll<HTMLElement>('[data-fit]'))) {
    if (fit.scrollWidth > fit.clientWidth + 1) return true;
  }
  return false;
}

/** Raises `data-compact` from 0 until the content fits or the level is 5; every test reads fresh layout. */
export function compactToolbar(header: HTMLElement): number {
  let level = 0;
  header.setAttribute('data-compact', '0');
  while (level < maxCompactLevel && isOverflowing(header)) {
    level += 1;
    header.setAttribute('data-compact', String(level));
  }
  return level;
}
