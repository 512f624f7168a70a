import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CullCounts } from '../state/cullState';
import { photo } from '../state/testPhotos';
import { StatusBar, type StatusBarProps } from './StatusBar';

function setup(extra: Partial<StatusBarProps> = {}) {
  const props: StatusBarProps = {
    photo: photo(7, { camera: 'Test Camera 1' }),
    position: 8,
    visibleTotal: 200,
    counts: { total: 200, keep: 30, reject: 20, undecided: 150, flagged: 0 },
    zoom: false,
    onUndo: vi.fn(),
    canUndo: true,
    onToggleZoom: vi.fn(),
    onRemoveRejected: vi.fn(),
    ...extra,
  };
  const view = render(<StatusBar {...props} />);
  return { props, view, bar: view.container.querySelector<HTMLElement>('.statusbar')! };
}

describe('StatusBar', () => {
  it('shows the file, its camera, the position and the reviewed share', () => {
    const { bar } = setup();
    expect(bar.querySelector('.sb-left')!.textContent).toBe('IMG_0007.CR3Test Camera 1');
    expect(bar.querySelector('.sb-center')!.textContent).toBe('8 / 200');
    const progress = bar.querySelector('.sb-progress')!;
    expect(progress.textContent).toBe('25% reviewed');
    expect(progress.getAttribute('data-tip')).toBe('50 of 200 reviewed');
    expect(bar.querySelector<HTMLElement>('.sb-fill')!.style.transform).toBe('scaleX(0.25)');
  });

  it.each<[string, CullCounts, string]>([
    ['an empty folder', { total: 0, keep: 0, reject: 0, undecided: 0, flagged: 0 }, '0% reviewed'],
    ['one of three', { total: 3, keep: 1, reject: 0, undecided: 2, flagged: 0 }, '33% reviewed'],
    ['two of three', { total: 3, keep: 1, reject: 1, undecided: 1, flagged: 0 }, '67% reviewed'],
  ])('rounds %s to %j', (_, counts, text) => {
    const { bar } = setup({ counts });
    expect(bar.querySelector('.sb-percent')!.textContent).toBe(text);
  });

  it('leaves the file side empty without a photo, and the camera out when the file names none', () => {
    const { bar, view, props } = setup({ photo: null, position: 0, visibleTotal: 0 });
    expect(bar.querySelector('.sb-left')!.textContent).toBe('');
    expect(bar.querySelector('.sb-center')!.textContent).toBe('0 / 0');
    view.rerender(<StatusBar {...props} photo={photo(1)} />);
    expect(bar.querySelector('.sb-camera')).toBeNull();
  });

  it.each([
    [true, 20, false, false, 'Take the 20 rejected out of the session (undoable)'],
    [false, 0, true, true, 'No rejects to remove yet'],
  ])('undo possible %s with %d rejects: undo disabled %s, remove disabled %s', (canUndo, reject, undoOff, removeOff, tip) => {
    const onUndo = vi.fn();
    const onRemoveRejected = vi.fn();
    setup({ canUndo, onUndo, onRemoveRejected, counts: { total: 200, keep: 0, reject, undecided: 200 - reject, flagged: 0 } });
    const undo = screen.getByRole('button', { name: 'Undo' }) as HTMLButtonElement;
    const remove = screen.getByRole('button', { name: 'Remove rejected' }) as HTMLButtonElement;
    expect([undo.disabled, remove.disabled]).toEqual([undoOff, removeOff]);
    expect(undo.parentElement!.getAttribute('data-tip')).toBe('Undo last verdict');
    expect(remove.parentElement!.className).toBe('tip-host');
    expect(remove.parentElement!.getAttribute('data-tip')).toBe(tip);
    fireEvent.click(undo);
    fireEvent.click(remove);
    expect([onUndo.mock.calls.length, onRemoveRejected.mock.calls.length]).toEqual([undoOff ? 0 : 1, removeOff ? 0 : 1]);
  });

  it.each([
    [false, 'Peek at 100%'],
    [true, 'Fit to window'],
  ])('zoomed %s offers %j', (zoom, label) => {
    const { props } = setup({ zoom });
    const button = screen.getByRole('button', { name: label });
    expect([button.getAttribute('data-tip'), button.getAttribute('data-kbd')]).toEqual([label, 'Z']);
    fireEvent.click(button);
    expect(props.onToggleZoom).toHaveBeenCalledTimes(1);
  });
});
