import { describe, expect, it } from 'vitest';
import type { CullPhoto } from '../../bridge/source';
import { cullReducer } from '../state/cullReducer';
import { initialCullState, type CullSessionState } from '../state/cullState';
import { photo, picture, state } from '../state/testPhotos';
import { emptyVerdictMemory, restoredToast, restoreSession, type RestoreInput } from './restore';
import { buildSavedSession, saveCullSession, sessionKey, type SavedCullSession } from './savedSession';

const path = '/shoots/wedding';
// A fresh scan of the folder: the ids of a new session, so nothing can match by id by accident.
const rescan = (names: string[]): CullPhoto[] => names.map((name, i) => ({ ...photo(i), id: String(900 + i), name }));
const names = (n: number) => Array.from({ length: n }, (_, i) => photo(i).name);

function restore(photos: CullPhoto[], extra: Partial<RestoreInput> = {}) {
  const input = { previous: null, path, photos, memory: emptyVerdictMemory, autoSuggest: false, ...extra };
  const r = restoreSession(input);
  const session = r.actions.reduce(cullReducer, initialCullState as CullSessionState);
  return { ...r, session };
}

function save(s: CullSessionState) {
  saveCullSession(path, buildSavedSession(s, 1)!);
}

describe('restoring from the saved record', () => {
  it('gives verdicts back by file name: renamed and missing files lose theirs, new files start undecided', () => {
    save(state('krkr'));
    const [a, , c] = names(4);
    const { session, toast } = restore(rescan([a, 'IMG_0001-renamed.CR3', c, 'IMG_0099.CR3']));
    expect(picture(session)).toBe('kuku');
    expect(toast).toEqual({ title: 'Restored 2 verdicts from your last session', tone: 'info', duration: 2600 });
  });

  it.each([
    [1, 'Restored 1 verdict from your last session'],
    [2, 'Restored 2 verdicts from your last session'],
    [31, 'Restored 31 verdicts from your last session'],
  ])('words the toast for %i', (n, title) => {
    expect(restoredToast(n).title).toBe(title);
  });

  it('shows no toast when no saved verdict matches', () => {
    save(state('kr'));
    expect(restore(rescan(['other.CR3'])).toast).toBeNull();
  });

  it.each<[string, CullSessionState['cull']['status'], boolean, boolean, boolean]>([
    ['saved before any pass, suggesting on its own', 'idle', true, false, true],
    ['saved before any pass, suggesting by hand', 'idle', false, false, false],
    ['saved while the pass ran', 'running', true, false, true],
    ['saved after the pass', 'done', true, true, false],
  ])('flags and the due pass: %s', (_name, status, autoSuggest, restoresFlags, passDue) => {
    const s = state('uu', { cull: { status, done: 0, total: 2 } });
    save({ ...s, photos: [photo(0, { flag: 'duplicate', group: 3, quality: 812 }), photo(1)] });
    const r = restore(rescan(names(2)), { autoSuggest });
    expect(r.passDue).toBe(passDue);
    expect(r.session.cull.status).toBe(restoresFlags ? 'done' : 'idle');
    expect(r.session.photos[0]).toMatchObject(restoresFlags ? { id: '900', flag: 'duplicate', group: 3, quality: 812 } : { flag: null, group: null, quality: 0 });
  });

  it('takes no pass flags for files the record does not know', () => {
    save({ ...state('u', { cull: { status: 'done', done: 1, total: 1 } }), photos: [photo(0, { flag: 'soft' })] });
    const r = restore(rescan(['new.CR3']), { autoSuggest: true });
    expect(r.actions.map((a) => a.type)).toEqual(['loaded']);
    expect(r.passDue).toBe(false);
  });

  it.each<[string, string, number, boolean]>([
    ['a later photo', 'IMG_0003.CR3', 3, true],
    ['the first photo', 'IMG_0000.CR3', 0, false],
    ['a file no longer there', 'IMG_0042.CR3', 0, false],
  ])('puts the cursor back on %s by name', (_name, cursorName, cursor, jumps) => {
    const saved: SavedCullSession = { verdicts: {}, cursorName, savedAt: 1 };
    localStorage.setItem(sessionKey(path), JSON.stringify(saved));
    const r = restore(rescan(names(5)));
    expect(r.session.cursor).toBe(cursor);
    expect(r.actions.some((a) => a.type === 'goto')).toBe(jumps);
  });

  it('starts an unreadable record afresh, without a message', () => {
    localStorage.setItem(sessionKey(path), '{"verdicts":{"IMG_0000.CR3":"ke');
    const r = restore(rescan(names(2)), { autoSuggest: true });
    expect(r).toMatchObject({ toast: null, passDue: true, actions: [{ type: 'loaded', verdicts: {} }] });
  });

  it('shows photos taken out by "Remove rejected" undecided when the folder reopens', () => {
    save(cullReducer(state('rkr', { cursor: 1 }), { type: 'removeRejected' }));
    expect(picture(restore(rescan(names(3))).session)).toBe('uku');
  });
});

describe('the verdict memory of this run', () => {
  // The folder as it was open until now, and a scan of it now: ids are places in each scan, so they start over.
  const before = (picture: string) => state(picture);
  const scan = (files: string[]): CullPhoto[] => files.map((name, i) => ({ ...photo(i), name }));

  it('wins over the saved record, by file name and without a toast; flags still come from the record', () => {
    save({ ...state('kk', { cull: { status: 'done', done: 2, total: 2 } }), photos: [photo(0, { flag: 'soft' }), photo(1)] });
    const memory = new Map([[path, new Map([[photo(0).name, null], [photo(1).name, 'reject' as const]])]]);
    const r = restore(rescan(names(2)), { memory });
    expect(r.session.verdicts).toEqual({ '900': null, '901': 'reject' });
    expect(r.toast).toBeNull();
    expect(r.session.photos[0].flag).toBe('soft');
  });

  it.each<[string, string[], string]>([
    ['the same files', names(3), 'rku'],
    ['a file that sorts first arrived meanwhile', ['IMG_0000-new.CR3', ...names(3)], 'urku'],
    ['a file left the folder', [names(3)[0], names(3)[2]], 'ru'],
  ])('keeps each verdict on its own file when the folder opens again: %s', (_name, files, expected) => {
    const previous = { path, session: before('rku') };
    expect(picture(restore(scan(files), { previous }).session)).toBe(expected);
  });

  it('keeps the verdict of a photo that "Remove rejected" took out, as the session still holds it', () => {
    const previous = { path, session: cullReducer(before('rk'), { type: 'removeRejected' }) };
    expect(picture(restore(scan(names(2)), { previous }).session)).toBe('rk');
  });

  it('keeps the outgoing folder’s verdicts, also when the same folder opens again', () => {
    const other = restoreSession({ previous: { path: '/a', session: before('k') }, path: '/b', photos: [], memory: emptyVerdictMemory, autoSuggest: false });
    expect([...other.memory]).toEqual([['/a', new Map([[photo(0).name, 'keep']])]]);
    const again = restoreSession({ previous: { path: '/a', session: before('r') }, path: '/a', photos: rescan(names(1)), memory: other.memory, autoSuggest: false });
    expect(again.memory.get('/a')).toEqual(new Map([[photo(0).name, 'reject']]));
    expect(again.actions).toEqual([{ type: 'loaded', photos: rescan(names(1)), verdicts: { '900': 'reject' } }]);
    expect(other.memory.get('/a')).toEqual(new Map([[photo(0).name, 'keep']]));
  });
});
