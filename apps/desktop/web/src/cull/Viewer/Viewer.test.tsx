import { fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode, type ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { noteFailedPreview } from '../PreviewImage/failedPreviews';
import { failedTile, fakeAsks } from '../PreviewImage/testPreview';
import { photo, previewUrl } from '../state/testPhotos';
import { Viewer, type ViewerProps } from './Viewer';

function props(extra: Partial<ViewerProps> = {}): ViewerProps {
  return {
    photo: photo(1),
    verdict: null,
    zoom: false,
    onToggleZoom: vi.fn(),
    onJump: vi.fn(),
    onVerdict: vi.fn(),
    showVerdictButtons: true,
    onDismissVerdictButtons: vi.fn(),
    onCompare: vi.fn(),
    ...extra,
  };
}

const main = (container: HTMLElement) => container.querySelector<HTMLImageElement>('img.main')!;
const low = (container: HTMLElement) => container.querySelector<HTMLImageElement>('img.main-low')!;

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('Viewer: thumbnail to display image', () => {
  it('shows the thumbnail until the new photo’s own display image has loaded', () => {
    const a = photo(1);
    const b = photo(2);
    const view = render(<Viewer {...props({ photo: a })} />);
    expect(view.container.querySelector('.stage-placeholder')).not.toBeNull();
    expect(main(view.container).className).toBe('main is-loading');

    fireEvent.load(main(view.container));
    expect(main(view.container).className).toBe('main is-ready is-current');
    expect(low(view.container).classList.contains('is-on')).toBe(false);
    expect(view.container.querySelector('.stage-placeholder')).toBeNull();
    const oldImage = main(view.container);

    view.rerender(<Viewer {...props({ photo: b })} />);
    expect(main(view.container).getAttribute('alt')).toBe(b.name);
    expect(main(view.container).getAttribute('src')).toBe(b.displayUrl);
    expect(main(view.container).className).toBe('main is-ready is-loading');
    expect(low(view.container).className).toBe('main-low is-on');
    expect(low(view.container).getAttribute('src')).toBe(b.thumbUrl);
    // The old picture is gone from the stage, and nothing on it claims to be current.
    expect(view.container.querySelectorAll(`img[src="${a.displayUrl}"]`)).toHaveLength(0);
    expect(view.container.querySelector('.is-current')).toBeNull();
    // A late load of the previous photo's image cannot mark the new photo.
    fireEvent.load(oldImage);
    expect(main(view.container).classList.contains('is-current')).toBe(false);

    fireEvent.load(main(view.container));
    expect(main(view.container).className).toBe('main is-ready is-current');
    expect(low(view.container).classList.contains('is-on')).toBe(false);
  });

  // Development's strict mode mounts every effect twice; its clean-up in between must leave the shown picture.
  it.each([
    ['', false],
    [' (strict mode)', true],
  ])('lets the display image that leaves go of its picture, and keeps the shown one through zooming%s', (_mode, strict) => {
    const frame = (viewer: ReactElement) => (strict ? <StrictMode>{viewer}</StrictMode> : viewer);
    const view = render(frame(<Viewer {...props({ photo: photo(1) })} />));
    const first = main(view.container);
    expect(first.getAttribute('src')).toBe(photo(1).displayUrl);
    view.rerender(frame(<Viewer {...props({ photo: photo(1) })} zoom />));
    expect(main(view.container)).toBe(first);
    expect(first.getAttribute('src')).toBe(photo(1).displayUrl);

    view.rerender(frame(<Viewer {...props({ photo: photo(2) })} />));
    expect(first.isConnected).toBe(false);
    expect(first.hasAttribute('src')).toBe(false);
    const second = main(view.container);
    expect(second.getAttribute('src')).toBe(photo(2).displayUrl);

    view.unmount();
    expect(second.hasAttribute('src')).toBe(false);
  });

  it('takes a new element when the same id comes back with another image', () => {
    const view = render(<Viewer {...props({ photo: photo(1) })} />);
    fireEvent.load(main(view.container));
    view.rerender(<Viewer {...props({ photo: photo(1, { displayUrl: previewUrl(101, 'd', true) }) })} />);
    expect(main(view.container).className).toBe('main is-ready is-loading');
  });

  it('drops the thumbnail while zoomed and scales the display image by the factor', () => {
    const view = render(<Viewer {...props({ zoom: true, zoomFactor: 3 })} />);
    expect(low(view.container)).toBeNull();
    expect(main(view.container).style.transform).toBe('scale(3)');
    expect(view.container.querySelector('.viewer')!.className).toBe('viewer zoom');
    expect(view.container.querySelector('.zoom-pill')!.textContent).toBe(' 100%, move to pan. Z or click to fit');
  });
});

describe('Viewer: unreadable photo', () => {
  it.each([false, true])('shows the error with no image, buttons or wayfinder, and asks for no preview (zoomed: %s)', (zoom) => {
    const asks = fakeAsks();
    // Its thumbnail failed in the strip.
    noteFailedPreview(photo(1).thumbUrl);
    const view = render(<Viewer {...props({ zoom, photo: photo(1, { error: 'jpeg decode: truncated' }) })} />);
    expect(asks.asked()).toEqual([]);
    const block = view.container.querySelector('.unreadable')!;
    expect(within(block as HTMLElement).getByText('Couldn’t read this file').tagName).toBe('STRONG');
    expect(block.textContent).toContain('jpeg decode: truncated');
    expect(view.container.querySelector('img')).toBeNull();
    expect(view.container.querySelector('.verdict-float')).toBeNull();
    expect(view.container.querySelector('.wayfinder')).toBeNull();
  });
});

describe('Viewer: a photo whose preview cannot be made', () => {
  const notice = (container: HTMLElement) => container.querySelector<HTMLElement>('.unreadable');

  it.each([false, true])('shows why in place of an empty frame when the display image fails (zoomed: %s)', (zoom) => {
    const view = render(<Viewer {...props({ zoom, verdict: 'reject' })} />);
    fireEvent.error(main(view.container));
    const block = notice(view.container)!;
    expect(within(block).getByText('Couldn’t read this file').tagName).toBe('STRONG');
    expect(block.querySelector('.unreadable-detail')!.textContent).toBe('No preview could be made from this file.');
    expect(view.container.querySelector('img')).toBeNull();
    expect(view.container.querySelector('.stage-placeholder')).toBeNull();
    expect(view.container.querySelector('.verdict-float')).toBeNull();
    expect(view.container.querySelector('.wayfinder')).toBeNull();
    // The verdict given by key still shows on it.
    expect(view.container.querySelector('.verdict-chip')!.textContent).toBe('reject');
  });

  it('keeps the notice with its photo, shows it at once on coming back, and asks for the picture again each visit', () => {
    const asks = fakeAsks();
    const view = render(<Viewer {...props({ photo: photo(1) })} />);
    fireEvent.error(main(view.container));
    // Just asked for: not again while the photo stays.
    expect(asks.asked()).toEqual([]);
    view.rerender(<Viewer {...props({ photo: photo(2) })} />);
    expect(notice(view.container)).toBeNull();
    expect(main(view.container).getAttribute('src')).toBe(photo(2).displayUrl);
    expect(view.container.querySelector('.verdict-float')).not.toBeNull();
    fireEvent.load(main(view.container));
    expect(main(view.container).className).toBe('main is-ready is-current');

    view.rerender(<Viewer {...props({ photo: photo(1) })} />);
    expect(notice(view.container)!.textContent).toContain('No preview could be made from this file.');
    expect(view.container.querySelector('img')).toBeNull();
    expect(asks.asked()).toEqual([photo(1).displayUrl]);
    // Still unreadable: the notice stands, and nothing more is asked during this visit.
    asks.answer(photo(1).displayUrl, false);
    view.rerender(<Viewer {...props({ photo: photo(1), verdict: 'keep' })} />);
    expect(notice(view.container)).not.toBeNull();
    expect(asks.asked()).toEqual([photo(1).displayUrl]);

    // The file was completed meanwhile: on the next visit the picture replaces the notice.
    view.rerender(<Viewer {...props({ photo: photo(2) })} />);
    view.rerender(<Viewer {...props({ photo: photo(1) })} />);
    expect(notice(view.container)).not.toBeNull();
    expect(asks.asked()).toEqual([photo(1).displayUrl, photo(1).displayUrl]);
    asks.answer(photo(1).displayUrl, true);
    expect(notice(view.container)).toBeNull();
    expect(main(view.container).getAttribute('src')).toBe(photo(1).displayUrl);
    expect(view.container.querySelector('.verdict-float')).not.toBeNull();
    fireEvent.load(main(view.container));
    expect(main(view.container).className).toBe('main is-ready is-current');
    // Like any display image, it lets go of its picture when it leaves.
    const came = main(view.container);

    // The folder opened again serves new addresses, which are tried afresh.
    view.rerender(<Viewer {...props({ photo: photo(3) })} />);
    expect(came.hasAttribute('src')).toBe(false);
    fireEvent.error(main(view.container));
    view.rerender(<Viewer {...props({ photo: photo(3, { displayUrl: previewUrl(103, 'd', true) }) })} />);
    expect(notice(view.container)).toBeNull();
    expect(main(view.container).getAttribute('src')).toBe(previewUrl(103, 'd', true));
  });

  it('shows the error the scan found rather than the failed load', () => {
    const view = render(<Viewer {...props({ photo: photo(1) })} />);
    fireEvent.error(main(view.container));
    view.rerender(<Viewer {...props({ photo: photo(1, { error: 'metadata: file is empty' }) })} />);
    expect(notice(view.container)!.querySelector('.unreadable-detail')!.textContent).toBe('metadata: file is empty');
  });

  it('drops a thumbnail that fails, waits for the display image, and asks for the thumbnail again on the next visit', () => {
    const asks = fakeAsks();
    const view = render(<Viewer {...props()} />);
    fireEvent.error(low(view.container));
    expect(low(view.container)).toBeNull();
    expect(notice(view.container)).toBeNull();
    fireEvent.load(main(view.container));
    expect(main(view.container).className).toBe('main is-ready is-current');
    expect(view.container.querySelector('.verdict-float')).not.toBeNull();

    view.rerender(<Viewer {...props({ photo: photo(2) })} />);
    view.rerender(<Viewer {...props()} />);
    expect(low(view.container)).toBeNull();
    expect(asks.asked()).toEqual([photo(1).thumbUrl]);
    asks.answer(photo(1).thumbUrl, true);
    expect(low(view.container).getAttribute('src')).toBe(photo(1).thumbUrl);
  });

  it('puts the quiet tile in the duplicate pop-up and the wayfinder for a thumbnail that fails', () => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const r = this.classList.contains('main') ? { left: -200, top: -400, width: 1800, height: 1200 } : { left: 0, top: 0, width: 800, height: 500 };
      return { ...r, x: r.left, y: r.top, right: r.left + r.width, bottom: r.top + r.height, toJSON: () => r } as DOMRect;
    });
    const frames = [
      { photo: photo(4), index: 4 },
      { photo: photo(9), index: 9 },
    ];
    const p = props({ zoom: true, photo: photo(1, { flag: 'duplicate', group: 3 }), groupFrames: frames, groupCount: 3 });
    const view = render(<Viewer {...p} />);
    const pops = view.container.querySelectorAll('.pop-thumb');
    fireEvent.error(pops[1].querySelector('img')!);
    expect(failedTile(pops[1])).not.toBeNull();
    expect(pops[0].querySelector('img')!.getAttribute('src')).toBe(photo(4).thumbUrl);
    // The frame keeps its place: the tile is inside the button, which still takes the click.
    fireEvent.click(pops[1]);
    expect(p.onJump).toHaveBeenCalledWith(9);

    const wayfinder = view.container.querySelector('.wayfinder')!;
    fireEvent.error(wayfinder.querySelector('img')!);
    expect(failedTile(wayfinder)).not.toBeNull();
    expect(wayfinder.querySelector('.wf-view')).not.toBeNull();
  });
});

