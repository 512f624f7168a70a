import { fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { noteFailedPreview } from './failedPreviews';
import { PreviewImage } from './PreviewImage';
import { failedTile, fakeAsks, fakeView } from './testPreview';

describe('PreviewImage', () => {
  it('loads at once or lazily, and says when the picture has come', () => {
    const onSettle = vi.fn();
    const view = render(<PreviewImage src="preview://localhost/1?s=t&v=1" onSettle={onSettle} />);
    const img = view.container.querySelector('img')!;
    expect([img.getAttribute('src'), img.getAttribute('alt'), img.hasAttribute('loading'), img.getAttribute('draggable')]).toEqual([
      'preview://localhost/1?s=t&v=1',
      '',
      false,
      'false',
    ]);
    fireEvent.load(img);
    expect(onSettle).toHaveBeenCalledTimes(1);
    view.rerender(<PreviewImage src="preview://localhost/1?s=t&v=1" lazy />);
    expect(view.container.querySelector('img')!.getAttribute('loading')).toBe('lazy');
  });

  it('puts the alert tile in place of a picture that fails, and tries a new address afresh', () => {
    const onSettle = vi.fn();
    const view = render(<PreviewImage src="preview://localhost/1?s=t&v=1" lazy onSettle={onSettle} />);
    fireEvent.error(view.container.querySelector('img')!);
    expect(failedTile(view.container)).not.toBeNull();
    expect(onSettle).toHaveBeenCalledTimes(1);

    view.rerender(<PreviewImage src="preview://localhost/1?s=t&v=2" lazy onSettle={onSettle} />);
    expect(failedTile(view.container)).toBeNull();
    expect(view.container.querySelector('img')!.getAttribute('src')).toBe('preview://localhost/1?s=t&v=2');
  });
});

describe('PreviewImage: a preview that failed is asked for again', () => {
  afterEach(() => vi.unstubAllGlobals());
  const url = 'preview://localhost/3?s=t&v=1';

  it('draws a tile anew as the quiet tile at once, asks when it comes into view, and every frame takes the picture', () => {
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
