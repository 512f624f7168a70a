import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { prefsStore } from '../../stores/prefsStore';
import type { RecentFolder } from '../persistence/recentFolders';
import { failedTile } from '../PreviewImage/testPreview';
import { photo } from '../state/testPhotos';
import { LibraryPane, type LibraryPaneProps } from './LibraryPane';

const bins: RecentFolder[] = [
  { path: '/shoots/Delvaro', name: 'Delvaro', count: 200 },
  { path: '/shoots/Harbour', name: 'Harbour', count: 36 },
];
const photos = [photo(0), photo(1, { flag: 'exposure' }), photo(2), photo(3)];

function setup(extra: Partial<LibraryPaneProps> = {}) {
  const props: LibraryPaneProps = {
    open: true,
    onToggle: vi.fn(),
    bins,
    activePath: '/shoots/Delvaro',
    onOpenBin: vi.fn(),
    onRemoveBin: vi.fn(),
    onAddFolder: vi.fn(),
    saveState: 'idle',
    onHelp: vi.fn(),
    busy: false,
    counts: { total: 200, keep: 30, reject: 20, undecided: 150, flagged: 0 },
    photos,
    verdicts: { '101': 'keep', '103': 'reject' },
    cursor: 1,
    onPick: vi.fn(),
    ...extra,
  };
  const view = render(<LibraryPane {...props} />);
  return { props, view, pane: view.container.querySelector('aside')! };
}

const files = () => within(screen.getByRole('listbox', { name: 'Files', hidden: true })).getAllByRole('option', { hidden: true });

beforeEach(() => void prefsStore.set({ paneView: 'list' }));
afterEach(() => vi.restoreAllMocks());

describe('LibraryPane: folders', () => {
  it('shows the open folder’s progress in place of its remove button', () => {
    const { view } = setup();
    const [open, other] = Array.from(view.container.querySelectorAll('.pane-bin'));
    expect(open.querySelector('.pane-row')!.className).toBe('pane-row is-active');
    expect(open.querySelector('.pane-row')!.getAttribute('data-tip')).toBe('/shoots/Delvaro');
    expect(open.querySelector('.pane-remove')).toBeNull();
    const stats = open.querySelector('.pane-stats')!;
    expect(stats.getAttribute('data-tip')).toBe('Reviewed / kept / rejected');
    expect(stats.textContent).toBe('Reviewed 25%3020');
    expect(within(other as HTMLElement).getByRole('button', { name: 'Remove Harbour from the list' })).toBeTruthy();
  });

  it('opens another folder, removes one from the list, and leaves the open one alone', () => {
    const { props } = setup();
    fireEvent.click(screen.getByRole('button', { name: /^Harbour/ }));
    fireEvent.click(screen.getByRole('button', { name: /^Delvaro/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove Harbour from the list' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add a folder' }));
    expect(props.onOpenBin).toHaveBeenCalledTimes(1);
    expect(props.onOpenBin).toHaveBeenCalledWith(bins[1]);
    expect(props.onRemoveBin).toHaveBeenCalledWith('/shoots/Harbour');
    expect(props.onAddFolder).toHaveBeenCalledTimes(1);
  });

  it('holds the open buttons while busy, Add a folder keeping the focus while the folder dialog is open', () => {
    const { props } = setup({ busy: true });
    const names = [/^Delvaro/, /^Harbour/, /^Add a folder/];
    const state = (b: HTMLButtonElement) => [b.disabled, b.getAttribute('aria-disabled')];
    expect(names.map((name) => state(screen.getByRole('button', { name }) as HTMLButtonElement))).toEqual([
      [true, null],
      [true, null],
      [false, 'true'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: /^Add a folder/ }));
    expect(props.onAddFolder).not.toHaveBeenCalled();
  });

  it.each([
    ['idle', null, null, null],
    ['saving', 'Saving', 'pane-save is-saving', 'Saving your progress on this computer'],
    ['saved', 'Saved', 'pane-save', 'Progress saved on this computer; it restores when the folder reopens'],
  ] as const)('save state %s shows mark %s', (saveState, name, className, tip) => {
    const { view } = setup({ saveState });
    const mark = view.container.querySelector('.pane-save');
    expect(mark?.getAttribute('aria-label') ?? null).toBe(name);
    expect(mark?.className ?? null).toBe(className);
    expect(mark?.getAttribute('data-tip') ?? null).toBe(tip);
  });
});