describe('Viewer: badges', () => {
  it('shows the verdict chip with the verdict word', () => {
    const view = render(<Viewer {...props({ verdict: 'reject' })} />);
    const chip = view.container.querySelector('.verdict-chip')!;
    expect(chip.className).toBe('verdict-chip reject');
    expect(chip.textContent).toBe('reject');
  });

  it('counts matching frames on a duplicate and offers each in a pop-up', () => {
    const frames = [
      { photo: photo(4), index: 4 },
      { photo: photo(9), index: 9 },
    ];
    const p = props({ photo: photo(1, { flag: 'duplicate', group: 3 }), groupFrames: frames, groupCount: 3 });
    const view = render(<Viewer {...p} />);
    const badge = view.container.querySelector('.badge.flag.duplicate')!;
    expect(badge.textContent).toBe('Duplicate+2');
    expect(badge.getAttribute('data-tip')).toBe('Near-identical to other shots Hover to see the matching frames.');
    const pop = view.container.querySelector<HTMLElement>('.badge-wrap .badge-pop')!;
    const thumbs = within(pop).getAllByRole('button');
    expect(thumbs.map((b) => b.getAttribute('aria-label'))).toEqual(['View IMG_0004.CR3', 'View IMG_0009.CR3']);
    expect(thumbs[1].getAttribute('data-tip')).toBe('IMG_0009.CR3 - click to view');
    fireEvent.click(thumbs[1]);
    expect(p.onJump).toHaveBeenCalledWith(9);
  });

  it('shows a plain flag badge for a duplicate without frames', () => {
    const view = render(<Viewer {...props({ photo: photo(1, { flag: 'duplicate' }) })} />);
    expect(view.container.querySelector('.badge-wrap')).toBeNull();
    expect(view.container.querySelector('.badge.flag')!.textContent).toBe('Duplicate');
    expect(view.container.querySelector('.badge.flag')!.getAttribute('data-tip')).toBe('Near-identical to other shots');
  });

  it.each([
    [5, 'Burst 5'],
    [1, null],
  ])('a group of %d frames shows burst badge %j', (groupCount, text) => {
    const p = props({ photo: photo(1, { group: 7 }), groupCount });
    const view = render(<Viewer {...p} />);
    const badge = view.container.querySelector<HTMLButtonElement>('.badge.group');
    expect(badge?.textContent ?? null).toBe(text);
    if (!badge) return;
    expect(badge.getAttribute('data-kbd')).toBe('C');
    fireEvent.click(badge);
    expect(p.onCompare).toHaveBeenCalledTimes(1);
    expect(p.onToggleZoom).not.toHaveBeenCalled();
  });
});

