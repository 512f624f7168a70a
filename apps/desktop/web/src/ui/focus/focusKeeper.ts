import { useEffect } from 'react';
import { canHoldFocus, tabStops } from '../Modal/tabStops';

// When the control that holds the keyboard focus goes (taken off the page, hidden, made inert or disabled by the
// very action it ran), the web view drops the focus on the page body: keys still work, but a keyboard or
// screen-reader user has lost their place, and inside a dialog the next Tab starts over. The keeper, kept for the
// page's life by `useFocusKeeper`, moves the focus instead to where the user goes on, the first of:
// 1. a control that came with the same change and claims the focus (`focusClaim`): the open folder's row once a
//    folder has opened, "Choose a folder" when the first screen appears;
// 2. the control that stands in the same place (`focusPlace`): the pane's toggle in the toolbar once the pane
//    hides, the mode's tab after a mode switch, the account control after signing in or out;
// 3. out of a passing region (`focusReturn`: the toasts, compare), the control the focus came from, or the one
//    now in its place;
// 4. the control now standing where the lost one stood: the first after its spot in the nearest part of the page
//    that still holds a control, else the last before it. The page behind a dialog being inert, that is a control
//    of the dialog while one shows.
// Dialogs give the focus back themselves when they close (modalLayers.ts), through `giveFocusBack`.

const claimAttribute = 'data-focus-claim';
const placeAttribute = 'data-focus-place';
const returnAttribute = 'data-focus-return';

/** Marks a control that takes the focus when it appears while the focus is lost. */
export const focusClaim = { [claimAttribute]: '' } as const;

/** Marks a region the focus passes through: when it leaves with the control holding the focus, the focus goes back. */
export const focusReturn = { [returnAttribute]: '' } as const;

export type FocusPlace = 'account' | 'burst' | 'mode' | 'pane';

/** Marks the controls that stand in for each other: one that goes hands the focus to another of the same place. */
export function focusPlace(place: FocusPlace) {
  return { [placeAttribute]: place };
}

/** What has, or last had, the focus, and the passing regions it is in, innermost first. */
let held: HTMLElement | null = null;
let heldRegions: Element[] = [];
/** For each passing region, where the focus came from when it entered. */
let cameFrom = new WeakMap<Element, HTMLElement>();
/**
 * Where the focus is on its way to, between leaving one control and reaching the next: a change made meanwhile (a
 * menu that closes as the focus leaves it) has not lost it.
 */
let landing: HTMLElement | null = null;

function regionsOf(element: HTMLElement): Element[] {
  const regions: Element[] = [];
  for (let region = element.closest(`[${returnAttribute}]`); region; region = region.parentElement?.closest(`[${returnAttribute}]`) ?? null) {
    regions.push(region);
  }
  return regions;
}

function firstUsable(candidates: Iterable<Element>): HTMLElement | null {
  for (const candidate of candidates) {
    if (candidate instanceof HTMLElement && canHoldFocus(candidate)) return candidate;
  }
  return null;
}

function ofPlace(element: HTMLElement): HTMLElement | null {
  const place = element.getAttribute(placeAttribute);
  return place ? firstUsable(document.querySelectorAll(`[${placeAttribute}="${place}"]`)) : null;
}

/** The element itself while it can take the focus, else the one that stands in its place. */
function itselfOrItsPlace(element: HTMLElement): HTMLElement | null {
  return canHoldFocus(element) ? element : ofPlace(element);
}

/**
 * Gives the focus back to `element`, or to the control now in its place; answers whether either could take it. For
 * whoever put the focus elsewhere for a while (a dialog that closes).
 */
export function giveFocusBack(element: HTMLElement | null): boolean {
  const target = element && itselfOrItsPlace(element);
  target?.focus();
  return Boolean(target);
}

function onFocusOut(e: FocusEvent): void {
  landing = e.relatedTarget instanceof HTMLElement ? e.relatedTarget : null;
}

function onFocusIn(e: FocusEvent): void {
  landing = null;
  if (!(e.target instanceof HTMLElement) || e.target === held) return;
  const from = held;
  held = e.target;
  heldRegions = regionsOf(held);
  // Entering a passing region from a control still on the page: that is where the focus goes back to. A focus put
  // there after a loss (the keeper's own, a dialog's) keeps what the region already knows.
  for (const region of heldRegions) {
    if (from?.isConnected && !region.contains(from)) cameFrom.set(region, from);
  }
}

/** The focus is gone with its control: on the page body, or still on a control that can no longer hold it. */
function lost(): boolean {
  const active = document.activeElement;
  if (!held || (active && active !== document.body && active !== held)) return false;
  return !canHoldFocus(held) && !(landing && canHoldFocus(landing));
}

