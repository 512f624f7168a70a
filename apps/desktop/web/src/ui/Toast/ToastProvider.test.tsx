import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider, useToast, type ToastApi } from './ToastProvider';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup() {
  let api!: ToastApi;
  function Grab() {
    api = useToast();
    return null;
  }
  const view = render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
  return { api: () => api, view };
}

const titles = () => screen.queryAllByRole('status').map((el) => el.querySelector('.toast-title')?.textContent);
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('toasts', () => {
  it('keeps the three newest and drops the oldest at once', () => {
    const { api } = setup();
    const ids: number[] = [];
    act(() => {
      for (const title of ['one', 'two', 'three', 'four']) ids.push(api().toast({ title }));
    });
    expect(ids).toEqual([1, 2, 3, 4]);
    expect(titles()).toEqual(['two', 'three', 'four']);
  });

  it('counts a leaving toast among the shown ones', () => {
    const { api } = setup();
    act(() => {
      api().toast({ title: 'a', duration: 0 });
      api().toast({ title: 'b', duration: 0 });
    });
    act(() => api().dismiss(1));
    act(() => {
      api().toast({ title: 'c', duration: 0 });
      api().toast({ title: 'd', duration: 0 });
    });
    expect(titles()).toEqual(['b', 'c', 'd']);
  });

  it.each([
    ['without an action', {}, 4200],
    ['with an action', { action: { label: 'Undo', onClick: () => {} } }, 7000],
    ['with its own duration', { duration: 1000 }, 1000],
  ])('closes %s after its duration plus the exit', (_name, extra, ms) => {
    const { api } = setup();
    act(() => void api().toast({ title: 't', ...extra }));
    advance(ms - 1);
    expect(screen.getByRole('status').className).not.toContain('is-leaving');
    advance(1);
    expect(screen.getByRole('status').className).toContain('is-leaving');
    advance(159);
    expect(titles()).toEqual(['t']);
    advance(1);
    expect(titles()).toEqual([]);
  });

  it.each([0, -5])('keeps a toast with duration %i until dismissed', (duration) => {
    const { api } = setup();
    act(() => void api().toast({ title: 'sticky', duration }));
    advance(60_000);
    expect(titles()).toEqual(['sticky']);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    advance(160);
    expect(titles()).toEqual([]);
  });

  it('runs the action, then closes the toast', () => {
    const { api } = setup();
    const order: string[] = [];
    act(() => void api().toast({ title: 'offer', duration: 0, action: { label: 'Update now', onClick: () => order.push('action') } }));
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    expect(order).toEqual(['action']);
    expect(screen.getByRole('status').className).toContain('is-leaving');
  });

  it.each<[string, number, (button: HTMLElement) => void]>([
    ['a double click', 1, (button) => void fireEvent.click(button)],
    ['its time running out', 0, () => advance(1000)],
    ['its close button', 0, (button) => void fireEvent.click(button.parentElement!.querySelector('.toast-close')!)],
  ])('runs the action at most once: after %s, a press during the exit leaves its runs at %i', (_name, runs, before) => {
    const { api } = setup();
    const onClick = vi.fn();
    act(() => void api().toast({ title: 'Kept IMG_0001.CR3', duration: 1000, action: { label: 'Undo', onClick } }));
    const button = screen.getByRole('button', { name: 'Undo' });
    before(button);
    expect(screen.getByRole('status').className).toContain('is-leaving');
    fireEvent.click(button);
    advance(160);
    expect(titles()).toEqual([]);
    expect(onClick).toHaveBeenCalledTimes(runs);
  });

  it('ignores a second dismiss and unknown ids, and does not cut the exit short', () => {
    const { api } = setup();
    act(() => {
      api().toast({ title: 'a', duration: 0 });
      api().toast({ title: 'b', duration: 0 });
    });
    act(() => api().dismiss(1));
    advance(100);
    act(() => {
      api().dismiss(1);
      api().dismiss(99);
    });
    advance(60);
    expect(titles()).toEqual(['b']);
    advance(500);
    expect(titles()).toEqual(['b']);
  });

  it('shows texts as text, never as markup', () => {
    const { api } = setup();
    act(() => void api().toast({ title: '<img src=x onerror=alert(1)>', description: '<b>bold</b>', tone: 'error' }));
    const toast = screen.getByRole('status');
    expect(toast.querySelector('img, b')).toBeNull();
    expect(toast.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(toast.className).toBe('toast error');
  });

  it('keeps toast and dismiss the same across renders', () => {
    const wrapper = ({ children }: { children?: ReactNode }) => <ToastProvider>{children}</ToastProvider>;
    const { result, rerender } = renderHook(() => useToast(), { wrapper });
    const first = result.current;
    act(() => void first.toast({ title: 'x' }));
    rerender();
    expect(result.current.toast).toBe(first.toast);
    expect(result.current.dismiss).toBe(first.dismiss);
  });

  it('refuses use outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener('error', quiet);
    try {
      expect(() => renderHook(() => useToast())).toThrow('useToast outside ToastProvider');
    } finally {
      window.removeEventListener('error', quiet);
    }
  });
});
