import { describe, expect, it } from 'vitest';
import { cullReducer } from '../state/cullReducer';
import type { CullSessionState } from '../state/cullState';
import { photo, state } from '../state/testPhotos';
import {
  buildSavedSession,
  loadCullSession,
  saveCullSession,
  savedSessionLimit,
  sessionIndexKey,
  sessionKey,
  touchCullSessionIndex,
  type SavedCullSession,
} from './savedSession';
import { RoomStorage } from './testStorage';

const folder = (k: number) => `/shoots/2026-0${k % 10} day ${k}`;
const record = (names: Record<string, 'keep' | 'reject'> = {}, savedAt = 1): SavedCullSession => ({ verdicts: names, cursorName: 'IMG_0000.CR3', savedAt });
const index = (storage: Storage = localStorage): unknown => JSON.parse(storage.getItem(sessionIndexKey) ?? 'null');

describe('the saved record', () => {
  it('keeps verdicts by file name, the cursor by name, and its keys in the stored order', () => {
    const s = { ...state('kuRr', { cursor: 2 }) };
    const saved = buildSavedSession(s, 1_754_000_000_000)!;
    expect(JSON.stringify(saved)).toBe(
      '{"verdicts":{"IMG_0000.CR3":"keep","IMG_0002.CR3":"reject","IMG_0003.CR3":"reject"},"cursorName":"IMG_0002.CR3","savedAt":1754000000000}',
    );
  });

  it.each<[string, CullSessionState['cull']['status'], boolean]>([
    ['before any pass', 'idle', false],
    ['while the pass runs', 'running', false],
    ['after the pass', 'done', true],
  ])('carries flags only after a finished pass: %s', (_name, status, hasFlags) => {
    const s = state('Uu', { cull: { status, done: 0, total: 2 } });
    const saved = buildSavedSession(s, 5)!;
    expect(Object.keys(saved)).toEqual(hasFlags ? ['verdicts', 'flags', 'cursorName', 'savedAt'] : ['verdicts', 'cursorName', 'savedAt']);
    if (hasFlags) {
      expect(saved.flags).toEqual({
        'IMG_0000.CR3': { flag: 'soft', group: null, quality: 0 },
        'IMG_0001.CR3': { flag: null, group: null, quality: 0 },
      });
    }
  });

  it('has nothing for photos taken out by "Remove rejected", and is null for an empty list', () => {
    const s = cullReducer(state('rku', { cursor: 1 }), { type: 'removeRejected' });
    expect(buildSavedSession(s, 1)!.verdicts).toEqual({ 'IMG_0001.CR3': 'keep' });
    expect(buildSavedSession(cullReducer(state('rr'), { type: 'removeRejected' }))).toBeNull();
  });
});

describe('loadCullSession', () => {
  it.each<[string, string | null, SavedCullSession | null]>([
    ['nothing stored', null, null],
    ['empty text', '', null],
    ['invalid JSON', '{"verdicts":', null],
    ['an array', '[1]', null],
    ['a string', '"x"', null],
    ['null', 'null', null],
    ['verdicts of the wrong kind', '{"verdicts":[1],"cursorName":"a.jpg","savedAt":3}', { verdicts: {}, cursorName: 'a.jpg', savedAt: 3 }],
    [
      'foreign verdict values dropped',
      '{"verdicts":{"a.jpg":"keep","b.jpg":"maybe","c.jpg":null},"cursorName":7}',
      { verdicts: { 'a.jpg': 'keep' }, cursorName: '', savedAt: 0 },
    ],
    [
      'malformed flags read as none',
      '{"verdicts":{},"flags":{"a.jpg":{"flag":"blurry","group":"2","quality":null},"b.jpg":3,"c.jpg":{"flag":"soft","group":2,"quality":14}},"cursorName":"","savedAt":1}',
      { verdicts: {}, flags: { 'a.jpg': { flag: null, group: null, quality: 0 }, 'c.jpg': { flag: 'soft', group: 2, quality: 14 } }, cursorName: '', savedAt: 1 },
    ],
  ])('%s', (_name, stored, want) => {
    if (stored !== null) localStorage.setItem(sessionKey('/a'), stored);
    expect(loadCullSession('/a')).toEqual(want);
  });

  it('reads back exactly what was saved', () => {
    const saved = buildSavedSession(state('KuR', { cull: { status: 'done', done: 3, total: 3 }, cursor: 1 }), 9)!;
    expect(saveCullSession('/a', saved)).toEqual({ ok: true });
    expect(loadCullSession('/a')).toEqual(saved);
    expect(loadCullSession('/b')).toBeNull();
  });
});

