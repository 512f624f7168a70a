import { describe, expect, it } from 'vitest';
import { cullReducer } from './cullReducer';
import { historyLimit, initialCullState, passesFilter, type CullAction, type CullSessionState } from './cullState';
import { deepFreeze, photo, picture, state } from './testPhotos';

const run = (s: CullSessionState, ...actions: CullAction[]) => actions.reduce(cullReducer, s);
const id = (i: number) => photo(i).id;
const keep = (advance = true): CullAction => ({ type: 'setVerdict', verdict: 'keep', advance });
const reject = (advance = true): CullAction => ({ type: 'setVerdict', verdict: 'reject', advance });
const ids = (s: CullSessionState) => s.photos.map((p) => p.id);

describe('cursor rules', () => {
  it.each<[string, CullSessionState, CullAction[], number, string?]>([
    ['a verdict on the last photo under "all" stays put', state('uuu', { cursor: 2 }), [keep()], 2, 'uuk'],
    ['a verdict without advance stays put', state('uuu', { cursor: 1 }), [reject(false)], 1, 'uru'],
    ['advance skips photos the filter hides', state('UuU', { filter: 'flagged' }), [keep()], 2, 'KuU'],
    ['rejecting a keeper under "keepers" goes to the next keeper', state('kukuk', { filter: 'keepers', cursor: 2 }), [reject()], 4],
    ['… or to the keeper before it when none follows', state('kukuk', { filter: 'keepers', cursor: 4 }), [reject()], 2],
    ['move steps one visible photo whatever the size of delta', state('uuuu', { cursor: 1 }), [{ type: 'move', delta: 5 }], 2],
    ['a negative delta steps back', state('uuuu', { cursor: 2 }), [{ type: 'move', delta: -3 }], 1],
    ['delta 0 counts as forward', state('uuuu', { cursor: 2 }), [{ type: 'move', delta: 0 }], 3],
    ['move stops at the last visible photo', state('kuku', { filter: 'keepers', cursor: 2 }), [{ type: 'move', delta: 1 }], 2],
    ['move from a hidden cursor with nothing ahead lands behind', state('kuur', { filter: 'keepers', cursor: 3 }), [{ type: 'move', delta: 1 }], 0],
    ['goto a hidden photo takes the nearest visible', state('kuuk', { filter: 'keepers' }), [{ type: 'goto', index: 2 }], 3],
    ['goto between two at equal distance takes the lower', state('kuk', { filter: 'keepers', cursor: 2 }), [{ type: 'goto', index: 1 }], 0],
    ['goto past the end stays in the list', state('uuu'), [{ type: 'goto', index: 9 }], 2],
    ['goto before the start stays in the list', state('uuu', { cursor: 2 }), [{ type: 'goto', index: -4 }], 0],
    ['goto ignoring the filter lands on a hidden photo', state('kuuk', { filter: 'keepers' }), [{ type: 'goto', index: 2, ignoreFilter: true }], 2],
    ['… but still within the list', state('kuuk', { filter: 'keepers' }), [{ type: 'goto', index: 7, ignoreFilter: true }], 3],
    ['a filter that hides everything leaves the cursor', state('uuu', { cursor: 1 }), [{ type: 'setFilter', filter: 'keepers' }], 1],
    ['a filter moves the cursor to the nearest, lower on a tie', state('kuuuk', { cursor: 2 }), [{ type: 'setFilter', filter: 'keepers' }], 0],
    ['resolving a burst focuses the kept frame', state('uuuu'), [{ type: 'resolveGroup', keepId: id(2), ids: [id(1), id(2), id(3)] }], 2, 'urkr'],
    ['… even when the filter hides it', state('uuuu', { filter: 'rejects' }), [{ type: 'resolveGroup', keepId: id(2), ids: [id(1), id(2), id(3)] }], 2],
  ])('%s', (_name, start, actions, cursor, pic) => {
    const end = run(start, ...actions);
    expect(end.cursor).toBe(cursor);
    if (pic) expect(picture(end)).toBe(pic);
  });

  it('moving and jumping leave the peek; verdicts and filters keep it', () => {
    const zoomed = state('uuuu', { cursor: 1, zoom: true });
    expect(run(zoomed, { type: 'move', delta: 1 }).zoom).toBe(false);
    expect(run(zoomed, { type: 'goto', index: 3 }).zoom).toBe(false);
    expect(run(zoomed, keep()).zoom).toBe(true);
    expect(run(zoomed, { type: 'setFilter', filter: 'flagged' }).zoom).toBe(true);
    expect(run(zoomed, { type: 'toggleZoom' }).zoom).toBe(false);
  });
});

