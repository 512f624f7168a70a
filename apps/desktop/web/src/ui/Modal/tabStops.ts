// The keyboard stops inside a dialog, in the order Tab visits them, and the step from one to the next. The dialog
// that owns the focus walks them itself, so that Tab cycles inside it whatever the web view would do at its ends.

const focusable = 'a[href], button, input, select, textarea, summary, [tabindex], [contenteditable]:not([contenteditable="false"])';

function shown(element: HTMLElement): boolean {
  // Engines without checkVisibility take every element as shown; the ones the app runs in have it.
  if (typeof element.checkVisibility !== 'function') return true;
  return element.checkVisibility({ visibilityProperty: true, checkVisibilityCSS: true });
}

/** Whether the focus can rest on `element` now: on the page, shown, enabled and not inert. */
export function canHoldFocus(element: HTMLElement): boolean {
  return element.isConnected && !element.matches(':disabled') && !element.closest('[inert]') && shown(element);
}

function takesTab(element: HTMLElement): boolean {
  if (element.tabIndex < 0 || (element instanceof HTMLInputElement && element.type === 'hidden')) return false;
  return canHoldFocus(element);
}

/** A radio group is one stop: its checked button, or its first one while none is checked. */
function radioGroupStop(radio: HTMLInputElement, candidates: readonly HTMLElement[]): boolean {
  if (!radio.name) return true;
  const group = candidates.filter(
    (c): c is HTMLInputElement => c instanceof HTMLInputElement && c.type === 'radio' && c.name === radio.name,
  );
  const checked = group.find((r) => r.checked);
  return checked ? checked === radio : group[0] === radio;
}

/** The elements of `container` that Tab stops at, in document order. */
export function tabStops(container: HTMLElement): HTMLElement[] {
  const candidates = [...container.querySelectorAll<HTMLElement>(focusable)].filter(takesTab);
  return candidates.filter((c) => !(c instanceof HTMLInputElement && c.type === 'radio') || radioGroupStop(c, candidates));
}

/** The stop that stands for `element`: itself, or the stop of its radio group. */
function stopIndex(stops: readonly HTMLElement[], element: Element): number {
  const at = stops.indexOf(element as HTMLElement);
  if (at >= 0 || !(element instanceof HTMLInputElement) || element.type !== 'radio' || !element.name) return at;
  return stops.findIndex((s) => s instanceof HTMLInputElement && s.type === 'radio' && s.name === element.name);
}

/** Where a Tab lands, and whether the web view's own step would land there too. */
export interface TabStep {
  stop: HTMLElement;
  /** A step from one stop to its neighbour: the rest of the page being inert, the web view takes it the same way. */
  inner: boolean;
}

/**
 * Where Tab (`direction` 1) or Shift+Tab (−1) goes from `from` inside `container`: the next stop, wrapping round at
 * either end. From outside the container it enters at the first stop (Tab) or the last (Shift+Tab); from an element
 * inside that is no stop (the dialog itself, a scrolling box) it goes to the stop that follows or precedes it.
 * Null when the container has no stop at all.
 */
export function tabStep(container: HTMLElement, from: Element | null, direction: 1 | -1): TabStep | null {
  const stops = tabStops(container);
  if (stops.length === 0) return null;
  const wrap = (i: number) => stops[(i + stops.length) % stops.length];
  if (!from || !container.contains(from)) return { stop: direction === 1 ? stops[0] : stops[stops.length - 1], inner: false };
  const at = stopIndex(stops, from);
  if (at >= 0) return { stop: wrap(at + direction), inner: at + direction >= 0 && at + direction < stops.length };
  // Stops after `from` in document order (its own descendants included); Shift+Tab takes the last stop before it.
  const after = stops.findIndex((s) => (from.compareDocumentPosition(s) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
  if (direction === 1) return { stop: after < 0 ? stops[0] : stops[after], inner: false };
  return { stop: wrap(after < 0 ? stops.length - 1 : after - 1), inner: false };
}
