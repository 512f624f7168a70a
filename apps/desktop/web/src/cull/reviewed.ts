import type { CullCounts } from './state/cullState';

// How far the user has got through the folder: the library pane and the status bar both show it.

export function reviewedCount(counts: CullCounts): number {
  return counts.total - counts.undecided;
}

/** Whole percent, 0 for an empty folder. */
export function reviewedPercent(counts: CullCounts): number {
  return counts.total > 0 ? Math.round((reviewedCount(counts) / counts.total) * 100) : 0;
}
