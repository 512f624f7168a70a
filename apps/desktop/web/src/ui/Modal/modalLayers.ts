import { useCallback, useEffect, useRef, useSyncExternalStore, type RefObject } from 'react';
import { giveFocusBack, moveFocus } from '../focus/focusKeeper';
import { canHoldFocus, tabStep, tabStops } from './tabStops';

// The modal layers on show (the dialogs, and the tour while it replays over the working screen), in the order they
// opened. The topmost one owns the keyboard and the focus:
// - keys belong to it alone: Settings opened over the send dialog, or the tour replayed over it, must get their
//   own Enter, Escape and arrows rather than have the layer beneath act on them unseen; and the workspace behind
//   any layer takes no keys at all;
// - the rest of the page is inert (no focus, no click, nothing for assistive technology), except what stands above
//   every layer (`overLayers`: the toasts, which a layer raises too, and the tooltips of its own controls);
// - Tab and Shift+Tab cycle through its controls; it takes the focus when it opens, and when it closes the focus
//   goes back where it was: to the layer now on top, or, after the last, to what had it before the first opened.
//
// What a layer uses, for its whole life:
//   const isTopmost = useModalLayer(dialogRef);   // the element with role "dialog"
//   … in its key handler: if (!isTopmost()) return;
// What the views behind use: `useModalOpen()` turns their key maps off.

const overLayersAttribute = 'data-over-layers';

/** Marks an element that stays live above every layer. */
export const overLayers = { [overLayersAttribute]: '' } as const;

interface Layer {
  element: HTMLElement;
  /** Where the focus goes when the layer opens or comes back on top with nothing focused in it yet. */
  firstFocus: () => HTMLElement;
  /** What had the focus when the layer opened. */
  opener: HTMLElement | null;
  /** The last element of the layer that had the focus. */
  lastFocus: HTMLElement | null;
}

let layers: readonly Layer[] = [];
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const anyOpen = () => layers.length > 0;
const topmost = (): Layer | undefined => layers[layers.length - 1];

function setLayers(next: readonly Layer[]): void {
  const wasOpen = layers.length > 0;
  layers = next;
  if (!wasOpen && next.length > 0) listen();
  if (wasOpen && next.length === 0) stopListening();
  syncInert();
  for (const listener of listeners) listener();
}

// ---- The page behind the topmost layer is inert.

/** Every element beside the path from `element` up to the body: the whole page but that element and its ancestors. */
function pageBehind(element: HTMLElement): HTMLElement[] {
  const behind: HTMLElement[] = [];
  for (let node: HTMLElement = element; node !== document.body && node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.hasAttribute(overLayersAttribute)) continue;
      behind.push(sibling);
    }
  }
  return behind;
}

/** The elements made inert here; one that the page made inert itself is not ours to wake. */
const madeInert = new Set<HTMLElement>();
let watcher: MutationObserver | null = null;

function syncInert(): void {
  const top = topmost();
  const want = new Set(top ? pageBehind(top.element) : []);
  for (const element of madeInert) {
    if (want.has(element)) continue;
    element.removeAttribute('inert');
    madeInert.delete(element);
  }
  for (const element of want) {
    if (element.hasAttribute('inert')) continue;
    element.setAttribute('inert', '');
    madeInert.add(element);
  }
  // Content added behind the layer while it shows (a progress bar, a new screen) is behind it too.
  watcher?.disconnect();
  if (!top || typeof MutationObserver === 'undefined') return;
  watcher ??= new MutationObserver(syncInert);
  for (let node = top.element.parentElement; node; node = node === document.body ? null : node.parentElement) {
    watcher.observe(node, { childList: true });
  }
}

// ---- The topmost layer keeps the focus.

const firstStop = (element: HTMLElement) => tabStops(element)[0] ?? element;

function usable(element: HTMLElement | null, within: HTMLElement): element is HTMLElement {
  return element !== null && canHoldFocus(element) && within.contains(element);
}

