import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { failedTile } from '../PreviewImage/testPreview';
import { photo } from '../state/testPhotos';
import { Filmstrip, type FilmstripProps } from './Filmstrip';

const photos = [photo(0), photo(1, { group: 5 }), photo(2, { group: 5, flag: 'soft' }), photo(3, { group: 5 }), photo(4, { flag: 'eyes_closed' })];

// At 118 px the single thumbnails are 88 px high and those in a burst 80; all test photos are 3:2. These five
// make a track of 680 px.
function setup(extra: Partial<FilmstripProps> = {}, box = { width: 300, height: 118 }) {
  stripBox(box.width, box.height);
  const props: FilmstripProps = { photos, visible: [0, 1, 2, 3, 4], cursor: 0, verdicts: {}, onPick: vi.fn(), ...extra };
  const view = render(<Filmstrip {...props} />);
  const wrap = view.container.querySelector<HTMLElement>('.strip-wrap')!;
  const strip = view.container.querySelector<HTMLElement>('.strip')!;
  return { props, view, wrap, strip };
}

// jsdom has no layout; give the strip the scroll geometry a test needs.
function scrollGeometry(strip: HTMLElement, scrollWidth: number, clientWidth: number) {
  Object.defineProperty(strip, 'scrollWidth', { configurable: true, value: scrollWidth });
  Object.defineProperty(strip, 'clientWidth', { configurable: true, value: clientWidth });
}

// The strip's own box, for every strip rendered from here on; it scrolls as far as its track is wide.
function stripBox(width: number, height: number) {
  const own = (el: Element, size: number) => (el.classList.contains('strip') ? size : 0);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return own(this, width);
  });
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return own(this, height);
  });
  vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return own(this, parseFloat(this.querySelector<HTMLElement>('.strip-track')?.style.width ?? '') || 0);
  });
}

afterEach(() => vi.restoreAllMocks());

