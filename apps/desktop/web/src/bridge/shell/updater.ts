import { invoke } from './core';

export interface Update {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  /** Fetches, verifies and installs the update; resolves once the new program is in place. */
  downloadAndInstall(): Promise<void>;
}

interface UpdateAnswer {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

/** Asks the shell's update feed for a newer version; null when the running one is the latest. */
export async function check(): Promise<Update | null> {
  const answer = await invoke<UpdateAnswer | null>('updater.check');
  if (!answer) return null;
  return {
    version: String(answer.version),
    currentVersion: String(answer.currentVersion),
    date: answer.date ?? null,
    body: answer.body ?? null,
    downloadAndInstall: () => invoke<void>('updater.download_and_install'),
  };
}