/** Where a control stood: beside `previous` (or `next`) in `parent`, or the control itself while on the page. */
interface Spot {
  parent: Node;
  node: Node | null;
  previous: Node | null;
  next: Node | null;
}

function spotOf(node: Node, changes: readonly MutationRecord[]): Spot | null {
  if (node.isConnected) return node.parentNode ? { parent: node.parentNode, node, previous: null, next: null } : null;
  let top = node;
  while (top.parentNode) top = top.parentNode;
  const removal = changes.find((c) => [...c.removedNodes].includes(top as ChildNode));
  if (!removal) return null;
  if (!removal.target.isConnected) return spotOf(removal.target, changes);
  const beside = (n: Node | null) => (n?.parentNode === removal.target ? n : null);
  return { parent: removal.target, node: null, previous: beside(removal.previousSibling), next: beside(removal.nextSibling) };
}

function follows(spot: Spot, element: HTMLElement): boolean {
  const position = (from: Node) => from.compareDocumentPosition(element);
  if (spot.node) return (position(spot.node) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 && !spot.node.contains(element);
  if (spot.previous) return (position(spot.previous) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 && !spot.previous.contains(element);
  if (spot.next) return (position(spot.next) & Node.DOCUMENT_POSITION_PRECEDING) === 0;
  return true;
}

/** The control standing where the lost one stood, in the nearest part of the page around the spot that holds one. */
function standingThere(spot: Spot): HTMLElement | null {
  for (let box: Node | null = spot.parent; box instanceof HTMLElement; box = box.parentNode) {
    const stops = tabStops(box).filter((stop) => stop !== spot.node);
    if (stops.length === 0) continue;
    return stops.find((stop) => follows(spot, stop)) ?? stops[stops.length - 1];
  }
  return null;
}

function claimed(changes: readonly MutationRecord[]): HTMLElement | null {
  const claims: Element[] = [];
  for (const change of changes) {
    for (const added of change.addedNodes) {
      if (!(added instanceof Element) || !added.isConnected) continue;
      if (added.hasAttribute(claimAttribute)) claims.push(added);
      claims.push(...added.querySelectorAll(`[${claimAttribute}]`));
    }
  }
  claims.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  return firstUsable(claims);
}

/** Out of the passing regions the lost control was in, innermost first: where the focus came from. */
function wentBack(): HTMLElement | null {
  for (const region of heldRegions) {
    const from = cameFrom.get(region);
    const target = from && itselfOrItsPlace(from);
    if (target) return target;
  }
  return null;
}

/** Where the focus goes on from `lostOne`, given the changes that took it away. */
function nextFocus(lostOne: HTMLElement, changes: readonly MutationRecord[]): HTMLElement | null {
  const spot = spotOf(lostOne, changes);
  return claimed(changes) ?? ofPlace(lostOne) ?? wentBack() ?? (spot && standingThere(spot));
}

/** Whether the changes can have taken the focus from `element`: it left the page, or it or a part around it changed. */
function touched(element: HTMLElement, changes: readonly MutationRecord[]): boolean {
  return !element.isConnected || changes.some((c) => c.type === 'attributes' && c.target.contains(element));
}

function onChanges(changes: MutationRecord[]): void {
  // Most changes (a photo's verdict, a cursor's move) leave the focused control alone: no layout is asked for then.
  if (!held || (document.activeElement === held && !touched(held, changes)) || !lost()) return;
  const lostOne = held;
  const target = nextFocus(lostOne, changes);
  if (!target) return;
  // A passing region entered this way goes back, when its turn comes, to the control lost (or the one in its place).
  for (const region of regionsOf(target)) {
    if (!region.contains(lostOne) && !cameFrom.has(region)) cameFrom.set(region, lostOne);
  }
  target.focus();
}

/** Keeps the focus on the page until the returned function is called. */
export function keepFocus(): () => void {
  const watcher = new MutationObserver(onChanges);
  watcher.observe(document.body, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['class', 'disabled', 'hidden', 'inert'],
  });
  // Captured, ahead of the page's own handlers: a change one of them makes as the focus moves is seen moving.
  document.addEventListener('focusout', onFocusOut, true);
  document.addEventListener('focusin', onFocusIn, true);
  held = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  heldRegions = held ? regionsOf(held) : [];
  return () => {
    watcher.disconnect();
    document.removeEventListener('focusout', onFocusOut, true);
    document.removeEventListener('focusin', onFocusIn, true);
    held = null;
    landing = null;
    heldRegions = [];
    cameFrom = new WeakMap();
  };
}

/** Keeps the focus on the page for as long as the calling component (the page's root) is mounted. */
export function useFocusKeeper(): void {
  useEffect(() => keepFocus(), []);
}