/** Where a Tab that the web view takes itself is to land, until its focus change or its key's release. */
let tabbingTo: HTMLElement | null = null;

function onFocusIn(e: FocusEvent): void {
  if (!(e.target instanceof HTMLElement)) return;
  const planned = tabbingTo;
  tabbingTo = null;
  const top = topmost();
  // A step of the web view's own that left the layer after all (an element it skips that the layer counts).
  if (planned && top && !top.element.contains(e.target)) {
    planned.focus();
    return;
  }
  const holder = [...layers].reverse().find((layer) => layer.element.contains(e.target as Node));
  if (holder) holder.lastFocus = e.target;
}

// The GTK web view reports Shift+Tab (the ISO_Left_Tab key) with the key value "Unidentified"; its code is Tab.
const isTab = (e: KeyboardEvent) => e.key === 'Tab' || e.code === 'Tab';

function onTab(e: KeyboardEvent): void {
  const top = topmost();
  if (!top || !isTab(e) || e.ctrlKey || e.altKey || e.metaKey) return;
  const step = tabStep(top.element, document.activeElement, e.shiftKey ? -1 : 1);
  // Between two of the layer's stops the web view steps itself: its step draws the focus ring, which a focus
  // moved by script does not in every engine. Into the layer and round its ends the step is taken here.
  if (step?.inner) {
    tabbingTo = step.stop;
    return;
  }
  e.preventDefault();
  moveFocus(step?.stop ?? top.element);
}

function onTabUp(e: KeyboardEvent): void {
  if (isTab(e)) tabbingTo = null;
}

function listen(): void {
  document.addEventListener('focusin', onFocusIn);
  window.addEventListener('keydown', onTab, true);
  window.addEventListener('keyup', onTabUp, true);
}

function stopListening(): void {
  document.removeEventListener('focusin', onFocusIn);
  window.removeEventListener('keydown', onTab, true);
  window.removeEventListener('keyup', onTabUp, true);
  tabbingTo = null;
}

function openLayer(layer: Layer): void {
  const active = document.activeElement;
  layer.opener = active instanceof HTMLElement && active !== document.body ? active : null;
  setLayers([...layers, layer]);
  moveFocus(layer.firstFocus());
}

function closeLayer(layer: Layer): void {
  const at = layers.indexOf(layer);
  if (at < 0) return;
  // A layer opened from this one (the shortcut sheet from Settings) goes back, when it closes, where this one would.
  const above = layers[at + 1];
  if (above && (!above.opener || layer.element.contains(above.opener))) above.opener = layer.opener;
  const wasTop = at === layers.length - 1;
  setLayers(layers.filter((l) => l !== layer));
  if (!wasTop) return;
  const top = topmost();
  if (top) moveFocus(usable(top.lastFocus, top.element) ? top.lastFocus : top.firstFocus());
  else giveFocusBack(layer.opener);
}

/**
 * Marks the calling layer as open while it is mounted; `dialog` is its element with role "dialog", which holds the
 * focus itself while it has no control (give it tabIndex −1). `firstFocus` picks where the focus goes when it opens;
 * by default its first control. The answer tells whether the layer is the topmost one now.
 */
export function useModalLayer(dialog: RefObject<HTMLElement>, firstFocus?: () => HTMLElement | null): () => boolean {
  const layerRef = useRef<Layer | null>(null);
  const pick = useRef(firstFocus);
  pick.current = firstFocus;
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const layer: Layer = {
      element,
      firstFocus: () => pick.current?.() ?? firstStop(element),
      opener: null,
      lastFocus: null,
    };
    layerRef.current = layer;
    openLayer(layer);
    return () => closeLayer(layer);
  }, [dialog]);
  return useCallback(() => layerRef.current !== null && topmost() === layerRef.current, []);
}

/** Whether any modal layer is open. */
export function useModalOpen(): boolean {
  return useSyncExternalStore(subscribe, anyOpen);
}
