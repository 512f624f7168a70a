import { describe, expect, it } from 'vitest';
import { entriesWithin, entryBox, paneGeometry, scrollToShow, trackHeight } from './paneLayout';

const list = paneGeometry(false, 220);
// 215 px of track: two 105 px cells 5 px apart, 70 px high.
const cells = paneGeometry(true, 215);

describe('paneGeometry and entryBox', () => {
  it('stacks file rows 26 px apart', () => {
    expect(entryBox(list, 3)).toEqual({ top: 78, left: 0, width: 220, height: 26 });
    expect(trackHeight(list, 10)).toBe(260);
  });

  it('lays cells out two by two', () => {
    expect(cells).toMatchObject({ columns: 2, width: 105, height: 70, pitch: 75, top: 6 });
    expect([entryBox(cells, 0), entryBox(cells, 3)]).toEqual([
      { top: 0, left: 0, width: 105, height: 70 },
      { top: 75, left: 110, width: 105, height: 70 },
    ]);
    expect([trackHeight(cells, 0), trackHeight(cells, 3), trackHeight(cells, 4)]).toEqual([0, 145, 145]);
  });
});

describe('entriesWithin', () => {
  it.each([
    ['rows at the top', list, 100, -50, 60, 0, 3],
    ['rows further down', list, 100, 260, 300, 10, 12],
    ['past the last row', list, 100, 5000, 6000, 100, 100],
    ['cells, whole rows', cells, 9, 80, 160, 2, 6],
    ['cells, a last row of one', cells, 9, 290, 400, 6, 9],
  ])('%s', (_, g, count, from, to, first, end) => {
    expect(entriesWithin(g, count, from, to)).toEqual({ first, end });
  });
});

describe('scrollToShow', () => {
  it.each([
    ['in view: no move', list, 4, 50, 200, 50],
    ['above: up to its top', list, 1, 50, 200, 26],
    ['below: just enough to show its foot', list, 10, 0, 200, 86],
    ['a cell below, with the list’s top padding', cells, 6, 0, 200, 6 + 3 * 75 + 70 - 200],
  ])('%s', (_, g, index, scrollTop, view, want) => {
    expect(scrollToShow(g, index, scrollTop, view)).toBe(want);
  });
});
