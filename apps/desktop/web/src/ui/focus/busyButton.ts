/**
 * The props of a button while its work runs (the pass, a send, an update check, an open folder dialog): it says it
 * is unavailable and takes no press, yet keeps the focus, which the web view drops from a disabled button.
 */
export function busyButton(busy: boolean, onClick: () => void) {
  return { 'aria-disabled': busy || undefined, onClick: busy ? undefined : onClick };
}
