import type { Page } from 'playwright-core';

// Layout checks by element boxes: what a narrow window must not do to a view (controls running into each other,
// cut off by the window or by their own container).

/**
 * Faults among the shown elements matched by `selector`: two boxes that overlap, and a box outside the window.
 * With `scroller`, the elements sit in that scrolling container: they must stay within its width, and may run
 * past its top and bottom, which scrolling reaches.
 */
export function boxFaults(page: Page, selector: string, scroller?: string): Promise<string[]> {
  return page.evaluate(({ sel, scroller }) => {
    const faults: string[] = [];
    const name = (el: Element) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}“${(el.textContent ?? '').trim().slice(0, 24)}”`;
    const shown = [...document.querySelectorAll(sel)].filter((el) => {
      const box = el.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden';
    });
    const boxes = shown.map((el) => [el, el.getBoundingClientRect()] as const);
    const frame = scroller ? document.querySelector(scroller) : null;
    const bounds = frame
      ? { left: frame.getBoundingClientRect().left, right: frame.getBoundingClientRect().left + frame.clientWidth, top: -Infinity, bottom: Infinity }
      : { left: 0, right: innerWidth, top: 0, bottom: innerHeight };
    for (const [el, box] of boxes) {
      if (box.left < bounds.left - 0.5 || box.top < bounds.top - 0.5 || box.right > bounds.right + 0.5 || box.bottom > bounds.bottom + 0.5) {
        faults.push(`${name(el)} leaves ${scroller ?? 'the window'}`);
      }
    }
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, ab] = boxes[i];
        const [b, bb] = boxes[j];
        if (a.contains(b) || b.contains(a)) continue;
        const overlapX = Math.min(ab.right, bb.right) - Math.max(ab.left, bb.left);
        const overlapY = Math.min(ab.bottom, bb.bottom) - Math.max(ab.top, bb.top);
        if (overlapX > 0.5 && overlapY > 0.5) faults.push(`${name(a)} overlaps ${name(b)}`);
      }
    }
    return faults;
  }, { sel: selector, scroller });
}

/** Elements matched by `selector` whose content is wider or taller than their box (text or controls cut off). */
export function clippedElements(page: Page, selector: string, axis: 'x' | 'both' = 'both'): Promise<string[]> {
  return page.evaluate(
    ({ sel, axis }) =>
      [...document.querySelectorAll(sel)]
        .filter((el) => el.scrollWidth > el.clientWidth + 1 || (axis === 'both' && el.scrollHeight > el.clientHeight + 1))
        .map((el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} ${el.scrollWidth}×${el.scrollHeight} in ${el.clientWidth}×${el.clientHeight}`),
    { sel: selector, axis },
  );
}