describe('the index of saved folders', () => {
  it(`keeps the ${savedSessionLimit} folders saved last: the 11th deletes the record saved longest ago`, () => {
    for (let k = 1; k <= savedSessionLimit + 1; k++) saveCullSession(folder(k), record());
    expect(index()).toEqual(Array.from({ length: savedSessionLimit }, (_, k) => folder(savedSessionLimit + 1 - k)));
    expect(localStorage.getItem(sessionKey(folder(1)))).toBeNull();
    expect(loadCullSession(folder(2))).not.toBeNull();
    expect(Object.keys(localStorage).filter((key) => key.startsWith('quorvane.cull-session:'))).toHaveLength(savedSessionLimit);
  });

  it('moves a folder saved again to the front without deleting anything', () => {
    for (let k = 1; k <= savedSessionLimit; k++) saveCullSession(folder(k), record());
    saveCullSession(folder(1), record());
    expect((index() as string[])[0]).toBe(folder(1));
    expect(index()).toHaveLength(savedSessionLimit);
    expect(loadCullSession(folder(2))).not.toBeNull();
  });

  it.each([['invalid JSON', '[oops'], ['not a list', '{"a":1}'], ['foreign entries', '[3,null,"/kept"]']])(
    'reads %s as what it can and stores a clean list',
    (_name, stored) => {
      localStorage.setItem(sessionIndexKey, stored);
      expect(touchCullSessionIndex('/new')).toEqual({ ok: true });
      expect(index()).toEqual(stored.includes('/kept') ? ['/new', '/kept'] : ['/new']);
    },
  );
});

describe('saving into a full storage', () => {
  // Room for the index and about three records of this size.
  const big = (tag: string) => record(Object.fromEntries(Array.from({ length: 20 }, (_, k) => [`${tag}_${k}.CR3`, 'keep' as const])));
  const bytes = (path: string) => sessionKey(path).length + JSON.stringify(big('X')).length;

  it('gives up the records saved longest ago, never the open one, until the save fits', () => {
    const storage = new RoomStorage(bytes('/a') * 3 + 200);
    for (const path of ['/a', '/b', '/c']) expect(saveCullSession(path, big(path.slice(1)), storage)).toEqual({ ok: true });
    // "/a" again, then a new folder: "/b" is now the oldest and the only one to go.
    expect(saveCullSession('/a', big('a2'), storage)).toEqual({ ok: true });
    expect(saveCullSession('/d', big('d'), storage)).toEqual({ ok: true });
    expect(index(storage)).toEqual(['/d', '/a', '/c']);
    expect(storage.getItem(sessionKey('/b'))).toBeNull();
    expect(loadCullSession('/a', storage)!.verdicts).toHaveProperty('a2_0.CR3', 'keep');
  });

  it('reports the failure when nothing else can go, and keeps the open folder’s last record', () => {
    const storage = new RoomStorage(bytes('/a') + 120);
    expect(saveCullSession('/a', big('a'), storage)).toEqual({ ok: true });
    const larger = { ...big('a'), verdicts: { ...big('a').verdicts, ...big('more').verdicts } };
    expect(saveCullSession('/a', larger, storage)).toEqual({ ok: false, error: expect.stringContaining('quota') });
    expect(loadCullSession('/a', storage)).toEqual(big('a'));
  });

  it('gives up nothing when storage refuses for another reason', () => {
    const storage = new RoomStorage(Infinity);
    saveCullSession('/b', record(), storage);
    storage.refusal = new DOMException('The operation is insecure.', 'SecurityError');
    expect(saveCullSession('/a', record(), storage)).toEqual({ ok: false, error: expect.stringContaining('insecure') });
    expect(storage.getItem(sessionKey('/b'))).not.toBeNull();
  });

  it('treats a full storage when writing the index like a full storage when writing the record', () => {
    const storage = new RoomStorage(Infinity);
    saveCullSession('/old', record({ 'a.jpg': 'keep' }), storage);
    // Enough room for the new record, none left for the longer index.
    storage.room = storage.used() + sessionKey('/new').length + JSON.stringify(record()).length + 2;
    expect(saveCullSession('/new', record(), storage)).toEqual({ ok: true });
    expect(index(storage)).toEqual(['/new']);
    expect(storage.getItem(sessionKey('/old'))).toBeNull();
  });
});

it('never lets a file name reach the record’s prototype', () => {
  const s = { ...state('k'), photos: [photo(0, { name: '__proto__' })] };
  const saved = buildSavedSession(s, 1)!;
  saveCullSession('/p', saved);
  expect(Object.getPrototypeOf(loadCullSession('/p')!.verdicts)).toBe(Object.prototype);
  expect(loadCullSession('/p')!.verdicts).toEqual(JSON.parse('{"__proto__":"keep"}'));
});