describe('LibraryPane: files', () => {
  it('lists every photo whatever the filter, marks the cursor, and picks by index', () => {
    const { props } = setup();
    expect(files().map((f) => f.textContent)).toEqual(photos.map((p) => p.name));
    expect(files().map((f) => f.getAttribute('aria-current'))).toEqual([null, 'true', null, null]);
    expect(files().map((f) => f.className)).toEqual(['pane-row is-file', 'pane-row is-file is-active', 'pane-row is-file', 'pane-row is-file']);
    expect(files().map((f) => f.querySelector('.vdot')!.className)).toEqual(['vdot', 'vdot keep', 'vdot', 'vdot reject']);
    expect(files()[1].querySelector('svg.pane-flag')!.getAttribute('class')).toBe('pane-flag exposure');
    fireEvent.click(files()[3]);
    expect(props.onPick).toHaveBeenCalledWith(3);
  });

  it('switches to thumbnails and remembers the choice', () => {
    const { view } = setup();
    const list = screen.getByRole('button', { name: 'List view' });
    expect(list.className).toBe('is-on');
    fireEvent.click(screen.getByRole('button', { name: 'Thumbnail view' }));
    expect(prefsStore.get().paneView).toBe('thumbs');
    expect(JSON.parse(localStorage.getItem('quorvane.prefs')!).paneView).toBe('thumbs');
    expect(screen.getByRole('button', { name: 'Thumbnail view' }).className).toBe('is-on');
    expect(view.container.querySelector('.pane-files')!.className).toBe('pane-files is-thumbs');
    expect(files().map((f) => [f.className, f.getAttribute('data-tip'), f.querySelector('.vdot')?.className ?? null])).toEqual([
      ['pane-cell', 'IMG_0000.CR3', null],
      ['pane-cell is-active keep', 'IMG_0001.CR3', 'vdot keep'],
      ['pane-cell', 'IMG_0002.CR3', null],
      ['pane-cell reject', 'IMG_0003.CR3', 'vdot reject'],
    ]);
    expect(files()[0].querySelector('img')!.getAttribute('loading')).toBe('lazy');
    // A thumbnail that fails leaves the alert tile in its cell.
    fireEvent.error(files()[2].querySelector('img')!);
    expect(failedTile(files()[2])).not.toBeNull();
    expect(files()[2].className).toBe('pane-cell');
  });

  it('scrolls the cursor’s entry into the list’s view only as far as needed', () => {
    // The list shows 200 px of 26 px rows.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('pane-files') ? 200 : 0;
    });
    const many = Array.from({ length: 40 }, (_, i) => photo(i));
    const { view, props } = setup({ photos: many, cursor: 10 });
    const list = view.container.querySelector<HTMLElement>('.pane-files')!;
    expect(list.scrollTop).toBe(11 * 26 - 200);
    view.rerender(<LibraryPane {...props} cursor={5} />);
    expect(list.scrollTop).toBe(11 * 26 - 200);
    view.rerender(<LibraryPane {...props} cursor={2} />);
    expect(list.scrollTop).toBe(2 * 26);
  });

  it('draws only the entries near the list’s view of a long folder', () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('pane-files') ? 260 : 0;
    });
    const many = Array.from({ length: 3000 }, (_, i) => photo(i));
    const { view } = setup({ photos: many, cursor: 2000 });
    expect(files().length).toBeLessThan(60);
    const current = files().find((f) => f.getAttribute('aria-current') === 'true')!;
    expect([current.textContent, current.getAttribute('aria-posinset'), current.getAttribute('aria-setsize')]).toEqual(['IMG_2000.CR3', '2001', '3000']);
    expect(current.style.top).toBe(`${2000 * 26}px`);
    expect(view.container.querySelector<HTMLElement>('.pane-files-track')!.style.height).toBe(`${3000 * 26}px`);
  });

  it('moves a focus held by a file with the cursor, to an entry drawn only once the list has scrolled to it', () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('pane-files') ? 260 : 0;
    });
    const many = Array.from({ length: 3000 }, (_, i) => photo(i));
    const { view, props } = setup({ photos: many, cursor: 0 });
    files()[0].focus();
    view.rerender(<LibraryPane {...props} cursor={3} />);
    expect(document.activeElement?.textContent).toBe('IMG_0003.CR3');
    view.rerender(<LibraryPane {...props} cursor={2000} />);
    expect(document.activeElement?.textContent).toBe('IMG_2000.CR3');
  });
});

describe('LibraryPane: open and closed', () => {
  const paneButtons = (pane: HTMLElement) => Array.from(pane.querySelectorAll('button')).filter((b) => b.getAttribute('role') !== 'option');

  it.each([true, false])('open %s: closed, the pane is inert (no focus, no click); file entries are never tab stops', (open) => {
    const { pane } = setup({ open });
    expect(pane.className).toBe(open ? 'pane' : 'pane is-closed');
    expect(pane.hasAttribute('inert')).toBe(!open);
    expect(paneButtons(pane).length).toBeGreaterThan(6);
    expect(new Set(paneButtons(pane).map((b) => b.tabIndex))).toEqual(new Set([0]));
    expect(new Set(files().map((f) => f.tabIndex))).toEqual(new Set([-1]));
  });

  it('hides itself and opens the shortcut sheet from its own buttons', () => {
    const { props } = setup();
    const hide = screen.getByRole('button', { name: 'Hide the pane' });
    expect(hide.getAttribute('data-kbd')).toMatch(/^(⌘|Ctrl)\\$/);
    fireEvent.click(hide);
    fireEvent.click(screen.getByRole('button', { name: /Keyboard shortcuts/ }));
    expect(props.onToggle).toHaveBeenCalledTimes(1);
    expect(props.onHelp).toHaveBeenCalledTimes(1);
  });
});
