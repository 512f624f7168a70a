import { describe, expect, it } from 'vitest';
import { compactToolbar, isOverflowing } from './compactToolbar';

type Box = { left: number; width: number; height?: number };

function measured<T extends HTMLElement>(el: T, dims: { scroll?: number; client?: number; box?: Box }): T {
  if (dims.scroll !== undefined) Object.defineProperty(el, 'scrollWidth', { configurable: true, get: () => dims.scroll });
  if (dims.client !== undefined) Object.defineProperty(el, 'clientWidth', { configurable: true, get: () => dims.client });
  if (dims.box) {
    const { left, width, height = 20 } = dims.box;
    el.getBoundingClientRect = () => ({ left, width, height, top: 0, bottom: height, right: left + width, x: left, y: 0, toJSON: () => ({}) });
  }
  return el;
}

function header(slots: Box[][], headerDims = { scroll: 800, client: 800 }, slotWidth = 200) {
  const h = measured(document.createElement('header'), headerDims);
  for (const items of slots) {
    const slot = measured(document.createElement('div'), { client: slotWidth });
    for (const box of items) slot.append(measured(document.createElement('button'), { box }));
    h.append(slot);
  }
  return h;
}

describe('isOverflowing', () => {
  it.each([
    ['everything fits', header([[{ left: 0, width: 90 }, { left: 100, width: 100 }]]), false],
    ['one pixel of slack is allowed', header([[{ left: 0, width: 201 }]]), false],
    ['slot contents span past the slot', header([[{ left: 0, width: 90 }, { left: 100, width: 102 }]]), true],
    ['the header itself scrolls', header([[]], { scroll: 802, client: 800 }), true],
    ['empty boxes are ignored', header([[{ left: 0, width: 50 }, { left: 900, width: 0, height: 0 }]]), false],
    ['a slot with nothing measurable', header([[{ left: 0, width: 0, height: 0 }], []]), false],
  ])('%s', (_name, h, want) => {
    expect(isOverflowing(h)).toBe(want);
  });

  it('counts a data-fit element that scrolls', () => {
    const h = header([[{ left: 0, width: 50 }]]);
    const fit = measured(document.createElement('div'), { scroll: 300, client: 250 });
    fit.setAttribute('data-fit', '');
    h.firstElementChild!.append(fit);
    expect(isOverflowing(h)).toBe(true);
  });
});

describe('compactToolbar', () => {
  // The content narrows by 60 px at each level, as the style sheet hides more of it.
  function shrinking(widthAtZero: number) {
    const h = document.createElement('header');
    const room = { width: 500 };
    Object.defineProperty(h, 'clientWidth', { get: () => room.width });
    Object.defineProperty(h, 'scrollWidth', {
      get: () => Math.max(room.width, widthAtZero - 60 * Number(h.getAttribute('data-compact'))),
    });
    return Object.assign(h, { room });
  }

  it.each([
    ['fits at once', 480, 0],
    ['fits after two levels', 600, 2],
    ['fits at the last level', 800, 5],
    ['never fits', 2000, 5],
  ])('%s', (_name, width, level) => {
    const h = shrinking(width);
    h.setAttribute('data-compact', '4');
    expect(compactToolbar(h)).toBe(level);
    expect(h.getAttribute('data-compact')).toBe(String(level));
  });

  it('drops back to a lower level once there is room again', () => {
    const h = shrinking(800);
    compactToolbar(h);
    h.room.width = 900;
    expect(compactToolbar(h)).toBe(0);
  });
});
