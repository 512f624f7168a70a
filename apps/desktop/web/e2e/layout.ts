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

/** What can be pressed, typed into or read as a label of its own: the elements a narrow window must keep whole. */
export const controls = 'button, input, select, textarea, a[href], [role="tab"], [role="option"], [role="switch"], .kbd';

/**
 * Layout faults of the controls inside `root` (the topmost layer, so a dialog rather than the page beneath it; a
 * selector list takes every layer it matches, such as a view and the toasts over it):
 * two controls that overlap, a control cut by the window or by a container that clips it, and a control whose own
 * text does not fit it. Controls scrolled wholly out of a scrolling container are not on show and are left out, as
 * are transparent ones until hover or focus shows them; along the axis a container scrolls, being partly out of its
 * view is what scrolling is for.
 */
export function controlFaults(page: Page, root: string, selector = controls): Promise<string[]> {
  return page.evaluate(
    ({ root, selector }) => {
      const faults: string[] = [];
      const name = (el: Element) =>
        `${el.tagName.toLowerCase()}${[...el.classList].map((c) => `.${c}`).join('')}“${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 24)}”`;
      type Box = { left: number; right: number; top: number; bottom: number };
      const outside = (a: Box, b: Box, x: boolean, y: boolean) =>
        (x && (a.left < b.left - 0.5 || a.right > b.right + 0.5)) || (y && (a.top < b.top - 0.5 || a.bottom > b.bottom + 0.5));
      const scopes = [...document.querySelectorAll(root)];
      if (scopes.length === 0) return [`${root} is not on the page`];
      const shown: Array<[Element, Box]> = [];
      for (const el of scopes.flatMap((scope) => [...scope.querySelectorAll(selector)])) {
        const box = el.getBoundingClientRect();
        const style = getComputedStyle(el);
        if (box.width === 0 || box.height === 0 || style.visibility === 'hidden' || el.closest('[aria-hidden="true"], .sr-only')) continue;
        // A control that shows only on hover or focus (a row's remove button) sits in room its row keeps free.
        if (style.opacity === '0') continue;
        // What shows of the control: its box, cut to the view of every container that scrolls it.
        let seen: Box | null = { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
        let cut: string | null = null;
        for (let up = el.parentElement; up && seen && !cut; up = up.parentElement) {
          const s = getComputedStyle(up);
          if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
          const r = up.getBoundingClientRect();
          const view = { left: r.left + up.clientLeft, top: r.top + up.clientTop, right: r.left + up.clientLeft + up.clientWidth, bottom: r.top + up.clientTop + up.clientHeight };
          const scrollsX = s.overflowX === 'auto' || s.overflowX === 'scroll';
          const scrollsY = s.overflowY === 'auto' || s.overflowY === 'scroll';
          if (outside(seen, view, !scrollsX, !scrollsY)) {
            cut = `${name(el)} is cut by ${name(up)}`;
          } else if (scrollsX || scrollsY) {
            const left = Math.max(seen.left, view.left);
            const right = Math.min(seen.right, view.right);
            const top = Math.max(seen.top, view.top);
            const bottom = Math.min(seen.bottom, view.bottom);
            seen = right - left > 0.5 && bottom - top > 0.5 ? { left, right, top, bottom } : null;
          }
        }
        if (!seen) continue;
        if (cut) faults.push(cut);
        else if (outside(seen, { left: 0, top: 0, right: innerWidth, bottom: innerHeight }, true, true)) faults.push(`${name(el)} leaves the window`);
        const fits = el.scrollWidth <= el.clientWidth + 1 || style.textOverflow === 'ellipsis' || el.matches('input, select, textarea');
        if (!fits) faults.push(`${name(el)} is too narrow for its text (${el.scrollWidth} in ${el.clientWidth})`);
        shown.push([el, seen]);
      }
      for (let i = 0; i < shown.length; i++) {
        for (let j = i + 1; j < shown.length; j++) {
          const [a, ab] = shown[i];
          const [b, bb] = shown[j];
          if (a.contains(b) || b.contains(a)) continue;
          const x = Math.min(ab.right, bb.right) - Math.max(ab.left, bb.left);
          const y = Math.min(ab.bottom, bb.bottom) - Math.max(ab.top, bb.top);
          if (x > 0.5 && y > 0.5) faults.push(`${name(a)} overlaps ${name(b)}`);
        }
      }
      return faults;
    },
    { root, selector },
  );
}

/**
 * Where the focused control's focus ring runs out of sight: past the edges of `frame` (a container that scrolls or
 * clips), or under `cover` (a sticky header over the rest of it); null when the ring shows whole. The ring is the outline of the
 * control, or of the element beside it that draws it for a control unseen (a radio covering its option).
 */
export function focusRingFault(page: Page, frame: string, cover?: string): Promise<string | null> {
  return page.evaluate(
    ({ frame, cover }) => {
      const focused = document.activeElement as HTMLElement | null;
      const box = document.querySelector(frame);
      if (!focused || !box?.contains(focused)) return `the focus is not in ${frame}`;
      const drawer = [focused, focused.nextElementSibling].find((el) => el && getComputedStyle(el).outlineStyle !== 'none');
      if (!drawer) return `${focused.tagName.toLowerCase()} draws no focus ring`;
      const style = getComputedStyle(drawer);
      const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const ring = drawer.getBoundingClientRect();
      const frameBox = box.getBoundingClientRect();
      const over = cover ? box.querySelector(cover) : null;
      const hidden = over && !over.contains(focused) ? over.getBoundingClientRect().bottom : -Infinity;
      const top = Math.max(frameBox.top + box.clientTop, hidden);
      const bounds = { left: frameBox.left + box.clientLeft, right: frameBox.left + box.clientLeft + box.clientWidth, top, bottom: frameBox.top + box.clientTop + box.clientHeight };
      const edges = [
        ['top', ring.top - reach < bounds.top - 0.5],
        ['bottom', ring.bottom + reach > bounds.bottom + 0.5],
        ['left', ring.left - reach < bounds.left - 0.5],
        ['right', ring.right + reach > bounds.right + 0.5],
      ].filter(([, out]) => out).map(([edge]) => edge);
      const name = focused.getAttribute('aria-label') || (focused as HTMLInputElement).value || focused.textContent?.trim();
      return edges.length === 0 ? null : `the ring of “${name}” runs out at the ${edges.join(', ')}`;
    },
    { frame, cover },
  );
}