describe('undo', () => {
  it('takes back a whole burst resolution in one step and focuses the kept frame', () => {
    const start = state('kuru', { cursor: 3 });
    const resolved = run(start, { type: 'resolveGroup', keepId: id(1), ids: [id(0), id(1), 'not-listed', id(2)] }, { type: 'move', delta: 1 });
    expect(picture(resolved)).toBe('rkru');
    expect(resolved.history).toHaveLength(1);
    const undone = run(resolved, { type: 'undo' });
    expect(picture(undone)).toBe('kuru');
    expect(undone.verdicts[id(1)]).toBeNull();
    expect(undone.cursor).toBe(1);
    expect(undone.history).toEqual([]);
  });

  it('puts the cursor on the restored photo even when the filter hides it', () => {
    const s = run(state('uuk'), keep(), { type: 'setFilter', filter: 'keepers' }, { type: 'goto', index: 2 });
    const undone = run(s, { type: 'undo' });
    expect(undone.cursor).toBe(0);
    expect(passesFilter(undone, undone.photos[0])).toBe(false);
    expect(run(undone, { type: 'move', delta: 1 }).cursor).toBe(2);
  });

  it('restores the verdict of a removed photo and leaves the cursor', () => {
    const s = run(state('uuu', { cursor: 1 }), reject(), { type: 'removeRejected' });
    expect(ids(s)).toEqual([id(0), id(2)]);
    const undone = run(s, { type: 'undo' });
    expect(undone.verdicts[id(1)]).toBeNull();
    expect(undone.cursor).toBe(s.cursor);
  });

  it(`keeps the last ${historyLimit} steps`, () => {
    let s = state('u');
    for (let k = 0; k <= historyLimit; k++) s = run(s, k % 2 === 0 ? keep(false) : reject(false));
    expect(s.history).toHaveLength(historyLimit);
    // The very first step (undecided to keep) fell off; undoing everything left ends on its result.
    expect(s.history[0].prev).toBe('keep');
    for (let k = 0; k < historyLimit; k++) s = run(s, { type: 'undo' });
    expect(s.history).toEqual([]);
    expect(s.verdicts[id(0)]).toBe('keep');
    expect(run(s, { type: 'undo' })).toBe(s);
  });

  it('counts a burst resolution as one entry against the cap', () => {
    let s = state('uuuu');
    for (let k = 0; k < historyLimit; k++) s = run(s, keep(false));
    s = run(s, { type: 'resolveGroup', keepId: id(3), ids: [id(2), id(3)] });
    expect(s.history).toHaveLength(historyLimit);
    expect(s.history[historyLimit - 1].batch).toEqual([
      { id: id(2), prev: null },
      { id: id(3), prev: null },
    ]);
  });
});

describe('remove rejected and restore', () => {
  it('twice each gives the list back in its former order, cursor on the same photo', () => {
    const start = state('rukrur', { cursor: 2 });
    const once = run(start, { type: 'removeRejected' });
    expect(ids(once)).toEqual([id(1), id(2), id(4)]);
    expect(once.cursor).toBe(1);
    const twice = run(once, { type: 'goto', index: 2 }, reject(false), { type: 'goto', index: 1 }, { type: 'removeRejected' });
    expect(ids(twice)).toEqual([id(1), id(2)]);
    expect(twice.removed).toHaveLength(2);
    const back = run(twice, { type: 'restoreRemoved' }, { type: 'restoreRemoved' });
    expect(ids(back)).toEqual(ids(start));
    expect(back.cursor).toBe(2);
    expect(back.removed).toEqual([]);
    expect(run(back, { type: 'restoreRemoved' })).toBe(back);
  });

  it.each<[string, string, number, number]>([
    ['the focused photo stays', 'rurku', 3, 1],
    ['the focused photo goes: same index, cut to the list', 'uurrr', 4, 1],
    ['the focused photo goes, a later one takes its place', 'urruu', 1, 1],
  ])('cursor when %s', (_name, pic, cursor, want) => {
    expect(run(state(pic, { cursor }), { type: 'removeRejected' }).cursor).toBe(want);
  });

  it('takes every photo out when all are rejected, and brings all back', () => {
    const start = state('rrr', { cursor: 2 });
    const empty = run(start, { type: 'removeRejected' });
    expect(empty.photos).toEqual([]);
    expect(empty.cursor).toBe(0);
    const back = run(empty, { type: 'restoreRemoved' });
    expect(ids(back)).toEqual(ids(start));
    expect(back.cursor).toBe(0);
  });

  it('puts photos back at their former place, or at the end of a list that shrank since', () => {
    const removed = run(state('urrr', { cursor: 0 }), { type: 'removeRejected' });
    // The photo between was removed again by the next batch: positions 1 to 3 then exceed the list.
    const shrunk = { ...removed, photos: [] };
    expect(ids(run(shrunk, { type: 'restoreRemoved' }))).toEqual([id(1), id(2), id(3)]);
  });

  it('leaves removed photos out of a later pass: restored, they carry what they had', () => {
    const s = run(state('Ru'), { type: 'removeRejected' });
    const results = [
      { id: id(0), flag: null, group: 4, quality: 900 },
      { id: id(1), flag: 'duplicate' as const, group: 4, quality: 800 },
    ];
    const back = run(s, { type: 'cullDone', results }, { type: 'restoreRemoved' });
    expect(back.photos.map((p) => [p.flag, p.group, p.quality])).toEqual([
      ['soft', null, 0],
      ['duplicate', 4, 800],
    ]);
  });
});

