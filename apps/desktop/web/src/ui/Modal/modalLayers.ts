import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';

// The modal dialogs on show, in the order they opened. Keys belong to the topmost one alone: Settings opened over
// the send dialog, or the shortcut sheet over Settings, must get their own Enter, Escape and arrows rather than
// have the dialog beneath act on them unseen; and the workspace behind any dialog takes no keys at all.
//
// What a dialog uses:
//   const isTopmost = useModalLayer();       // for the dialog's whole life
//   … in its key handler: if (!isTopmost()) return;
// What the views behind use: `useModalOpen()` turns their key maps off.

let layers: readonly object[] = [];
const listeners = new Set<() => void>();

function setLayers(next: readonly object[]): void {
  layers = next;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const anyOpen = () => layers.length > 0;

/** Marks the calling dialog as open while it is mounted; the answer tells whether it is the topmost one now. */
export function useModalLayer(): () => boolean {
  const [layer] = useState(() => ({}));
  useEffect(() => {
    setLayers([...layers, layer]);
    return () => setLayers(layers.filter((l) => l !== layer));
  }, [layer]);
  return useCallback(() => layers[layers.length - 1] === layer, [layer]);
}

/** Whether any modal dialog is open. */
export function useModalOpen(): boolean {
  return useSyncExternalStore(subscribe, anyOpen);
}
