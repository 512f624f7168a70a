import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { noteFailedPreview } from '../PreviewImage/failedPreviews';
import { photo } from '../state/testPhotos';
import { decodeAndHold, firstFramesWaitMs, heldPreviews, preloadFirstFrames, warmDisplayPreviews } from './preload';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function loader() {
  const pending = new Map<string, { resolve: () => void; reject: (e: unknown) => void }>();
  const load = vi.fn(
    (url: string) =>
      new Promise<void>((resolve, reject) => {
        pending.set(url, { resolve, reject });
      }),
  );
  return { load, pending };
}

const folder = (n: number) => Array.from({ length: n }, (_, i) => photo(i));

describe('first frames', () => {
  it('waits for the first display preview and the first 24 thumbnails, failures counting as done', async () => {
    const { load, pending } = loader();
    const photos = folder(30);
    let done = false;
    void preloadFirstFrames(photos, load).then(() => (done = true));
    expect(load.mock.calls.map(([url]) => url)).toEqual([photos[0].displayUrl, ...photos.slice(0, 24).map((p) => p.thumbUrl)]);
    for (const [url, p] of pending) if (url !== photos[0].displayUrl) p.resolve();
    pending.get(photos[3].thumbUrl)!.reject(new Error('404'));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    pending.get(photos[0].displayUrl)!.reject(new Error('gone'));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
  });

  it('gives up waiting after 6 s when a preview hangs', async () => {
    const { load } = loader();
    let done = false;
    void preloadFirstFrames(folder(3), load).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(firstFramesWaitMs - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it('waits for nothing in an empty folder', async () => {
    const { load } = loader();
    await preloadFirstFrames([], load);
    expect(load).not.toHaveBeenCalled();
  });
});

describe('warming display previews', () => {
  it('skips gaps, unreadable photos and previews that failed', () => {
    const { load } = loader();
    noteFailedPreview(photo(4).displayUrl);
    warmDisplayPreviews([photo(1), undefined, photo(2, { error: 'metadata: bad file' }), photo(3), photo(4)], load);
    expect(load.mock.calls.map(([url]) => url)).toEqual([photo(1).displayUrl, photo(3).displayUrl]);
  });
});

describe('holding warmed display previews', () => {
  // The URL of every image made, in order, and of every image that let go of its source.
  let made: string[];
  let released: string[];
  beforeEach(() => {
    made = [];
    released = [];
    class FakeImage {
      decoding = '';
      private url = '';
      set src(url: string) {
        this.url = url;
        made.push(url);
      }
      removeAttribute(name: string) {
        if (name === 'src') released.push(this.url);
      }
      decode() {
        return Promise.resolve();
      }
    }
    vi.stubGlobal('Image', FakeImage);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('loads an image it still holds only once, and again once enough newer ones pushed it out', () => {
    const url = (n: number) => `preview://localhost/${n}?s=d&v=hold`;
    void decodeAndHold(url(0));
    for (let n = 1; n < heldPreviews; n++) void decodeAndHold(url(n));
    // Asked again while held: it counts as the newest and is not made anew.
    void decodeAndHold(url(0));
    expect(made).toEqual(Array.from({ length: heldPreviews }, (_, n) => url(n)));
    // One newer image pushes out the oldest, which is now photo 1, not photo 0.
    expect(released).toEqual([]);
    void decodeAndHold(url(heldPreviews));
    // The image pushed out lets go of its picture at once; the held ones keep theirs.
    expect(released).toEqual([url(1)]);
    void decodeAndHold(url(0));
    void decodeAndHold(url(1));
    expect(made.slice(heldPreviews)).toEqual([url(heldPreviews), url(1)]);
    expect(released).toEqual([url(1), url(2)]);
  });
});
