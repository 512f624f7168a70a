import { describe, expect, it } from 'vitest';
import { cullCounts, nearestVisible, nextFilter, stepVisible, visibleIndices, type CullFilter } from './cullState';
import { state } from './testPhotos';

describe('nearestVisible', () => {
  it.each<[string, CullFilter, number, number]>([
    ['', 'all', 0, 0],
    ['uuu', 'all', 1, 1],
    ['kuk', 'keepers', 2, 2],
    ['uuk', 'keepers', 0, 2],
    ['rru', 'rejects', 2, 1],
    ['Uuu', 'flagged', 2, 0],
    // ties go to the lower index
    ['kuuuk', 'keepers', 2, 0],
    ['ukuk', 'keepers', 2, 1],
    // nothing visible: the index itself
    ['uuu', 'keepers', 1, 1],
  ])('%j under %s at %i is %i', (pic, filter, i, want) => {
    expect(nearestVisible(state(pic, { filter }), i)).toBe(want);
  });
});

describe('stepVisible', () => {
  it.each<[string, CullFilter, number, 1 | -1, number]>([
    ['uuu', 'all', 0, 1, 1],
    ['uuu', 'all', 2, 1, 2],
    ['uuu', 'all', 0, -1, 0],
    ['', 'all', 0, 1, 0],
    ['kukuk', 'keepers', 0, 1, 2],
    ['kukuk', 'keepers', 4, -1, 2],
    ['kukuk', 'keepers', 4, 1, 4],
    // from a photo the filter hides: the next visible one, else the nearest, which may lie behind
    ['ukuuk', 'keepers', 2, -1, 1],
    ['kuuru', 'keepers', 3, 1, 0],
    ['uuu', 'keepers', 1, 1, 1],
  ])('%j under %s from %i by %i is %i', (pic, filter, i, d, want) => {
    expect(stepVisible(state(pic, { filter }), i, d)).toBe(want);
  });
});

describe('visibleIndices and cullCounts', () => {
  it.each<[string, CullFilter, number[]]>([
    ['KuRrU', 'all', [0, 1, 2, 3, 4]],
    ['KuRrU', 'flagged', [0, 2, 4]],
    ['KuRrU', 'keepers', [0]],
    ['KuRrU', 'rejects', [2, 3]],
    ['', 'all', []],
  ])('%j under %s shows %j', (pic, filter, want) => {
    expect(visibleIndices(state(pic, { filter }))).toEqual(want);
  });

  it('counts each verdict once, an explicit null as undecided, and nothing for photos no longer listed', () => {
    const s = state('KuRrU');
    const verdicts = { ...s.verdicts, [s.photos[1].id]: null, 'gone-1': 'reject' as const };
    expect(cullCounts({ ...s, verdicts })).toEqual({ total: 5, keep: 1, reject: 2, undecided: 2, flagged: 3 });
    expect(cullCounts(state(''))).toEqual({ total: 0, keep: 0, reject: 0, undecided: 0, flagged: 0 });
  });
});

describe('nextFilter', () => {
  it.each<[CullFilter, number, CullFilter]>([
    ['all', 0, 'keepers'],
    ['keepers', 0, 'rejects'],
    ['rejects', 0, 'all'],
    // a pass that flagged nothing leaves "flagged" outside the cycle
    ['flagged', 0, 'all'],
    ['all', 3, 'flagged'],
    ['flagged', 3, 'keepers'],
    ['rejects', 3, 'all'],
  ])('after %s with %i flagged comes %s', (current, flagged, want) => {
    expect(nextFilter(current, flagged)).toBe(want);
  });
});
