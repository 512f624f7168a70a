// @vitest-environment node
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { samplePhotos } from '../src/bridge/sampleSource';

const samples = join(resolve(__dirname, '..'), 'public', 'samples');

/** Width and height from a JPEG's start-of-frame segment. */
function jpegSize(bytes: Buffer): { width: number; height: number } {
  let at = 2;
  while (at + 9 < bytes.length) {
    if (bytes[at] !== 0xff) throw new Error(`no marker at ${at}`);
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    // SOF0 to SOF15, apart from DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  throw new Error('no start-of-frame segment');
}

describe('sample photos', () => {
  // The viewer, filmstrip, wayfinder and compare view lay a photo out by its declared aspect before it loads.
  it.each(samplePhotos.map((s) => [s.file, s.aspect] as const))('%s.jpg has the declared aspect %s', (file, aspect) => {
    const { width, height } = jpegSize(readFileSync(join(samples, `${file}.jpg`)));
    expect(width / height).toBeCloseTo(aspect, 2);
  });
});
