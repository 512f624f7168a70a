import type { CullPhoto, CullSuggestion, DataSource, Flag, GalleryOption, OpenResult, SendOutcome } from './source';

// The browser preview's made-up folder: a fixed table of sample pictures, figures from a seeded generator, and
// delays that make the loading and progress states visible.

export const samplePhotos: ReadonlyArray<{ file: string; aspect: number }> = [
  { file: 'veil', aspect: 0.67 },
  { file: 'aisle', aspect: 1.5 },
  { file: 'rings', aspect: 1.5 },
  { file: 'hands', aspect: 1.5 },
  { file: 'candles', aspect: 0.67 },
  { file: 'confetti', aspect: 1.5 },
  { file: 'elopement', aspect: 0.67 },
  { file: 'bands', aspect: 1.5 },
  { file: 'tables', aspect: 1.5 },
  { file: 'chairs', aspect: 1.5 },
  { file: 'balloons', aspect: 1.5 },
  { file: 'palms', aspect: 1.5 },
  { file: 'lakeside', aspect: 1.5 },
];

export const sampleFolderName = 'Delvaro';
export const sampleFolderPath = '~/Pictures/2026-08 Delvaro';

/** A linear congruential generator over a 32-bit state; each value lies in [0, 1]. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967295;
  };
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const quality = (next: () => number) => Math.round(200 + 3000 * next());

export class SampleSource implements DataSource {
  constructor(private readonly count: number) {}

  async openFolder(onName?: (name: string) => void): Promise<OpenResult> {
    onName?.(sampleFolderName);
    await sleep(1500);
    const next = seededRandom(7);
    const photos: CullPhoto[] = [];
    for (let m = 0; m < this.count; m++) {
      const row = samplePhotos[m % samplePhotos.length];
      const url = `/samples/${row.file}.jpg`;
      photos.push({
        id: `p${m}`,
        name: `DSC0${4200 + m}.ARW`,
        thumbUrl: url,
        displayUrl: url,
        aspect: row.aspect,
        flag: null,
        group: null,
        quality: quality(next),
        camera: 'Sony ILCE-7M3',
        error: null,
      });
    }
    return { name: sampleFolderName, path: sampleFolderPath, photos };
  }

  openPath(): Promise<OpenResult> {
    return this.openFolder();
  }

  async runCull(onProgress: (done: number, total: number) => void): Promise<CullSuggestion[]> {
    const count = this.count;
    const next = seededRandom(42);
    const results: CullSuggestion[] = [];
    let burst = 0;
    for (let w = 0; w < count; w++) {
      const place = w % 6;
      let group: number | null = null;
      let flag: Flag | null = null;
      // Every sixth photo opens a burst of two; a last photo with no partner stays ungrouped rather than
      // joining an earlier burst it does not sit next to.
      if (place === 0 && w + 1 < count) {
        burst += 1;
        group = burst;
      }
      if (place === 1) {
        group = burst;
        flag = 'duplicate';
      }
      const e = next();
      if (flag === null) {
        if (e < 0.08) flag = 'eyes_closed';
        else if (e < 0.14) flag = 'soft';
        else if (e < 0.18) flag = 'exposure';
      }
      results.push({ id: `p${w}`, flag, group, quality: quality(next) });
    }
    const step = Math.max(1, Math.round(count / 12));
    for (let w = 0; w <= count; w += step) {
      onProgress(Math.min(w, count), count);
      await sleep(90);
    }
    onProgress(count, count);
    return results;
  }

  async listGalleries(): Promise<GalleryOption[]> {
    await sleep(220);
    return [
      { id: 'g1', name: 'Delvaro - Wedding' },
      { id: 'g2', name: 'Imbrel - Maternity' },
      { id: 'g3', name: 'Baby shower' },
    ];
  }

  async sendKeepers(ids: string[], _galleryId: string, onProgress: (done: number, total: number) => void): Promise<SendOutcome> {
    for (let k = 0; k <= ids.length; k++) {
      onProgress(k, ids.length);
      await sleep(140);
    }
    return { failures: 0, total: ids.length };
  }
}
