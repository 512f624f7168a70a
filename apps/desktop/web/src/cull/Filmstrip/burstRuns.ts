import type { CullPhoto } from '../../bridge/source';

// The filmstrip boxes bursts: consecutive visible photos of one group form a run. Runs are taken over the
// visible photos only, so a filter that hides a frame between two others of its group does not split them,
// while a shown photo of another group does.

export type StripRun = { kind: 'single'; index: number } | { kind: 'burst'; group: number; indices: number[] };

export function burstRuns(photos: readonly CullPhoto[], visible: readonly number[]): StripRun[] {
  const runs: StripRun[] = [];
  for (const index of visible) {
    const group = photos[index].group;
    const last = runs.length > 0 ? runs[runs.length - 1] : null;
    if (group === null) runs.push({ kind: 'single', index });
    else if (last?.kind === 'burst' && last.group === group) last.indices.push(index);
    else runs.push({ kind: 'burst', group, indices: [index] });
  }
  return runs.map((run) => (run.kind === 'burst' && run.indices.length === 1 ? { kind: 'single', index: run.indices[0] } : run));
}
