import { useEffect } from 'react';
import { useLatest } from './useLatest';

// The workspace's keyboard: one listener for the single-key map while it is active, and one for the pane key,
// which works with or without photos. Keys are matched on the key value, so the map follows the user's layout.

export type CullKeyHandler =
  | 'reject'
  | 'keep'
  | 'clear'
  | 'next'
  | 'prev'
  | 'first'
  | 'last'
  | 'toggleZoom'
  | 'exitZoom'
  | 'undo'
  | 'cycleFilter'
  | 'compare'
  | 'keepSharpest'
  | 'help';

export type CullKeyHandlers = Readonly<Record<CullKeyHandler, () => void>>;

const keyMap: ReadonlyMap<string, CullKeyHandler> = new Map([
  ...(['1', 'x', 'X'] as const).map((k) => [k, 'reject'] as const),
  ...(['2', '3', 'p', 'P'] as const).map((k) => [k, 'keep'] as const),
  ['0', 'clear'],
  ...(['ArrowRight', 'd', 'D'] as const).map((k) => [k, 'next'] as const),
  ...(['ArrowLeft', 'a', 'A'] as const).map((k) => [k, 'prev'] as const),
  ['Home', 'first'],
  ['End', 'last'],
  ...(['z', 'Z', ' '] as const).map((k) => [k, 'toggleZoom'] as const),
  ['Escape', 'exitZoom'],
  ...(['u', 'U', 'Backspace'] as const).map((k) => [k, 'undo'] as const),
  ...(['f', 'F'] as const).map((k) => [k, 'cycleFilter'] as const),
  ...(['c', 'C'] as const).map((k) => [k, 'compare'] as const),
  ...(['k', 'K'] as const).map((k) => [k, 'keepSharpest'] as const),
  ['?', 'help'],
]);

/** Typing somewhere must never give a verdict: fields, selects and editable content keep their keys. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return (target as HTMLElement).isContentEditable === true || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

type KeyInput = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'target'>;

/** The handler a key press calls, or null when the map leaves it alone (modifier chords, typing, other keys). */
export function cullKeyFor(e: KeyInput): CullKeyHandler | null {
  if (e.metaKey || e.ctrlKey || e.altKey || isTypingTarget(e.target)) return null;
  return keyMap.get(e.key) ?? null;
}

/** The pane key: "\" with Meta or Ctrl, either one on every system. */
export function isPaneKey(e: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey'>): boolean {
  return e.key === '\\' && (e.metaKey || e.ctrlKey);
}

export function useCullKeys(active: boolean, handlers: CullKeyHandlers): void {
  const latest = useLatest(handlers);
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      const handler = cullKeyFor(e);
      if (!handler) return;
      // Escape stays available to whatever else listens for it (a menu, a dialog's own handling).
      if (handler !== 'exitZoom') e.preventDefault();
      latest.current[handler]();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active, latest]);
}

export function usePaneKey(active: boolean, onToggle: () => void): void {
  const latest = useLatest(onToggle);
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isPaneKey(e)) return;
      e.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active, latest]);
}