describe('Filmstrip', () => {
  it('boxes a burst run and leaves the other photos single', () => {
    const { view } = setup();
    const track = screen.getByRole('listbox', { name: 'Filmstrip' }).querySelector('.strip-track')!;
    expect(Array.from(track.children).map((el) => el.className)).toEqual(['thumb current', 'burst', 'thumb']);
    const burst = view.container.querySelector('.burst')!;
    expect(burst.getAttribute('data-tip')).toBe('Burst 5: 3 frames');
    expect(burst.querySelector('.burst-label')!.textContent).toBe('3');
    expect(burst.querySelectorAll('.thumb')).toHaveLength(3);
  });

  it('says so when the filter leaves nothing', () => {
    setup({ visible: [] });
    expect(screen.getByRole('listbox', { name: 'Filmstrip' }).textContent).toBe('Nothing matches this filter.');
  });

  it('describes each thumbnail by name, verdict and flag, and picks by list index', () => {
    const { props } = setup({ visible: [2, 4], cursor: 4, verdicts: { '102': 'reject', '104': 'keep' } });
    const thumbs = screen.getAllByRole('option');
    expect(thumbs.map((t) => [t.className, t.getAttribute('aria-label'), t.getAttribute('data-tip')])).toEqual([
      ['thumb reject', 'IMG_0002.CR3, reject', 'IMG_0002.CR3 (Soft)'],
      ['thumb current keep', 'IMG_0004.CR3, keep', 'IMG_0004.CR3 (Eyes closed)'],
    ]);
    expect(thumbs.map((t) => t.tabIndex)).toEqual([-1, -1]);
    expect(thumbs[0].querySelector('.fdot')!.className).toBe('fdot soft');
    expect(thumbs[1].querySelector('.vmark')!.className).toBe('vmark keep');
    fireEvent.click(thumbs[0]);
    expect(props.onPick).toHaveBeenCalledWith(2);
  });

  it('loads thumbnails lazily and fades each in once it has loaded', () => {
    setup();
    const thumb = screen.getAllByRole('option')[1];
    const img = thumb.querySelector('img')!;
    expect([img.getAttribute('loading'), img.getAttribute('src')]).toEqual(['lazy', photos[1].thumbUrl]);
    expect(thumb.classList.contains('is-loaded')).toBe(false);
    fireEvent.load(img);
    expect(thumb.classList.contains('is-loaded')).toBe(true);
  });

  it('stops the shimmer of a thumbnail that fails and shows the alert tile in its frame, at once when drawn anew', () => {
    const { view } = setup();
    const thumb = screen.getAllByRole('option')[1];
    const style = thumb.getAttribute('style');
    fireEvent.error(thumb.querySelector('img')!);
    expect(failedTile(thumb)).not.toBeNull();
    expect(thumb.className).toBe('thumb is-loaded');
    expect(thumb.getAttribute('style')).toBe(style);

    view.unmount();
    setup();
    const again = screen.getAllByRole('option')[1];
    expect(failedTile(again)).not.toBeNull();
    expect(again.className).toBe('thumb is-loaded');
  });

  it('calls the newest pick handler', () => {
    const { view, props } = setup();
    const later = vi.fn();
    view.rerender(<Filmstrip {...props} onPick={later} />);
    fireEvent.click(screen.getAllByRole('option')[3]);
    expect(later).toHaveBeenCalledWith(3);
    expect(props.onPick).not.toHaveBeenCalled();
  });

  it.each([
    [0, 1000, 400, '0', '1'],
    [2, 1000, 400, '0', '1'],
    [3, 1000, 400, '1', '1'],
    [598, 1000, 400, '1', '0'],
    [597, 1000, 400, '1', '1'],
    [0, 400, 400, '0', '0'],
  ])('at scroll %d of %d through a %d px strip fades left %s, right %s', (scrollLeft, scrollWidth, clientWidth, left, right) => {
    const { wrap, strip } = setup();
    scrollGeometry(strip, scrollWidth, clientWidth);
    strip.scrollLeft = scrollLeft;
    fireEvent.scroll(strip);
    expect([wrap.dataset.fadeL, wrap.dataset.fadeR]).toEqual([left, right]);
  });

  it('works the fades out before the first paint and again when the runs change', () => {
    const { wrap, view, props } = setup({}, { width: 700, height: 118 });
    expect([wrap.dataset.fadeL, wrap.dataset.fadeR]).toEqual(['0', '0']);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(300);
    view.rerender(<Filmstrip {...props} visible={[0, 1, 2]} />);
    expect([wrap.dataset.fadeL, wrap.dataset.fadeR]).toEqual(['0', '1']);
  });

  it.each([
    ['a mostly vertical wheel scrolls sideways', 3, 40, 40, true],
    ['a mostly sideways wheel scrolls as usual', 40, 3, 0, false],
  ])('%s', (_, deltaX, deltaY, moved, cancelled) => {
    const { strip } = setup();
    const wheel = new WheelEvent('wheel', { deltaX, deltaY, bubbles: true, cancelable: true });
    act(() => void strip.dispatchEvent(wheel));
    expect(strip.scrollLeft).toBe(moved);
    expect(wheel.defaultPrevented).toBe(cancelled);
  });

  it('centres the cursor’s thumbnail whenever the cursor moves, within the track', () => {
    const { view, props, strip } = setup({ cursor: 3 });
    expect(view.container.querySelector<HTMLElement>('.strip-track')!.style.width).toBe('680px');
    // The third burst frame spans 406..526.
    expect(strip.scrollLeft).toBe(466 - 150);
    strip.scrollLeft = 0;
    view.rerender(<Filmstrip {...props} verdicts={{ '100': 'keep' }} />);
    expect(strip.scrollLeft).toBe(0);
    view.rerender(<Filmstrip {...props} cursor={4} />);
    expect(strip.scrollLeft).toBe(680 - 300);
    view.rerender(<Filmstrip {...props} cursor={0} />);
    expect(strip.scrollLeft).toBe(0);
  });

  it('draws only the runs near the view of a long folder, the cursor’s among them', () => {
    const many = Array.from({ length: 3000 }, (_, i) => photo(i));
    const { view, props, strip } = setup({ photos: many, visible: many.map((_, i) => i), cursor: 1500 }, { width: 600, height: 118 });
    const drawn = () => screen.getAllByRole('option');
    expect(drawn().length).toBeLessThan(40);
    const current = view.container.querySelector('.thumb.current')!;
    expect([current.getAttribute('aria-label'), current.getAttribute('aria-posinset'), current.getAttribute('aria-setsize')]).toEqual(['IMG_1500.CR3', '1501', '3000']);
    // Each single is 132 px wide plus a 6 px gap; the one at 1500 is centred.
    expect(strip.scrollLeft).toBe(12 + 1500 * 138 + 66 - 300);
    view.rerender(<Filmstrip {...props} photos={many} visible={many.map((_, i) => i)} cursor={10} />);
    expect(drawn().map((t) => t.getAttribute('aria-label'))).toContain('IMG_0010.CR3');
    expect(screen.queryByRole('option', { name: 'IMG_1500.CR3' })).toBeNull();
  });

  it('moves a focus held by a thumbnail with the cursor, far along a long folder, and to the strip for a photo the filter hides', () => {
    const many = Array.from({ length: 3000 }, (_, i) => photo(i));
    const all = many.map((_, i) => i);
    const { view, props, strip } = setup({ photos: many, visible: all, cursor: 10 }, { width: 600, height: 118 });
    screen.getByRole('option', { name: 'IMG_0010.CR3' }).focus();
    view.rerender(<Filmstrip {...props} cursor={13} />);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('IMG_0013.CR3');
    view.rerender(<Filmstrip {...props} cursor={2500} />);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('IMG_2500.CR3');
    view.rerender(<Filmstrip {...props} visible={all.filter((i) => i !== 2400)} cursor={2400} />);
    expect(document.activeElement).toBe(strip);
  });
});
