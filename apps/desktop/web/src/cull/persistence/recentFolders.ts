import { useCallback, useEffect, useState } from 'react';
import { loadCullSession } from './savedSession';

// The folders opened lately, most recent first, for the empty screen's Recent list and the library pane.
//
// What the workspace uses:
//   const recent = useRecentFolders(Boolean(source.openPath));
//   recent.folders                                          // the whole list of this run
//   recent.remember({ path, name, count: photos.length })  // after every successful open
//   recent.forget(path)                                     // the user drops a row; the saved record stays
//   savedVerdictCounts(path)                                // kept and rejected, for a row's figures
// Only a source that can open a known path stores the list; otherwise it lives and dies with the page.

export const recentFoldersKey = 'quorvane.bins';
/** Entries stored; the list in memory is not cut, so a long run shows every folder it opened. */
export const recentFolderLimit = 10;

export interface RecentFolder {
  path: string;
  name: string;
  count: number;
}

const isRecentFolder = (value: unknown): value is RecentFolder => {
  const v = value as Partial<RecentFolder> | null;
  return v !== null && typeof v === 'object' && typeof v.path === 'string' && typeof v.name === 'string' && typeof v.count === 'number';
};

/** Absent, unreadable or malformed storage gives an empty list; malformed entries are skipped. */
export function readRecentFolders(storage?: Storage): RecentFolder[] {
  try {
    const text = (storage ?? localStorage).getItem(recentFoldersKey);
    const raw: unknown = text ? JSON.parse(text) : [];
    return Array.isArray(raw) ? raw.filter(isRecentFolder).map(({ path, name, count }) => ({ path, name, count })) : [];
  } catch {
    return [];
  }
}

/** Stores the first entries; a storage that refuses keeps the list in memory only, which costs nothing but the next run's list. */
export function writeRecentFolders(folders: readonly RecentFolder[], storage?: Storage): void {
  try {
    (storage ?? localStorage).setItem(recentFoldersKey, JSON.stringify(folders.slice(0, recentFolderLimit)));
  } catch {
    // See above: the list of this run stays intact.
  }
}

export function withRecentFolder(folders: readonly RecentFolder[], entry: RecentFolder): RecentFolder[] {
  return [entry, ...folders.filter((f) => f.path !== entry.path)];
}

export function withoutRecentFolder(folders: readonly RecentFolder[], path: string): RecentFolder[] {
  return folders.filter((f) => f.path !== path);
}

/** The verdicts of a folder's saved record, as the Recent list shows them. */
export function savedVerdictCounts(path: string, storage?: Storage): { kept: number; rejected: number } {
  const counts = { kept: 0, rejected: 0 };
  for (const verdict of Object.values(loadCullSession(path, storage)?.verdicts ?? {})) {
    if (verdict === 'keep') counts.kept += 1;
    else counts.rejected += 1;
  }
  return counts;
}

export interface RecentFolders {
  folders: readonly RecentFolder[];
  remember(entry: RecentFolder): void;
  forget(path: string): void;
}

/** The list is read once; it is written when first shown and after every change, only when `persist`. */
export function useRecentFolders(persist: boolean, storage?: Storage): RecentFolders {
  const [folders, setFolders] = useState<RecentFolder[]>(() => (persist ? readRecentFolders(storage) : []));
  useEffect(() => {
    if (persist) writeRecentFolders(folders, storage);
  }, [folders, persist, storage]);
  const remember = useCallback((entry: RecentFolder) => setFolders((list) => withRecentFolder(list, entry)), []);
  const forget = useCallback((path: string) => setFolders((list) => withoutRecentFolder(list, path)), []);
  return { folders, remember, forget };
}
