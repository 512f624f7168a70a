import { useEffect } from 'react';
import { canHoldFocus } from '../Modal/tabStops';

// When the control that holds the keyboard focus goes (taken off the page, hidden, made inert or disabled), the web
// view drops the focus on the page body: keys still work, but a keyboard or screen-reader user has lost their place,
// and inside a dialog the next Tab starts over. The keeper, kept for the page's life by `useFocusKeeper`, moves the
// focus instead to the first of:
// 1. a control that came with the same change and claims the focus (`focusClaim`): the open folder's row once a
//    folder has opened, "Choose a folder" when the user arrives at the empty screen by launching or opening, the
//    loading screen while a folder opens;
// 2. when the control went by a press of the user's on it (a click, or a key it had the focus for), the control
//    that stands in the same place (`focusPlace`) within the same dialog or screen: the pane's toggle in the
//    toolbar once the pane hides, the account control after signing in or out, the rename button once a rename
//    ends. A control that went with its whole dialog or screen has no stand-in there: one found anywhere else is a
//    control the user never chose, whose Enter acts (the toolbar's "Sign in" after Settings closed, "Switch to
//    Auto-upload" after the Cull tab);
// 3. out of a passing region (`focusReturn`: the toasts, compare), the control the focus came from, or the one
//    now in its place;
// 4. when the control went by its own click (a pointer's, or Enter or Space on it), the control it names for then
//    (`focusAfterPress`): Remove rejected, with nothing left to remove, hands the focus to the zoom button beside
//    it, the tour's Back on its first step to Next;
// 5. otherwise a place where Enter and Space do nothing: the part of the screen the control was in (`focusRegion`:
//    the photo, the filmstrip), or the dialog it was in, or else the main part of the screen now shown (the photo,
//    the loading screen, the empty screen, Auto-upload). A control beside the lost one may change the
//    photographer's work on its next press (undo a verdict, zoom, sign in), so the keeper never picks a control by
//    where it stands.
// The keeper acts only for the control that held the focus when it went: a focus the user put elsewhere (a click on
// a place that takes no focus, a Tab to another control) is theirs.
// Dialogs give the focus back themselves when they close (modalLayers.ts), through `giveFocusBack`; with no control
// to give it back to, the keeper sends it on as above.

const claimAttribute = 'data-focus-claim';
const placeAttribute = 'data-focus-place';
const returnAttribute = 'data-focus-return';
const afterPressAttribute = 'data-focus-after-press';
const regionAttribute = 'data-focus-region';
const screenAttribute = 'data-focus-screen';
/** The parts of the screen that hold the focus themselves, a dialog among them. */
const holdingParts = `[${regionAttribute}], [role="dialog"][tabindex]`;
/** Where a control's stand-in is looked for: the dialog the control is in, else its screen. */
const layers = `[role="dialog"], [${screenAttribute}]`;

/** Marks a control that takes the focus when it appears while the focus is lost. */
export const focusClaim = { [claimAttribute]: '' } as const;

/** Marks a region the focus passes through: when it leaves with the control holding the focus, the focus goes back. */
export const focusReturn = { [returnAttribute]: '' } as const;

export type FocusPlace = 'account' | 'burst' | 'pane' | 'tour-next' | 'zoom';

/** Marks the controls that stand in for each other: one that goes hands the focus to another of the same place. */
export function focusPlace(place: FocusPlace) {
  return { [placeAttribute]: place };
}

/** Marks a control that its own press can take away, with the place of the control that goes on from there. */
export function focusAfterPress(place: FocusPlace) {
  return { [afterPressAttribute]: place };
}

/**
 * Marks a part of the screen that holds the focus itself when a control of it goes for a reason other than its own
 * press; give it tabIndex −1 and a name. The screen's main part (`main`) also takes it for a control outside any
 * part: one main part shows at a time.
 */
export function focusRegion(kind: 'main' | 'part' = 'part') {
  return { [regionAttribute]: kind };
}

/** Marks a screen of the page (one per mode): a control's stand-in is looked for only within its own. */
export const focusScreen = { [screenAttribute]: '' } as const;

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
/**
 * The control the user's latest press went to (a click on it, a key while it had the focus), and the one whose click
 * it was: until the next press or focus move, a change that takes it is that press's.
 */
let pressed: HTMLElement | null = null;
let clicked: HTMLElement | null = null;
/** The dialog or screen each control was in when it had the focus; it may have left the page since. */
let layerOf = new WeakMap<HTMLElement, Element | null>();
/** Whether the user's latest press was a key's: the focus the keeper moves then shows its ring. */
let byKey = false;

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

/** The first usable control of `place` within `layer`, or anywhere on a page without layers. */
function atPlace(place: string | null, layer: Element | null | undefined): HTMLElement | null {
  if (!place || layer === undefined) return null;
  return firstUsable((layer ?? document).querySelectorAll(`[${placeAttribute}="${place}"]`));
}

/** The dialog or screen around `element`: where it stands now, else where it stood when it had the focus. */
function layerAround(element: HTMLElement): Element | null | undefined {
  return element.isConnected ? element.closest(layers) : layerOf.get(element);
}

/**
 * The control that stands in for `element` within its dialog or screen, while that stays (a stand-in in a dialog
 * that closed, or a screen now hidden, can take no focus).
 */
