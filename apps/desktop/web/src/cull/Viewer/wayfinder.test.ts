import { describe, expect, it } from 'vitest';
import { badgesPlace, imageBox, panPoint, verdictFloatCentre, wayfinderRect, wayfinderSize, zoomOrigin, type Rect } from './wayfinder';

const rect = (left: number, top: number, width: number, height: number): Rect => ({ left, top, width, height });
const stage = rect(100, 50, 800, 500);

describe('wayfinderRect', () => {
  it.each<[string, Rect, Rect | null]>([
    ['same size as the stage', rect(100, 50, 800, 500), null],
    ['1 px larger each way', rect(99.5, 49.5, 801, 501), null],
    ['smaller than the stage', rect(300, 150, 400, 300), null],
    ['twice the stage, centred', rect(-300, -200, 1600, 1000), rect(0.25, 0.25, 0.5, 0.5)],
    ['twice the stage, panned to the top-left corner', rect(100, 50, 1600, 1000), rect(0, 0, 0.5, 0.5)],
    ['twice the stage, panned to the bottom-right corner', rect(-700, -450, 1600, 1000), rect(0.5, 0.5, 0.5, 0.5)],
    ['wider only: the whole height is in view', rect(-300, 100, 1600, 400), rect(0.25, 0, 0.5, 1)],
    ['image pulled past the stage edge is clamped', rect(140, 50, 1600, 1000), rect(0, 0, 0.475, 0.5)],
  ])('%s', (_, image, want) => {
    const got = wayfinderRect(stage, image);
    if (want === null) return expect(got).toBeNull();
    expect(got).not.toBeNull();
    for (const key of ['left', 'top', 'width', 'height'] as const) expect(got![key]).toBeCloseTo(want[key], 6);
  });
});

describe('wayfinderSize', () => {
  it.each([
    [1.5, 148, 98.67],
    [1, 148, 148],
    [0.67, 99.16, 148],
  ])('aspect %d gives %d × %d', (aspect, width, height) => {
    const size = wayfinderSize(aspect);
    expect(size.width).toBeCloseTo(width, 1);
    expect(size.height).toBeCloseTo(height, 1);
  });
});

describe('imageBox', () => {
  it('is the image rectangle relative to the viewer', () => {
    expect(imageBox(rect(20, 48, 900, 600), rect(80, 90, 600, 400))).toEqual(rect(60, 42, 600, 400));
  });

  it.each([
    ['narrow', rect(80, 90, 3, 400)],
    ['flat', rect(80, 90, 600, 3.9)],
    ['empty', rect(0, 0, 0, 0)],
  ])('ignores a %s measurement', (_, image) => {
    expect(imageBox(rect(20, 48, 900, 600), image)).toBeNull();
  });
});

describe('placements over the image box', () => {
  it.each([
    ['well below the top', rect(40, 100, 600, 400), { left: 40, top: 66 }],
    ['close to the top', rect(40, 28, 600, 400), { left: 40, top: 8 }],
  ])('badges sit 34 px above the image, at least 8 px down: %s', (_, box, want) => {
    expect(badgesPlace(box)).toEqual(want);
  });

  it('verdict buttons centre under the middle of the image', () => {
    expect(verdictFloatCentre(rect(40, 28, 600, 400))).toEqual({ left: 340, top: 438 });
  });
});

describe('panPoint', () => {
  it.each([
    [100, 50, { x: 0, y: 0 }],
    [500, 300, { x: 50, y: 50 }],
    [900, 550, { x: 100, y: 100 }],
    [1200, -40, { x: 100, y: 0 }],
  ])('pointer at (%d, %d)', (x, y, want) => {
    expect(panPoint(x, y, stage)).toEqual(want);
  });
});

describe('zoomOrigin', () => {
  // Where an image point lands on screen, relative to the stage's left edge, for one axis: the image is
  // centred on the stage before the scale, which is taken around `origin`.
  const screenX = (point: number, origin: number, stageSide: number, imageSide: number, factor: number) =>
    (stageSide - imageSide) / 2 + origin + factor * (point - origin);

  it.each([
    ['the stage size', 800, 800, 2],
    ['larger than the stage', 800, 1600, 2],
    ['larger than the stage, factor 3', 800, 1600, 3],
    ['smaller than the stage', 800, 600, 2],
  ])('an image %s can be panned edge to edge', (_, stageSide, imageSide, factor) => {
    const size = { width: stageSide, height: stageSide };
    const image = { width: imageSide, height: imageSide };
    const atStart = zoomOrigin({ x: 0, y: 0 }, size, image, factor)!;
    const atEnd = zoomOrigin({ x: 100, y: 100 }, size, image, factor)!;
    expect(screenX(0, atStart.x, stageSide, imageSide, factor)).toBeCloseTo(0, 6);
    expect(screenX(imageSide, atEnd.x, stageSide, imageSide, factor)).toBeCloseTo(stageSide, 6);
  });

  it('is the pan point itself for an image that fills the stage', () => {
    expect(zoomOrigin({ x: 25, y: 80 }, { width: 800, height: 500 }, { width: 800, height: 500 }, 2)).toEqual({ x: 200, y: 400 });
  });

  it('keeps an image that stays inside the stage centred', () => {
    expect(zoomOrigin({ x: 0, y: 100 }, { width: 800, height: 500 }, { width: 300, height: 200 }, 2)).toEqual({ x: 150, y: 100 });
  });

  it('is unknown until both sizes are', () => {
    expect(zoomOrigin({ x: 50, y: 50 }, { width: 0, height: 0 }, { width: 800, height: 500 }, 2)).toBeNull();
    expect(zoomOrigin({ x: 50, y: 50 }, { width: 800, height: 500 }, { width: 0, height: 0 }, 2)).toBeNull();
  });
});
