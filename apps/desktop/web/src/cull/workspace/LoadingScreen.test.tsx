import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { LoadingScreen, loadingStepMs } from './LoadingScreen';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('moves through its lines every 1.5 s and stays on the last', () => {
  render(<LoadingScreen name="Delvaro" />);
  const line = () => screen.getByRole('status').querySelector('.load-text')?.textContent;
  const seen = [line()];
  for (let i = 0; i < 5; i += 1) {
    act(() => void vi.advanceTimersByTime(loadingStepMs));
    seen.push(line());
  }
  expect(seen).toEqual([
    'Reading Delvaro…',
    'Pulling embedded previews…',
    'Sorting by capture time…',
    'Warming the first frames…',
    'Almost there…',
    'Almost there…',
  ]);
  expect(screen.getByText('Photos stay on your machine.')).toBeTruthy();
  expect(screen.getByRole('status').querySelector('img')?.getAttribute('alt')).toBe('');
});
