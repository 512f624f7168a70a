import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipLayer, tipLeft } from './TooltipLayer';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  window.innerWidth = 1000;
  window.innerHeight = 800;
});
afterEach(() => vi.useRealTimers());

function place(el: HTMLElement, left: number, top: number, width = 40, height = 20) {
  el.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) });
}

function setup() {
  render(
    <div>
      <button data-tip="Keep" data-kbd="2">
        <span>inner</span>
      </button>
      <button data-tip="Reject">r</button>
      <button data-tip="Low">low</button>
      <button data-tip="">empty</button>
      <p>plain</p>
      <TooltipLayer />
    </div>,
  );
  const keep = screen.getByText('inner').parentElement!;
  const reject = screen.getByText('r');
  const low = screen.getByText('low');
  place(keep, 100, 100);
  place(reject, 200, 100);
  place(low, 300, 600);
  return { keep, reject, low, inner: screen.getByText('inner'), empty: screen.getByText('empty'), plain: screen.getByText('plain') };
}

const over = (el: Element) => act(() => void el.dispatchEvent(new Event('pointerover', { bubbles: true })));
const wait = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });
const tip = () => screen.queryByRole('tooltip');

describe('TooltipLayer', () => {
  it('shows after 450 ms of resting, from a child of the tip element too', () => {
    const { inner } = setup();
    over(inner);
    wait(449);
    expect(tip()).toBeNull();
    wait(1);
    expect(tip()?.textContent).toBe('Keep2');
    expect(tip()?.className).toBe('tip is-below');
    expect(tip()?.style.top).toBe('120px');
  });

  it('moves straight to a neighbour at once, and is warm for 350 ms after a hide', () => {
    const { keep, reject, plain } = setup();
    over(keep);
    wait(450);
    over(reject);
    expect(tip()?.textContent).toBe('Reject');
    expect(tip()?.className).toContain('is-instant');

    over(plain);
    expect(tip()).toBeNull();
    vi.setSystemTime(Date.now() + 349);
    over(keep);
    expect(tip()?.textContent).toBe('Keep2');

    over(plain);
    vi.setSystemTime(Date.now() + 350);
    over(reject);
    expect(tip()).toBeNull();
    wait(450);
    expect(tip()?.className).not.toContain('is-instant');
  });

  it('a newer pointer move cancels the pending show', () => {
    const { keep, plain } = setup();
    over(keep);
    wait(300);
    over(plain);
    wait(1000);
    expect(tip()).toBeNull();
  });

  it('places tips of the lower part of the window above their anchor', () => {
    const { low } = setup();
    over(low);
    wait(450);
    expect(tip()?.className).toContain('is-above');
    expect(tip()?.style.top).toBe('600px');
  });

  it('shows nothing for an empty tip', () => {
    const { empty } = setup();
    over(empty);
    wait(1000);
    expect(tip()).toBeNull();
  });

  it.each([
    ['Shift', true],
    ['Meta', true],
    ['Control', true],
    ['Alt', true],
    ['a', false],
    ['Escape', false],
  ])('key %s keeps the tip: %s', (key, kept) => {
    const { keep } = setup();
    over(keep);
    wait(450);
    act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key })));
    expect(tip() !== null).toBe(kept);
  });

  it('hides on an Escape that a dialog takes and stops before anything else sees it', () => {
    const { keep } = setup();
    over(keep);
    wait(450);
    const dialog = (e: KeyboardEvent) => e.stopImmediatePropagation();
    window.addEventListener('keydown', dialog, true);
    act(() => void keep.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    window.removeEventListener('keydown', dialog, true);
    expect(tip()).toBeNull();
  });

  it.each(['mousedown', 'wheel', 'focusout'])('%s hides the tip', (name) => {
    const { keep } = setup();
    over(keep);
    wait(450);
    act(() => void document.dispatchEvent(new Event(name, { bubbles: true })));
    expect(tip()).toBeNull();
  });

  it.each([
    ['keyboard focus shows the tip at once', true, 'Reject'],
    ['focus from a click shows nothing', false, null],
  ])('%s', (_name, visible, want) => {
    const { reject } = setup();
    const matches = vi.spyOn(Element.prototype, 'matches').mockImplementation(function (this: Element, selector: string) {
      return selector === ':focus-visible' ? visible : Element.prototype.closest.call(this, selector) === this;
    });
    try {
      act(() => reject.focus());
    } finally {
      matches.mockRestore();
    }
    expect(tip()?.textContent ?? null).toBe(want);
    if (want) expect(tip()?.className).toContain('is-instant');
  });

  it('renders the tip text as text', () => {
    render(
      <div>
        <span data-tip="<img src=x onerror=alert(1)>.jpg">name</span>
        <TooltipLayer />
      </div>,
    );
    over(screen.getByText('name'));
    wait(450);
    expect(tip()?.querySelector('img')).toBeNull();
    expect(tip()?.textContent).toBe('<img src=x onerror=alert(1)>.jpg');
  });
});

describe('tipLeft', () => {
  it.each([
    ['centred', 500, 100, 1000, 450],
    ['clamped at the left edge', 20, 100, 1000, 8],
    ['clamped at the right edge', 990, 100, 1000, 892],
  ])('%s', (_name, x, width, windowWidth, want) => {
    expect(tipLeft(x, width, windowWidth)).toBe(want);
  });
});