function standIn(element: HTMLElement): HTMLElement | null {
  return atPlace(element.getAttribute(placeAttribute), layerAround(element));
}

/** The element itself while it can take the focus, else the one that stands in its place. */
function itselfOrItsPlace(element: HTMLElement): HTMLElement | null {
  return canHoldFocus(element) ? element : standIn(element);
}

/** Focus options with the choice of ring, which the DOM types at hand do not know yet. */
interface FocusWithRing extends FocusOptions {
  focusVisible?: boolean;
}

/**
 * Moves the focus to `element` for the page (a dialog that opens or closes, a control that went): with its ring when
 * the user's latest press was a key's. The web view draws none for a focus moved by script after one given by a
 * click, even when keys are in use since.
 */
export function moveFocus(element: HTMLElement): void {
  const options: FocusWithRing = { focusVisible: byKey };
  element.focus(options);
}

/**
 * Gives the focus back to `element`, or to the control now in its place; answers whether either could take it. For
 * whoever put the focus elsewhere for a while (a dialog that closes).
 */
export function giveFocusBack(element: HTMLElement | null): boolean {
  const target = element && itselfOrItsPlace(element);
  if (target) moveFocus(target);
  return Boolean(target);
}

function onFocusOut(e: FocusEvent): void {
  landing = e.relatedTarget instanceof HTMLElement ? e.relatedTarget : null;
  // Put on the page body while its control stays (a click on a place that takes no focus): the user's choice. The
  // window losing the focus leaves the page's focus where it was.
  const left = e.target;
  if (!landing && left instanceof HTMLElement && left === held && document.activeElement !== left && canHoldFocus(left)) {
    held = null;
    heldRegions = [];
  }
}

function onFocusIn(e: FocusEvent): void {
  landing = null;
  if (!(e.target instanceof HTMLElement) || e.target === held) return;
  const from = held;
  held = e.target;
  pressed = null;
  clicked = null;
  heldRegions = regionsOf(held);
  layerOf.set(held, held.closest(layers));
  // Entering a passing region from a control still on the page: that is where the focus goes back to. A focus put
  // there after a loss (the keeper's own, a dialog's) keeps what the region already knows.
  for (const region of heldRegions) {
    if (from?.isConnected && !region.contains(from)) cameFrom.set(region, from);
  }
}

function onPress(e: MouseEvent): void {
  clicked = held && e.target instanceof Node && held.contains(e.target) ? held : null;
  // A click elsewhere that a key made leaves that key's press alone: Enter in a field submits its form by its button.
  if (clicked) pressed = clicked;
}

function onInput(e: Event): void {
  byKey = e.type === 'keydown';
  pressed = byKey && e.target === held ? held : null;
  clicked = null;
}

/** The focus is gone with its control: on the page body, or still on a control that can no longer hold it. */
function lost(): boolean {
  const active = document.activeElement;
  if (!held || (active && active !== document.body && active !== held)) return false;
  return !canHoldFocus(held) && !(landing && canHoldFocus(landing));
}

/** The node around where a control stood: its parent while on the page, else the part of the page it left. */
function placeOf(node: Node, changes: readonly MutationRecord[]): Node | null {
  if (node.isConnected) return node.parentNode;
  let top = node;
  while (top.parentNode) top = top.parentNode;
  const removal = changes.find((c) => [...c.removedNodes].includes(top as ChildNode));
  if (!removal) return null;
  return removal.target.isConnected ? removal.target : placeOf(removal.target, changes);
}

/** The part of the screen or the dialog around `place`, else the screen's main part. */
function regionAround(place: Node | null): HTMLElement | null {
  const around = place instanceof Element ? place.closest<HTMLElement>(holdingParts) : null;
  if (around && canHoldFocus(around)) return around;
  return firstUsable(document.querySelectorAll(`[${regionAttribute}="main"]`));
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
  const inItsPlace = pressed === lostOne ? standIn(lostOne) : null;
  const afterPress = clicked === lostOne ? atPlace(lostOne.getAttribute(afterPressAttribute), layerAround(lostOne)) : null;
  return claimed(changes) ?? inItsPlace ?? wentBack() ?? afterPress ?? regionAround(placeOf(lostOne, changes));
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
  moveFocus(target);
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
  document.addEventListener('click', onPress, true);
  document.addEventListener('pointerdown', onInput, true);
  window.addEventListener('keydown', onInput, true);
  held = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  heldRegions = held ? regionsOf(held) : [];
  if (held) layerOf.set(held, held.closest(layers));
  return () => {
    watcher.disconnect();
    document.removeEventListener('focusout', onFocusOut, true);
    document.removeEventListener('focusin', onFocusIn, true);
    document.removeEventListener('click', onPress, true);
    document.removeEventListener('pointerdown', onInput, true);
    window.removeEventListener('keydown', onInput, true);
    held = null;
    landing = null;
    pressed = null;
    clicked = null;
    byKey = false;
    heldRegions = [];
    cameFrom = new WeakMap();
    layerOf = new WeakMap();
  };
}

/** Keeps the focus on the page for as long as the calling component (the page's root) is mounted. */
export function useFocusKeeper(): void {
  useEffect(() => keepFocus(), []);
}
