import { describe, expect, it } from 'vitest';
import type { CullSuggestion } from '../bridge/source';
import { cullReducer } from './state/cullReducer';
import type { CullAction, CullSessionState } from './state/cullState';
import { photo, state } from './state/testPhotos';
import { createPassTracker, runSuggestionPass, type PassOutcome } from './suggestionPass';

// A pass under the test's control: progress and the answer arrive when the test says so.
function scriptedPass() {
  let progress: (done: number, total: number) => void = () => {};
  let settle: { resolve(r: CullSuggestion[]): void; reject(e: unknown): void } | undefined;
  const runCull = (onProgress: typeof progress) =>
    new Promise<CullSuggestion[]>((resolve, reject) => {
      progress = onProgress;
      settle = { resolve, reject };
    });
  return { runCull, progress: (d: number, t: number) => progress(d, t), answer: () => settle! };
}

function workspace(start: CullSessionState) {
  let session = start;
  const dispatched: CullAction['type'][] = [];
  const dispatch = (action: CullAction) => {
    dispatched.push(action.type);
    session = cullReducer(session, action);
  };
  return { dispatch, dispatched, get session() { return session; }, load: (s: CullSessionState) => (session = s) };
}

const result = (i: number): CullSuggestion => ({ id: photo(i).id, flag: 'soft', group: null, quality: 10 });

describe('runSuggestionPass', () => {
  it('shows progress and applies the results', async () => {
    const pass = scriptedPass();
    const ws = workspace(state('uu'));
    const running = runSuggestionPass(pass.runCull, ws.session, ws.dispatch, createPassTracker());
    pass.progress(1, 2);
    expect(ws.session.cull).toEqual({ status: 'running', done: 1, total: 2 });
    pass.answer().resolve([result(0)]);
    expect(await running).toEqual({ kind: 'done', results: [result(0)] });
    expect(ws.session.photos[0].flag).toBe('soft');
    expect(ws.session.cull.status).toBe('done');
  });

  it.each<[string, CullSessionState]>([
    ['before any pass', state('Uu')],
    ['after a finished pass', state('Uu', { cull: { status: 'done', done: 2, total: 2 } })],
  ])('puts a failed pass back as it was %s, with the photos unchanged', async (_name, start) => {
    const pass = scriptedPass();
    const ws = workspace(start);
    const running = runSuggestionPass(pass.runCull, ws.session, ws.dispatch, createPassTracker());
    pass.progress(1, 2);
    pass.answer().reject('no folder open');
    expect(await running).toEqual({ kind: 'failed', error: 'no folder open' });
    expect(ws.session.photos).toBe(start.photos);
    expect(ws.session.cull).toBe(start.cull);
  });

  it.each<[string, (answer: ReturnType<ReturnType<typeof scriptedPass>['answer']>) => void]>([
    ['results', (a) => a.resolve([result(0)])],
    ['a failure', (a) => a.reject(new Error('decode failed'))],
    ['"folder changed"', (a) => a.reject('folder changed')],
  ])('leaves the next folder alone when a pass outlived by its folder answers with %s', async (_name, answer) => {
    const tracker = createPassTracker();
    const old = scriptedPass();
    const ws = workspace(state('uu'));
    const outgoing = runSuggestionPass(old.runCull, ws.session, ws.dispatch, tracker);
    // The next folder is applied, and its own pass starts.
    tracker.invalidate();
    ws.load(cullReducer(ws.session, { type: 'loaded', photos: [photo(5), photo(6), photo(7)] }));
    const next = scriptedPass();
    const incoming = runSuggestionPass(next.runCull, ws.session, ws.dispatch, tracker);
    next.progress(1, 3);
    const before = ws.session;

    old.progress(2, 2);
    answer(old.answer());
    expect(await outgoing).toEqual<PassOutcome>({ kind: 'stale' });
    expect(ws.session).toBe(before);
    expect(ws.session.cull).toEqual({ status: 'running', done: 1, total: 3 });

    next.answer().resolve([]);
    expect((await incoming).kind).toBe('done');
  });

  it('does not end the pass on "folder changed" while the next folder’s photos are still on their way', async () => {
    const pass = scriptedPass();
    const ws = workspace(state('uu'));
    const running = runSuggestionPass(pass.runCull, ws.session, ws.dispatch, createPassTracker());
    pass.answer().reject('folder changed');
    expect(await running).toEqual({ kind: 'stale' });
    expect(ws.dispatched).toEqual(['cullStart']);
  });

  it('makes an earlier pass stale when a new one starts', async () => {
    const tracker = createPassTracker();
    const first = scriptedPass();
    const ws = workspace(state('uu'));
    const earlier = runSuggestionPass(first.runCull, ws.session, ws.dispatch, tracker);
    const second = scriptedPass();
    const later = runSuggestionPass(second.runCull, ws.session, ws.dispatch, tracker);
    first.answer().resolve([result(0)]);
    second.answer().resolve([result(1)]);
    expect(await earlier).toEqual({ kind: 'stale' });
    expect(await later).toMatchObject({ kind: 'done' });
    expect(ws.session.photos.map((p) => p.flag)).toEqual([null, 'soft']);
  });
});
