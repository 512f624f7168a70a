import { act, render } from '@testing-library/react';
import { expect, vi } from 'vitest';
import { Alert } from '../../ui/icons/icons';

// For the tests of the views that show previews.

/** The quiet tile a frame shows for a preview that failed, or null while the picture stands. */
export function failedTile(frame: Element): Element | null {
  const tile = frame.querySelector('.preview-failed');
  if (!tile) return null;
  expect(frame.querySelector('img')).toBeNull();
  expect(tile.getAttribute('aria-hidden')).toBe('true');
  const alert = render(<Alert />).container.firstElementChild!;
  expect(tile.firstElementChild!.isEqualNode(alert)).toBe(true);
  return tile;
}

interface Ask {
  src: string;
  onload: (() => void) | null;
  onerror: (() => void) | null;
  settled: boolean;
}

/**
 * Stands in for the off-screen images that ask for a failed preview again (undo with `vi.unstubAllGlobals`).
 * `asked()` lists the addresses asked for, in order; `answer` settles the open asks for one address.
 */
export function fakeAsks() {
  const asks: Ask[] = [];
  class FakeImage implements Ask {
    src = '';
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    settled = false;
    constructor() {
      asks.push(this);
    }
  }
  vi.stubGlobal('Image', FakeImage);
  return {
    asked: () => asks.map((a) => a.src),
    answer(url: string, loaded: boolean) {
      const open = asks.filter((a) => a.src === url && !a.settled);
      expect(open.length).toBeGreaterThan(0);
      act(() => {
        for (const a of open) {
          a.settled = true;
          (loaded ? a.onload : a.onerror)?.();
        }
      });
    },
  };
}

/**
 * Stands in for the observer that tells a quiet tile whether it is in view (undo with `vi.unstubAllGlobals`);
 * `show(tile, inView)` reports it, as the engine does when the tile starts being watched and at each change.
 * `observers()` lists what each observer still watches, one list per observer not disconnected.
 */
export function fakeView() {
  const watching = new Set<{ callback: IntersectionObserverCallback; targets: Set<Element> }>();
  class FakeObserver {
    private readonly entry: { callback: IntersectionObserverCallback; targets: Set<Element> };
    constructor(callback: IntersectionObserverCallback) {
      this.entry = { callback, targets: new Set() };
      watching.add(this.entry);
    }
    observe(target: Element) {
      this.entry.targets.add(target);
    }
    unobserve(target: Element) {
      this.entry.targets.delete(target);
    }
    disconnect() {
      watching.delete(this.entry);
    }
  }
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  return {
    show(tile: Element, inView: boolean) {
      act(() => {
        for (const { callback, targets } of watching) {
          if (targets.has(tile)) callback([{ target: tile, isIntersecting: inView } as IntersectionObserverEntry], {} as IntersectionObserver);
        }
      });
    },
    observers: () => [...watching].map(({ targets }) => [...targets]),
  };
}