describe('Viewer: verdict buttons', () => {
  it.each([
    [null, 'Reject', 'reject'],
    [null, 'Keep', 'keep'],
    ['reject', 'Reject', null],
    ['reject', 'Keep', 'keep'],
    ['keep', 'Keep', null],
  ] as const)('with verdict %s, %s gives %s', (verdict, name, want) => {
    const p = props({ verdict });
    render(<Viewer {...p} />);
    const button = screen.getByRole('button', { name });
    expect(button.classList.contains('is-on')).toBe(verdict === name.toLowerCase());
    fireEvent.click(button);
    expect(p.onVerdict).toHaveBeenCalledWith(want);
  });

  it('hides them on request, while zoomed, and when turned off', () => {
    const p = props();
    const view = render(<Viewer {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Hide the verdict buttons' }));
    expect(p.onDismissVerdictButtons).toHaveBeenCalledTimes(1);
    view.rerender(<Viewer {...p} zoom />);
    expect(view.container.querySelector('.verdict-float')).toBeNull();
    view.rerender(<Viewer {...p} showVerdictButtons={false} />);
    expect(view.container.querySelector('.verdict-float')).toBeNull();
  });
});

describe('Viewer: measured placement', () => {
  // jsdom lays nothing out, so each element answers the rectangle the test gives its class.
  function layout(rects: Record<string, { left: number; top: number; width: number; height: number }>) {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const name = Object.keys(rects).find((c) => this.classList.contains(c));
      const r = name ? rects[name] : { left: 0, top: 0, width: 0, height: 0 };
      return { ...r, x: r.left, y: r.top, right: r.left + r.width, bottom: r.top + r.height, toJSON: () => r } as DOMRect;
    });
  }

  it('puts the badges over the image’s corner and the buttons under its middle', () => {
    layout({ viewer: { left: 236, top: 48, width: 900, height: 560 }, main: { left: 336, top: 76, width: 700, height: 466 } });
    const view = render(<Viewer {...props()} />);
    const badges = view.container.querySelector<HTMLElement>('.badges')!;
    expect([badges.style.left, badges.style.top]).toEqual(['100px', '8px']);
    const float = view.container.querySelector<HTMLElement>('.verdict-float')!;
    expect(float.className).toBe('verdict-float is-placed');
    expect([float.style.left, float.style.top]).toEqual(['450px', '504px']);
  });

  it('draws the wayfinder of a zoomed portrait photo 148 px high', () => {
    layout({ stage: { left: 0, top: 0, width: 800, height: 500 }, main: { left: -200, top: -400, width: 1206, height: 1800 } });
    const view = render(<Viewer {...props({ zoom: true, photo: photo(1, { aspect: 0.67 }) })} />);
    const wayfinder = view.container.querySelector<HTMLElement>('.wayfinder')!;
    expect(parseFloat(wayfinder.style.width)).toBeCloseTo(99.16, 1);
    expect(wayfinder.style.height).toBe('148px');
    const frame = view.container.querySelector<HTMLElement>('.wf-view')!;
    expect(parseFloat(frame.style.top)).toBeCloseTo((400 / 1800) * 100, 6);
    expect(parseFloat(frame.style.height)).toBeCloseTo((500 / 1800) * 100, 6);
  });

  it('shapes the wayfinder after the loaded picture when the declared aspect is off', () => {
    layout({ stage: { left: 0, top: 0, width: 800, height: 500 }, main: { left: -200, top: -400, width: 1200, height: 1600 } });
    const view = render(<Viewer {...props({ zoom: true, photo: photo(1, { aspect: 1.5 }) })} />);
    const image = main(view.container);
    Object.defineProperty(image, 'naturalWidth', { value: 600 });
    Object.defineProperty(image, 'naturalHeight', { value: 800 });
    fireEvent.load(image);
    const wayfinder = view.container.querySelector<HTMLElement>('.wayfinder')!;
    expect([wayfinder.style.width, wayfinder.style.height]).toEqual(['111px', '148px']);
  });

  it('shows no wayfinder when the zoomed image fits on the stage', () => {
    layout({ stage: { left: 0, top: 0, width: 800, height: 500 }, main: { left: 100, top: 50, width: 600, height: 400 } });
    const view = render(<Viewer {...props({ zoom: true })} />);
    expect(view.container.querySelector('.wayfinder')).toBeNull();
  });
});

describe('Viewer: stage and empty states', () => {
  it('toggles the zoom by a click on the stage', () => {
    const p = props();
    const view = render(<Viewer {...p} />);
    fireEvent.click(view.container.querySelector('.stage')!);
    expect(p.onToggleZoom).toHaveBeenCalledTimes(1);
  });

  it('shows the empty message with its action', () => {
    const onClick = vi.fn();
    render(<Viewer {...props({ photo: null, emptyMessage: 'This folder has no photos.', emptyAction: { label: 'Choose another folder', onClick } })} />);
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('This folder has no photos.Choose another folder');
    fireEvent.click(within(status).getByRole('button', { name: 'Choose another folder' }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('is a bare container with neither photo nor message', () => {
    const view = render(<Viewer {...props({ photo: null })} />);
    const viewer = view.container.firstElementChild!;
    expect([viewer.className, viewer.childElementCount]).toEqual(['viewer', 0]);
  });
});
