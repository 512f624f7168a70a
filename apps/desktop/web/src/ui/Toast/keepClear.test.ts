import { describe, expect, it } from 'vitest';
import { toastTop } from './keepClear';

describe('where the toasts start when a box must stay clear', () => {
  // A 1000 px window: the stack's column runs from 546 to 986.
  it.each([
    ['nothing to keep clear', null, null],
    ['badges left of the column (a landscape frame)', { left: 250, right: 420, bottom: 86 }, null],
    ['badges that end where the column begins', { left: 380, right: 546, bottom: 86 }, null],
    ['badges that reach into the column (a portrait frame)', { left: 517, right: 669, bottom: 86 }, 'max(calc(var(--toolbar-h) + 10px), 94px)'],
    ['badges wholly inside the column', { left: 700, right: 800, bottom: 120.2 }, 'max(calc(var(--toolbar-h) + 10px), 129px)'],
  ])('%s', (_name, box, expected) => {
    expect(toastTop(box, 1000)).toBe(expected);
  });
});
