import { render } from '@testing-library/react';
import { expect } from 'vitest';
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
