/** The Settings chord: "," with Meta or Ctrl, either one on every system. */
export function isSettingsKey(e: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey'>): boolean {
  return e.key === ',' && (e.metaKey || e.ctrlKey);
}
