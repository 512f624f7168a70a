import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SampleSource, sampleFolderPath, seededRandom } from './sampleSource';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function settle<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

describe('seededRandom', () => {
  it('steps a 32-bit state and scales it to [0, 1]', () => {
    const next = seededRandom(7);
    expect(next()).toBeCloseTo(1025555898 / 4294967295, 12);
    // The state wraps at 2^32 rather than growing into floating-point territory.
    const many = Array.from({ length: 1000 }, next);
    expect(many.every((v) => v >= 0 && v <= 1)).toBe(true);
  });
});

describe('SampleSource', () => {
  it('opens the made-up folder after 1.5 s with 48 photos', async () => {
    const names: string[] = [];
    const opened = new SampleSource(48).openFolder((n) => names.push(n));
    expect(names).toEqual(['Delvaro']);
    let done = false;
    void opened.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1499);
    expect(done).toBe(false);
    const result = await settle(opened);
    expect(result.name).toBe('Delvaro');
    expect(result.path).toBe(sampleFolderPath);
    expect(result.photos).toHaveLength(48);
    const [first] = result.photos;
    expect(first).toEqual({
      id: 'p0',
      name: 'DSC04200.ARW',
      thumbUrl: '/samples/veil.jpg',
      displayUrl: '/samples/veil.jpg',
      aspect: 0.67,
      flag: null,
      group: null,
      quality: 916,
      camera: 'Sony ILCE-7M3',
      error: null,
    });
    expect(result.photos[13].displayUrl).toBe(first.displayUrl);
    expect(result.photos[6]).toMatchObject({ thumbUrl: '/samples/elopement.jpg', aspect: 0.67, name: 'DSC04206.ARW' });
  });

  it('flags 16 of 48 photos and pairs bursts', async () => {
    const progress: Array<[number, number]> = [];
    const results = await settle(new SampleSource(48).runCull((d, t) => progress.push([d, t])));
    const byFlag = (f: string) => results.filter((r) => r.flag === f).map((r) => Number(r.id.slice(1)));
    expect(byFlag('duplicate')).toEqual([1, 7, 13, 19, 25, 31, 37, 43]);
    expect(byFlag('soft')).toHaveLength(4);
    expect(byFlag('eyes_closed')).toHaveLength(3);
    expect(byFlag('exposure')).toHaveLength(1);
    for (let k = 1; k <= 8; k++) {
      const members = results.filter((r) => r.group === k).map((r) => r.id);
      expect(members).toEqual([`p${6 * (k - 1)}`, `p${6 * (k - 1) + 1}`]);
    }
    expect(results.filter((r) => r.group !== null)).toHaveLength(16);
    expect(progress.map(([d]) => d)).toEqual([0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 48]);
    expect(progress.every(([, t]) => t === 48)).toBe(true);
  });

  it('leaves a last photo without a partner out of every burst', async () => {
    const results = await settle(new SampleSource(7).runCull(() => {}));
    expect(results.map((r) => r.group)).toEqual([1, 1, null, null, null, null, null]);
  });

  it.each([
    [1, [0, 1, 1]],
    [5, [0, 1, 2, 3, 4, 5, 5]],
    [30, [0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 30]],
  ])('reports progress for %i photos', async (count, want) => {
    const seen: number[] = [];
    await settle(new SampleSource(count).runCull((d) => seen.push(d)));
    expect(seen).toEqual(want);
  });

  it('sends keepers step by step without failures', async () => {
    const seen: string[] = [];
    const outcome = await settle(new SampleSource(48).sendKeepers(['p1', 'p2', 'p3'], 'g1', (d, t) => seen.push(`${d}/${t}`)));
    expect(seen).toEqual(['0/3', '1/3', '2/3', '3/3']);
    expect(outcome).toEqual({ failures: 0, total: 3 });
  });

  it('offers three galleries and no desktop-only operations', async () => {
    const source = new SampleSource(48);
    expect((await settle(source.listGalleries())).map((g) => g.id)).toEqual(['g1', 'g2', 'g3']);
    expect('onDrop' in source || 'focus' in source || 'ensureKey' in source).toBe(false);
  });
});