describe('the suggestion pass', () => {
  it('takes each result by id, nulls included, and ignores results for unknown ids', () => {
    const start = run(state('Uuu'), { type: 'cullStart', total: 3 }, { type: 'cullProgress', done: 1, total: 3 });
    expect(start.cull).toEqual({ status: 'running', done: 1, total: 3 });
    const done = run(start, {
      type: 'cullDone',
      results: [
        { id: id(0), flag: null, group: null, quality: 12 },
        { id: id(2), flag: 'eyes_closed', group: 3, quality: 40 },
        { id: 'elsewhere', flag: 'soft', group: 1, quality: 1 },
      ],
    });
    expect(done.photos.map((p) => [p.flag, p.group, p.quality])).toEqual([
      [null, null, 12],
      [null, null, 0],
      ['eyes_closed', 3, 40],
    ]);
    expect(done.photos[1]).toBe(start.photos[1]);
    expect(done.cull).toEqual({ status: 'done', done: 3, total: 3 });
  });

  it('ends a failed pass (no results) as done without touching the photos', () => {
    const start = run(state('uuuu'), { type: 'cullStart', total: 4 });
    const done = run(start, { type: 'cullDone', results: [] });
    expect(done.photos).toBe(start.photos);
    expect(done.cull).toEqual({ status: 'done', done: 4, total: 4 });
  });
});

describe('loaded', () => {
  it('starts afresh with the given photos and verdicts, keeping only the filter', () => {
    const busy = run(state('Rukr', { filter: 'rejects', zoom: true }), { type: 'cullStart', total: 4 }, { type: 'goto', index: 3 }, keep(), { type: 'removeRejected' });
    const photos = [photo(7), photo(8)];
    const next = run(busy, { type: 'loaded', photos, verdicts: { [id(8)]: 'keep' } });
    expect(next).toEqual({ ...initialCullState, photos, verdicts: { [id(8)]: 'keep' }, filter: 'rejects' });
    expect(run(busy, { type: 'loaded', photos }).verdicts).toEqual({});
  });
});

describe('an action that changes nothing answers the same state', () => {
  it.each<[string, CullSessionState, CullAction]>([
    ['clearZoom with zoom off', state('uu'), { type: 'clearZoom' }],
    ['a verdict with no photo', state(''), keep()],
    ['undo with no history', state('ku'), { type: 'undo' }],
    ['removing with no reject', state('kuk'), { type: 'removeRejected' }],
    ['restoring with nothing removed', state('r'), { type: 'restoreRemoved' }],
    ['resolving with a keepId not listed', state('uu'), { type: 'resolveGroup', keepId: 'gone', ids: ['gone', id(0)] }],
    ['resolving with a keepId outside ids', state('uu'), { type: 'resolveGroup', keepId: id(0), ids: [id(1)] }],
    ['a move at the end', state('uu', { cursor: 1 }), { type: 'move', delta: 1 }],
    ['goto the focused photo', state('uu', { cursor: 1 }), { type: 'goto', index: 1 }],
    ['the filter already set', state('uk', { filter: 'keepers', cursor: 1 }), { type: 'setFilter', filter: 'keepers' }],
    ['progress already shown', state('uu', { cull: { status: 'running', done: 1, total: 2 } }), { type: 'cullProgress', done: 1, total: 2 }],
    ['the same results again', state('U', { cull: { status: 'done', done: 1, total: 1 } }), { type: 'cullDone', results: [{ id: id(0), flag: 'soft', group: null, quality: 0 }] }],
  ])('%s', (_name, s, action) => {
    expect(cullReducer(s, action)).toBe(s);
  });
});

it('never changes a state in place', () => {
  const rich = deepFreeze(
    run(state('KurRuu', { cursor: 1 }), reject(), { type: 'removeRejected' }, { type: 'resolveGroup', keepId: id(1), ids: [id(1), id(4)] }),
  );
  const snapshot = JSON.stringify(rich);
  const actions: CullAction[] = [
    { type: 'loaded', photos: [photo(9)] },
    { type: 'cullStart', total: 3 },
    { type: 'cullProgress', done: 2, total: 3 },
    { type: 'cullDone', results: [{ id: id(1), flag: 'exposure', group: 2, quality: 5 }] },
    keep(),
    { type: 'resolveGroup', keepId: id(4), ids: [id(1), id(4)] },
    { type: 'undo' },
    { type: 'move', delta: -1 },
    { type: 'goto', index: 2 },
    { type: 'setFilter', filter: 'flagged' },
    { type: 'toggleZoom' },
    { type: 'clearZoom' },
    { type: 'removeRejected' },
    { type: 'restoreRemoved' },
  ];
  for (const action of actions) expect(() => cullReducer(rich, action), action.type).not.toThrow();
  expect(JSON.stringify(rich)).toBe(snapshot);
});
