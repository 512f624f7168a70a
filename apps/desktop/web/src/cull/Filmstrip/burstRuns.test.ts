import { describe, expect, it } from 'vitest';
import { photo } from '../state/testPhotos';
import { burstRuns } from './burstRuns';

// A run written as a list index for a single, or as [group, ...indices] for a burst.
type Picture = (number | [number, ...number[]])[];

const picture = (runs: ReturnType<typeof burstRuns>): Picture =>
  runs.map((run) => (run.kind === 'single' ? run.index : [run.group, ...run.indices]));

describe('burstRuns', () => {
  it.each<[string, (number | null)[], number[] | null, Picture]>([
    ['a burst of two, then two singles', [1, 1, null, 1], null, [[1, 0, 1], 2, 3]],
    ['no groups at all', [null, null, null], null, [0, 1, 2]],
    ['a one-frame group is a single', [null, 2, null], null, [0, 1, 2]],
    ['one group split by a shown photo gives two runs', [1, 1, null, 1, 1], null, [[1, 0, 1], 2, [1, 3, 4]]],
    ['neighbouring groups stay apart', [1, 1, 2, 2, 2], null, [[1, 0, 1], [2, 2, 3, 4]]],
    ['a one-frame run of a group next to another group', [1, 2, 2, 1], null, [0, [2, 1, 2], 3]],
    ['a hidden photo between two frames does not split them', [1, 1, null, 1], [0, 1, 3], [[1, 0, 1, 3]]],
    ['a filter leaving one frame of a group shows a single', [3, 3, 3], [1], [1]],
    ['nothing visible', [1, 1], [], []],
  ])('%s', (_, groups, visible, want) => {
    const photos = groups.map((group, i) => photo(i, { group }));
    expect(picture(burstRuns(photos, visible ?? photos.map((_p, i) => i)))).toEqual(want);
  });
});
