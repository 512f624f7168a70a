// The viewer's geometry, kept free of the DOM so that it can be checked with plain numbers. Rectangles are in
// CSS pixels of one coordinate space (the window's, as getBoundingClientRect answers them) unless a function
// says otherwise.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

/** A point on the stage in percent of its width and height. */
export interface Pan {
  x: number;
  y: number;
}

export const centrePan: Pan = Object.freeze({ x: 50, y: 50 });

/** The wayfinder's long side in pixels. */
export const wayfinderLongSide = 148;

/** Smaller measurements come from an image that has no picture yet; they would throw the badges into a corner. */
const minBoxSide = 4;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The shown image's rectangle relative to the viewer, or null when the image is too small to be real. */
export function imageBox(viewer: Rect, image: Rect): Rect | null {
  if (image.width < minBoxSide || image.height < minBoxSide) return null;
  return { left: image.left - viewer.left, top: image.top - viewer.top, width: image.width, height: image.height };
}

/**
 * The part of the zoomed image that the stage shows, as fractions 0 to 1 of the image; null when the whole
 * picture is in view (the image at most 1 px larger than the stage either way).
 */
export function wayfinderRect(stage: Rect, image: Rect): Rect | null {
  if (image.width <= stage.width + 1 && image.height <= stage.height + 1) return null;
  if (image.width <= 0 || image.height <= 0) return null;
  const left = clamp01((stage.left - image.left) / image.width);
  const top = clamp01((stage.top - image.top) / image.height);
  return {
    left,
    top,
    width: clamp01((stage.left + stage.width - image.left) / image.width) - left,
    height: clamp01((stage.top + stage.height - image.top) / image.height) - top,
  };
}

/** The wayfinder box: its long side fixed, its shape the photo's. */
export function wayfinderSize(aspect: number): Size {
  return aspect >= 1
    ? { width: wayfinderLongSide, height: wayfinderLongSide / aspect }
    : { width: wayfinderLongSide * aspect, height: wayfinderLongSide };
}

/** The pointer's place on the stage in percent, kept within the stage. */
export function panPoint(clientX: number, clientY: number, stage: Rect): Pan {
  const pct = (v: number, size: number) => (size > 0 ? Math.min(100, Math.max(0, (v / size) * 100)) : 50);
  return { x: pct(clientX - stage.left, stage.width), y: pct(clientY - stage.top, stage.height) };
}

function axisOrigin(pan: number, stage: number, image: number, factor: number): number {
  if (factor * image <= stage) return image / 2;
  // The image sits centred on the stage before scaling, so when it is larger than the stage its edges start
  // outside it. This origin makes the pointer at the stage's edge bring the image's edge to that same edge, and
  // every point between map linearly, so the whole picture can be reached. For an image exactly the stage's
  // size it is simply the pan point.
  return ((stage - image) / 2 + pan * (factor * image - stage)) / (factor - 1);
}

/**
 * The transform origin, in pixels of the unscaled image, for showing the image scaled by `factor` while the
 * pointer rests at `pan` on the stage; null while either size is unknown.
 */
export function zoomOrigin(pan: Pan, stage: Size, image: Size, factor: number): { x: number; y: number } | null {
  if (factor <= 1 || stage.width <= 0 || stage.height <= 0 || image.width <= 0 || image.height <= 0) return null;
  return {
    x: axisOrigin(pan.x / 100, stage.width, image.width, factor),
    y: axisOrigin(pan.y / 100, stage.height, image.height, factor),
  };
}

/** Where the badge row goes: over the image's top-left corner, but never closer than 8 px to the viewer's top. */
export function badgesPlace(box: Rect): { left: number; top: number } {
  return { left: box.left, top: Math.max(8, box.top - 34) };
}

/** The centre of the floating verdict buttons: under the middle of the image, straddling its lower edge. */
export function verdictFloatCentre(box: Rect): { left: number; top: number } {
  return { left: box.left + box.width / 2, top: box.top + box.height + 10 };
}
