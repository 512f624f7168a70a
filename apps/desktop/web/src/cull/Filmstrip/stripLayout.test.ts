import { describe, expect, it } from 'vitest';
import { photo } from '../state/testPhotos';
import { burstRuns } from './burstRuns';
import { layoutStrip, runsWithin, type Span } from './stripLayout';

describe('layoutStrip', () => {
  it('places singles and burst boxes with the style sheet’s gaps and paddings', () => {
    // A portrait single, a burst of two 3:2 frames, a 3:2 single; at 118 px singles are 88 px high, burst
    // frames 80.
    const photos = [photo(0, { aspect: 0.5 }), photo(1, { group: 2 }), photo(2, { group: 2 }), photo(3)];
    const layout = layoutStrip(burstRuns(photos, [0, 1, 2, 3]), photos, 118);
    expect(layout.runs).toEqual([
      { left: 12, width: 44 },
      { left: 62, width: 4 + 120 + 6 + 120 + 4 },
      { left: 322, width: 132 },
    ]);
    expect([...layout.thumbs]).toEqual([
      [0, { left: 12, width: 44 }],
      [1, { left: 66, width: 120 }],
      [2, { left: 192, width: 120 }],
      [3, { left: 322, width: 132 }],
    ]);
    expect(layout.width).toBe(322 + 132 + 12);
  });

  it('is empty with nothing visible', () => {
    expect(layoutStrip([], [], 118)).toEqual({ runs: [], thumbs: new Map(), width: 0 });
  });
});

describe('runsWithin', () => {
  const spans: Span[] = [
    { left: 12, width: 100 },
    { left: 118, width: 100 },
    { left: 224, width: 100 },
    { left: 330, width: 100 },
  ];
  it.each([
    ['everything', -1000, 1000, 0, 4],
    ['the middle two', 150, 300, 1, 3],
    ['a gap between two runs touches neither', 113, 117, 1, 1],
    ['an edge exactly at a run’s end leaves it out', 112, 120, 1, 2],
    ['past the end', 500, 900, 4, 4],
    ['before the start', -300, 0, 0, 0],
  ])('%s', (_, from, to, first, end) => {
    expect(runsWithin(spans, from, to)).toEqual({ first, end });
  });
});
