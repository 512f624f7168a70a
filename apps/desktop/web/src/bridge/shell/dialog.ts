import { invoke } from './core';

/** Asks the user for one folder; answers its path, or null when the dialog was cancelled. */
export async function openFolderDialog(title: string): Promise<string | null> {
  const answer = await invoke<unknown>('dialog.open', { directory: true, multiple: false, title });
  return typeof answer === 'string' ? answer : null;
}
