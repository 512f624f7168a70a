import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { failedTile } from '../PreviewImage/testPreview';
import { photo } from '../state/testPhotos';
import { CompareView, type CompareViewProps } from './CompareView';

// Frames at list indices 10, 11, 12 so that an index mixed up with a place in the burst shows.
const burst = (qualities: number[]) => qualities.map((quality, i) => ({ photo: photo(10 + i, { group: 4, quality }), index: 10 + i }));

function setup(extra: Partial<CompareViewProps> = {}) {
  const props: CompareViewProps = {
    frames: burst([100, 50, 100]),
    cursor: 11,
    verdicts: {},
    onPick: vi.fn(),
    onOpen: vi.fn(),
    onResolve: vi.fn(),
    onExit: vi.fn(),
    ...extra,
  };
  const view = render(<CompareView {...props} />);
  const cells = () => screen.getAllByRole('option');
  const keepSharpest = () => screen.getByRole('button', { name: 'Keep the sharpest' }) as HTMLButtonElement;
  return { props, view, cells, keepSharpest };
}

describe('CompareView', () => {
  it('ranks the first of the sharpest frames first and the others against it', () => {
    const { props, cells, keepSharpest, view } = setup({ verdicts: { '110': 'keep', '111': 'reject' } });
    expect(cells().map((c) => c.getAttribute('aria-label'))).toEqual(['IMG_0010.CR3, keep, sharpest', 'IMG_0011.CR3, reject', 'IMG_0012.CR3']);
    expect(cells().map((c) => c.querySelector('.compare-sharp')!.textContent)).toEqual(['Sharpest', '50% sharp', '100% sharp']);
    expect(cells()[0].querySelector('.compare-sharp')!.classList.contains('is-top')).toBe(true);
    expect(keepSharpest().disabled).toBe(false);
    expect(keepSharpest().parentElement!.getAttribute('data-tip')).toBe('Keep the sharpest frame and reject the others. One undo reverts it.');
    fireEvent.click(keepSharpest());
    expect(props.onResolve).toHaveBeenCalledWith('110');
    expect(view.container.querySelector('.compare-title')!.textContent).toBe('Burst of 3');
  });

  it('rounds sharpness to whole percent', () => {
    const { cells } = setup({ frames: burst([30, 20, 10]) });
    expect(cells().map((c) => c.querySelector('.compare-sharp')!.textContent)).toEqual(['Sharpest', '67% sharp', '33% sharp']);
  });

  it('offers no ranking before a pass', () => {
    const { props, cells, keepSharpest, view } = setup({ frames: burst([0, 0, 0]) });
    expect(keepSharpest().disabled).toBe(true);
    expect(keepSharpest().parentElement!.getAttribute('data-tip')).toBe('Run Suggest throwaways first to rank sharpness');
    expect(view.container.querySelector('.compare-sharp')).toBeNull();
    expect(cells().map((c) => c.getAttribute('aria-label'))).toEqual(['IMG_0010.CR3', 'IMG_0011.CR3', 'IMG_0012.CR3']);
    fireEvent.click(keepSharpest());
    expect(props.onResolve).not.toHaveBeenCalled();
  });

  it('marks the cursor’s frame and its verdict, and sends its list index on click and double click', () => {
    const { props, cells } = setup({ verdicts: { '111': 'reject' } });
    expect(cells().map((c) => c.className)).toEqual(['compare-cell', 'compare-cell is-current reject', 'compare-cell']);
    expect(cells()[1].querySelector('.vmark')!.className).toBe('vmark reject');
    expect(cells().every((c) => c.tabIndex === -1)).toBe(true);
    fireEvent.click(cells()[2]);
    fireEvent.doubleClick(cells()[0]);
    expect(props.onPick).toHaveBeenCalledWith(12);
    expect(props.onOpen).toHaveBeenCalledWith(10);
  });

  it('moves a focus held by a frame with the cursor, and leaves one on its own controls alone', () => {
    const { props, view, cells } = setup();
    cells()[1].focus();
    view.rerender(<CompareView {...props} cursor={12} />);
    expect(document.activeElement).toBe(cells()[2]);
    const back = screen.getByRole('button', { name: 'Back to the single frame' });
    back.focus();
    view.rerender(<CompareView {...props} cursor={10} />);
    expect(document.activeElement).toBe(back);
  });

  it('keeps a frame whose picture fails at its size, with the alert tile in it', () => {
    const { cells } = setup();
    const frame = cells()[1].querySelector('.compare-frame')!;
    expect(frame.querySelector('img')!.getAttribute('src')).toBe(photo(11).displayUrl);
    fireEvent.error(frame.querySelector('img')!);
    expect(failedTile(frame)).not.toBeNull();
    expect(frame.getAttribute('style')).toBe('aspect-ratio: 1.5;');
    expect(cells()[1].getAttribute('aria-label')).toBe('IMG_0011.CR3');
  });

  it.each([
    [2, '2'],
    [4, '4'],
    [7, '4'],
  ])('a burst of %d lays out %s columns', (n, columns) => {
    const { view } = setup({ frames: burst(Array.from({ length: n }, () => 0)) });
    const grid = view.container.querySelector<HTMLElement>('.compare-grid')!;
    expect(grid.style.getPropertyValue('--n')).toBe(columns);
    expect(grid.getAttribute('aria-label')).toBe('Frames in this burst');
  });

  it('leaves through its back button', () => {
    const { props } = setup();
    fireEvent.click(screen.getByRole('button', { name: 'Back to the single frame' }));
    expect(props.onExit).toHaveBeenCalledTimes(1);
  });
});
