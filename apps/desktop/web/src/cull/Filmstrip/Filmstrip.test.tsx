import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { photo } from '../state/testPhotos';
import { Filmstrip, type FilmstripProps } from './Filmstrip';

const photos = [photo(0), photo(1, { group: 5 }), photo(2, { group: 5, flag: 'soft' }), photo(3, { group: 5 }), photo(4, { flag: 'eyes_closed' })];

function setup(extra: Partial<FilmstripProps> = {}) {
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

afterEach(() => vi.restoreAllMocks());

describe('Filmstrip', () => {
  it('boxes a burst run and leaves the other photos single', () => {
    const { view } = setup();
    const strip = screen.getByRole('listbox', { name: 'Filmstrip' });
    expect(Array.from(strip.children).map((el) => el.className)).toEqual(['thumb current', 'burst', 'thumb']);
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
    const { wrap, view, props } = setup();
    expect([wrap.dataset.fadeL, wrap.dataset.fadeR]).toEqual(['0', '0']);
    scrollGeometry(view.container.querySelector('.strip')!, 900, 300);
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

  it('centres the cursor’s thumbnail whenever the cursor moves', () => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      // The strip spans 0..600; every thumbnail sits at 900..1000 until scrolled.
      const box = this.classList.contains('strip') ? { left: 0, width: 600 } : { left: 900, width: 100 };
      return { ...box, top: 0, height: 80, x: box.left, y: 0, right: box.left + box.width, bottom: 80, toJSON: () => box } as DOMRect;
    });
    const { view, props, strip } = setup();
    expect(strip.scrollLeft).toBe(650);
    strip.scrollLeft = 0;
    view.rerender(<Filmstrip {...props} verdicts={{ '100': 'keep' }} />);
    expect(strip.scrollLeft).toBe(0);
    view.rerender(<Filmstrip {...props} cursor={3} />);
    expect(strip.scrollLeft).toBe(650);
  });
});
