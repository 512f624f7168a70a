import { fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { noteFailedPreview } from './failedPreviews';
import { PreviewImage } from './PreviewImage';
import { previewUrl } from '../state/testPhotos';
import { failedTile, fakeAsks, fakeView } from './testPreview';

describe('PreviewImage', () => {
  it('loads at once or lazily, and says when the picture has come', () => {
    const onSettle = vi.fn();
    const url = previewUrl(1, 't');
    const view = render(<PreviewImage src={url} onSettle={onSettle} />);
    const img = view.container.querySelector('img')!;
    expect([img.getAttribute('src'), img.getAttribute('alt'), img.hasAttribute('loading'), img.getAttribute('draggable')]).toEqual([
      url,
      '',
      false,
      'false',
    ]);
    fireEvent.load(img);
    expect(onSettle).toHaveBeenCalledTimes(1);
    view.rerender(<PreviewImage src={url} lazy />);
    expect(view.container.querySelector('img')!.getAttribute('loading')).toBe('lazy');
  });

  it('puts the alert tile in place of a picture that fails, and tries a new address afresh', () => {
    const onSettle = vi.fn();
    const view = render(<PreviewImage src={previewUrl(1, 't')} lazy onSettle={onSettle} />);
    fireEvent.error(view.container.querySelector('img')!);
    expect(failedTile(view.container)).not.toBeNull();
    expect(onSettle).toHaveBeenCalledTimes(1);

    const reopened = previewUrl(1, 't', true);
    view.rerender(<PreviewImage src={reopened} lazy onSettle={onSettle} />);
    expect(failedTile(view.container)).toBeNull();
    expect(view.container.querySelector('img')!.getAttribute('src')).toBe(reopened);
  });
});

describe('PreviewImage: a preview that failed is asked for again', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('draws a tile anew as the quiet tile at once, asks when it comes into view, and every frame takes the picture', () => {
    const url = previewUrl(3, 't');
    const asks = fakeAsks();
    const view = fakeView();
    // Failed earlier, in a frame that has gone (the strip scrolled on, the pane showed its list).
    noteFailedPreview(url);
    const onSettle = vi.fn();
    const { container } = render(
      <>
        <span className="a">
          <PreviewImage src={url} lazy onSettle={onSettle} />
        </span>
        <span className="b">
          <PreviewImage src={url} />
        </span>
      </>,
    );
    const [a, b] = [container.querySelector('.a')!, container.querySelector('.b')!];
    expect(failedTile(a)).not.toBeNull();
    expect(failedTile(b)).not.toBeNull();
    // There is nothing to wait for: the strip's shimmer stops.
    expect(onSettle).toHaveBeenCalledTimes(1);
    view.show(failedTile(a)!, false);
    expect(asks.asked()).toEqual([]);
    view.show(failedTile(a)!, true);
    view.show(failedTile(b)!, true);
    // One ask at a time for an address, however many frames show it.
    expect(asks.asked()).toEqual([url]);

    asks.answer(url, true);
    for (const frame of [a, b]) {
      expect(failedTile(frame)).toBeNull();
      expect(frame.querySelector('img')!.getAttribute('src')).toBe(url);
    }
  });

  it('asks again for a picture that failed in its frame only when the tile is shown anew, once each time', () => {
    const url = previewUrl(3, 't');
    const asks = fakeAsks();
    const view = fakeView();
    const { container } = render(<PreviewImage src={url} lazy />);
    const tile = () => failedTile(container)!;
    fireEvent.error(container.querySelector('img')!);
    // It was asked for a moment ago.
    view.show(tile(), true);
    expect(asks.asked()).toEqual([]);
    view.show(tile(), false);
    view.show(tile(), true);
    expect(asks.asked()).toEqual([url]);
    asks.answer(url, false);
    view.show(tile(), true);
    expect(asks.asked()).toEqual([url]);
    view.show(tile(), false);
    view.show(tile(), true);
    expect(asks.asked()).toEqual([url, url]);

    // The picture came, then failed in its frame again: that waits for a new showing too, so nothing loops.
    asks.answer(url, true);
    fireEvent.error(container.querySelector('img')!);
    view.show(tile(), true);
    expect(asks.asked()).toEqual([url, url]);
  });
});

describe('PreviewImage: the quiet tiles in view', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('watches every quiet tile with one observer, made for the first and let go with the last', () => {
    const view = fakeView();
    const asks = fakeAsks();
    const url = (n: number) => previewUrl(n, 't');
    for (const n of [1, 2, 3, 4]) noteFailedPreview(url(n));
    const tiles = (shown: number[]) => (
      <>
        {shown.map((n) => (
          <span key={n} data-n={n}>
            <PreviewImage src={url(n)} lazy />
          </span>
        ))}
      </>
    );
    const steps = [
      { shown: [1, 2, 3], watched: [[1, 2, 3]] },
      { shown: [1, 3], watched: [[1, 3]] },
      { shown: [], watched: [] },
      { shown: [4, 1], watched: [[4, 1]] },
    ];
    const rendered = render(tiles([]));
    for (const { shown, watched } of steps) {
      rendered.rerender(tiles(shown));
      const numbers = view.observers().map((targets) => targets.map((t) => Number((t.parentElement as HTMLElement).dataset.n)));
      expect(numbers, `tiles ${shown.join(', ')}`).toEqual(watched);
    }
    // Each tile hears its own comings into view: the one shown anew asks, the other stays quiet.
    const tile = (n: number) => rendered.container.querySelector(`[data-n="${n}"] .preview-failed`)!;
    view.show(tile(4), false);
    view.show(tile(4), true);
    expect(asks.asked()).toEqual([url(4)]);
  });
});
