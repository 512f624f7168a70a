import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PreviewImage } from './PreviewImage';
import { failedTile } from './testPreview';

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
