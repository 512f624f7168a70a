import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { SettingsDialog } from '../../settings/SettingsDialog';
import { ShortcutSheet } from './ShortcutSheet';
import { shortcutGroupsFor } from './shortcutGroups';

describe('ShortcutSheet', () => {
  it.each(['Escape', '?'])('%s closes the sheet and reaches no other handler', (key) => {
    const onClose = vi.fn();
    const owner = vi.fn();
    window.addEventListener('keydown', owner);
    render(<ShortcutSheet onClose={onClose} />);
    fireEvent.keyDown(window, { key });
    window.removeEventListener('keydown', owner);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(owner).not.toHaveBeenCalled();
  });

  it('closes on the scrim and the close button, not on the sheet itself', () => {
    const onClose = vi.fn();
    render(<ShortcutSheet onClose={onClose} />);
    const dialog = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    fireEvent.mouseDown(dialog);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement!);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('leaves Escape and "?" to Settings opened over it, and takes them again once Settings closes', () => {
    const onClose = vi.fn();
    function SettingsOver() {
      const [open, setOpen] = useState(true);
      return open ? <SettingsDialog onClose={() => setOpen(false)} /> : null;
    }
    render(
      <>
        <ShortcutSheet onClose={onClose} />
        <SettingsOver />
      </>,
    );
    act(() => void fireEvent.keyDown(window, { key: '?' }));
    act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('lets other keys through', () => {
    const onClose = vi.fn();
    render(<ShortcutSheet onClose={onClose} />);
    fireEvent.keyDown(window, { key: 'k' });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('shortcutGroupsFor', () => {
  it('labels the platform keys', () => {
    const mac = shortcutGroupsFor('⌘', '⌫');
    expect(mac.map((g) => g.title)).toEqual(['Verdict', 'Navigate', 'View']);
    expect(mac[0].rows[3].keys).toEqual(['U', '⌫']);
    expect(mac[2].rows.slice(2, 4).map((r) => r.keys)).toEqual([['⌘', '\\'], ['⌘', ',']]);
    expect(shortcutGroupsFor('Ctrl', 'Bksp')[2].rows[3].keys).toEqual(['Ctrl', ',']);
  });
});
