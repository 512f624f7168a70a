import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ModeSwapButton } from './ModeSwapButton';

describe('ModeSwapButton', () => {
  it.each([
    ['cull', 'Switch to Auto-upload', 'upload'],
    ['upload', 'Back to Cull & send', 'cull'],
  ] as const)('in %s mode reads %j and selects %s', (mode, label, next) => {
    const onMode = vi.fn();
    render(<ModeSwapButton mode={mode} onMode={onMode} />);
    const button = screen.getByRole('button', { name: label });
    expect(button.getAttribute('data-tip')).toBe(label);
    const [folderSync, images] = button.querySelectorAll('svg');
    expect([folderSync.classList.contains('is-hidden'), images.classList.contains('is-hidden')]).toEqual(mode === 'cull' ? [false, true] : [true, false]);
    fireEvent.click(button);
    expect(onMode).toHaveBeenCalledWith(next);
  });
});
