import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cullKeyFor, isPaneKey, useCullKeys, usePaneKey, type CullKeyHandler, type CullKeyHandlers } from './useCullKeys';

const press = (key: string, init: KeyboardEventInit = {}, target: EventTarget = window) => {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
};

function handlers(): CullKeyHandlers & Record<CullKeyHandler, ReturnType<typeof vi.fn>> {
  const names: CullKeyHandler[] = ['reject', 'keep', 'clear', 'next', 'prev', 'first', 'last', 'toggleZoom', 'exitZoom', 'undo', 'cycleFilter', 'compare', 'keepSharpest', 'help'];
  return Object.fromEntries(names.map((n) => [n, vi.fn()])) as never;
}

afterEach(() => {
  document.body.replaceChildren();
});

/** An element put in the page, made from a tag and its attributes. */
function place(tag: string, attributes: Record<string, string> = {}, child?: string): Element {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, v);
  if (child) el.append(document.createElement(child));
  document.body.append(el);
  return child ? el.firstElementChild! : el;
}

describe('key map', () => {
  it.each<[string, CullKeyHandler]>([
    ['1', 'reject'], ['x', 'reject'], ['X', 'reject'],
    ['2', 'keep'], ['3', 'keep'], ['p', 'keep'], ['P', 'keep'],
    ['0', 'clear'],
    ['ArrowRight', 'next'], ['d', 'next'], ['D', 'next'],
    ['ArrowLeft', 'prev'], ['a', 'prev'], ['A', 'prev'],
    ['Home', 'first'], ['End', 'last'],
    ['z', 'toggleZoom'], ['Z', 'toggleZoom'], [' ', 'toggleZoom'],
    ['Escape', 'exitZoom'],
    ['u', 'undo'], ['U', 'undo'], ['Backspace', 'undo'],
    ['f', 'cycleFilter'], ['F', 'cycleFilter'],
    ['c', 'compare'], ['C', 'compare'],
    ['k', 'keepSharpest'], ['K', 'keepSharpest'],
    ['?', 'help'],
  ])('%j calls %s', (key, handler) => {
    expect(cullKeyFor({ key, metaKey: false, ctrlKey: false, altKey: false, target: document.body })).toBe(handler);
  });

  it.each(['4', 'q', 'Enter', 'Tab', 'ArrowUp', 'Delete', 'Shift'])('leaves %j alone', (key) => {
    expect(cullKeyFor({ key, metaKey: false, ctrlKey: false, altKey: false, target: document.body })).toBeNull();
  });

  it.each([
    ['Meta', { metaKey: true }],
    ['Ctrl', { ctrlKey: true }],
    ['Alt', { altKey: true }],
  ])('ignores a key held with %s, but not with Shift', (_name, chord) => {
    const plain = { key: '2', metaKey: false, ctrlKey: false, altKey: false, target: document.body };
    expect(cullKeyFor({ ...plain, ...chord })).toBeNull();
    expect(cullKeyFor({ ...plain, key: '?' })).toBe('help');
  });

  it.each<[string, () => Element]>([
    ['a text field', () => place('input')],
    ['a search field', () => place('input', { type: 'search' })],
    ['a text area', () => place('textarea')],
    ['a select', () => place('select')],
    ['editable content', () => place('div', { contenteditable: 'true' }, 'span')],
  ])('leaves typing in %s alone', (_name, make) => {
    const field = make();
    const all = handlers();
    renderHook(() => useCullKeys(true, all));
    const e = press('2', {}, field);
    expect(all.keep).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(false);
  });

  it('prevents the default of every handled key but Escape, and only while active', () => {
    const all = handlers();
    const { rerender } = renderHook(({ active }) => useCullKeys(active, all), { initialProps: { active: true } });
    expect(press(' ').defaultPrevented).toBe(true);
    expect(press('Backspace').defaultPrevented).toBe(true);
    expect(press('Escape').defaultPrevented).toBe(false);
    expect(press('q').defaultPrevented).toBe(false);
    expect([all.toggleZoom, all.undo, all.exitZoom].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    rerender({ active: false });
    expect(press('2').defaultPrevented).toBe(false);
    expect(all.keep).not.toHaveBeenCalled();
  });

  it('calls the handlers of the latest render', () => {
    const first = handlers();
    const second = handlers();
    const { rerender } = renderHook(({ h }) => useCullKeys(true, h), { initialProps: { h: first } });
    rerender({ h: second });
    press('1');
    expect(first.reject).not.toHaveBeenCalled();
    expect(second.reject).toHaveBeenCalledTimes(1);
  });
});

describe('pane key', () => {
  it.each([
    ['Ctrl+\\', { key: '\\', ctrlKey: true }, true],
    ['Meta+\\', { key: '\\', metaKey: true }, true],
    ['\\ alone', { key: '\\' }, false],
    ['Ctrl+/', { key: '/', ctrlKey: true }, false],
  ])('%s', (_name, init, toggles) => {
    expect(isPaneKey({ metaKey: false, ctrlKey: false, ...init })).toBe(toggles);
    const toggle = vi.fn();
    renderHook(() => usePaneKey(true, toggle));
    // Also from a text field: the chord types nothing.
    const e = press(init.key, init, place('input'));
    expect(toggle).toHaveBeenCalledTimes(toggles ? 1 : 0);
    expect(e.defaultPrevented).toBe(toggles);
  });
});
