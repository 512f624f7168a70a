import type { CullPhoto } from '../../bridge/source';
import { initialCullState, type CullFilter, type CullSessionState, type Verdict } from './cullState';

// Test fixtures for the cull state and its persistence. Ids start at 100 so that an id mixed up with a list
// position shows as a failure.

// Each test opens a folder of its own (src/test/setup.ts moves on after every test): its preview addresses carry a
// generation of their own, as the native side gives each folder opened, so the failed previews a test noted are
// not the next one's.
let folder = 1;

export function openNextFolder(): void {
  folder += 1;
}

/** A preview address of the test's folder, or with `reopened` of that folder opened once more. */
export function previewUrl(index: number, size: 't' | 'd', reopened = false): string {
  return `preview://localhost/${index}?s=${size}&v=${folder}${reopened ? '.1' : ''}`;
}

export function photo(i: number, extra: Partial<CullPhoto> = {}): CullPhoto {
  return {
    id: String(100 + i),
    name: `IMG_${String(i).padStart(4, '0')}.CR3`,
    thumbUrl: previewUrl(100 + i, 't'),
    displayUrl: previewUrl(100 + i, 'd'),
    aspect: 1.5,
    flag: null,
    group: null,
    quality: 0,
    camera: '',
    error: null,
    ...extra,
  };
}

const verdictFor: Record<string, Verdict | undefined> = { k: 'keep', r: 'reject' };

/**
 * A session from a picture of its photos, one letter per photo: "k" kept, "r" rejected, "u" undecided, and any
 * of them in upper case for a photo carrying a flag. `state('Kur')` is three photos: a flagged keeper, an
 * undecided photo and a reject.
 */
export function state(picture: string, extra: Partial<CullSessionState> & { filter?: CullFilter } = {}): CullSessionState {
  const photos = [...picture].map((ch, i) => photo(i, ch === ch.toUpperCase() ? { flag: 'soft' } : {}));
  const verdicts: Record<string, Verdict> = {};
  [...picture].forEach((ch, i) => {
    const v = verdictFor[ch.toLowerCase()];
    if (v) verdicts[photos[i].id] = v;
  });
  return { ...initialCullState, photos, verdicts, ...extra };
}

/** The state's photos as the picture `state` takes, so a result reads like its input. */
export function picture(s: CullSessionState): string {
  return s.photos
    .map((p) => {
      const v = s.verdicts[p.id];
      const ch = v === 'keep' ? 'k' : v === 'reject' ? 'r' : 'u';
      return p.flag ? ch.toUpperCase() : ch;
    })
    .join('');
}

export function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFreeze(child);
  }
  return value;
}
