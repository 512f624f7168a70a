// Whether the library pane shows, remembered across launches. Storage that cannot be read counts as open, and
// one that cannot be written only costs the next launch the choice.

export const paneKey = 'quorvane.pane';

export function readPaneOpen(storage?: Storage): boolean {
  try {
    return (storage ?? localStorage).getItem(paneKey) !== 'closed';
  } catch {
    return true;
  }
}

export function writePaneOpen(open: boolean, storage?: Storage): void {
  try {
    (storage ?? localStorage).setItem(paneKey, open ? 'open' : 'closed');
  } catch {
    // See above.
  }
}
