import { act, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { OpenResult } from '../../bridge/source';
import { prefsStore } from '../../stores/prefsStore';
import { deferred } from '../../test/fakeAccountShell';
import { sessionKey } from '../persistence/savedSession';
import {
  focusedName,
  folder,
  openThroughDialog,
  press,
  renderWorkspace,
  resetPrefs,
  scriptedSource,
  stubImageDecode,
  toastTitles,
} from './testWorkspace';

let images: ReturnType<typeof stubImageDecode>;
beforeEach(() => {
  images = stubImageDecode();
  resetPrefs();
});
afterEach(() => {
  images.restore();
  document.documentElement.removeAttribute('data-strip');
});

describe('opening through the dialog', () => {
  it('shows the loading screen with the folder’s name, then the first photo, the toast and the recent entry', async () => {
    const photos = folder(30);
    const source = scriptedSource(photos);
    const answer = deferred<OpenResult | null>();
    source.openFolder.mockImplementation(async (onName) => {
      onName?.('Delvaro');
      return answer.promise;
    });
    renderWorkspace(source);
    act(() => screen.getByRole('button', { name: 'Choose a folder' }).click());
    expect(await screen.findByText('Reading Delvaro…')).toBeTruthy();
    expect(screen.getByRole('tablist', { name: 'Mode' })).toBeTruthy();
    // Keys must not judge photos that are not on the screen.
    press('2');
    await act(async () => answer.resolve({ name: 'Delvaro', path: '/shoots/Delvaro', photos }));
    await screen.findByRole('img', { name: 'IMG_0000.CR3' });
    expect(screen.queryByText('Reading Delvaro…')).toBeNull();
    expect(toastTitles()).toEqual(['Opened Delvaro']);
    expect(screen.getByText('30 photos, sorted by capture time.')).toBeTruthy();
    expect(document.querySelector('.pane-stats .keep')?.textContent).toBe('0');
    // The first display preview and the first 24 thumbnails before showing, then photos 2 to 4.
    expect(images.decoded.slice(0, 25)).toEqual([photos[0].displayUrl, ...photos.slice(0, 24).map((p) => p.thumbUrl)]);
    expect(images.decoded.slice(25, 28)).toEqual(photos.slice(1, 4).map((p) => p.displayUrl));
    expect(source.focus).toHaveBeenLastCalledWith(100);
    expect(JSON.parse(localStorage.getItem('quorvane.bins')!)).toEqual([{ path: '/shoots/Delvaro', name: 'Delvaro', count: 30 }]);
  });

  it('changes nothing and says nothing when the dialog is cancelled', async () => {
    const source = scriptedSource(folder(3));
    const answer = deferred<OpenResult | null>();
    source.openFolder.mockReturnValue(answer.promise);
    renderWorkspace(source);
    const choose = screen.getByRole('button', { name: 'Choose a folder' });
    act(() => choose.click());
    // Busy while the dialog is open, not disabled (which would lose the focus: the real app's focus tests show it
    // kept), and a second press opens nothing.
    expect([(choose as HTMLButtonElement).disabled, choose.getAttribute('aria-disabled')]).toEqual([false, 'true']);
    act(() => choose.click());
    expect(source.openFolder).toHaveBeenCalledTimes(1);
    await act(async () => answer.resolve(null));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Choose a folder' }).getAttribute('aria-disabled')).toBeNull());
    expect(screen.getByText('Cull your shoot')).toBeTruthy();
    expect(toastTitles()).toEqual([]);
  });

  it('keeps the open folder as it was when another fails to open', async () => {
    const source = scriptedSource(folder(3));
    renderWorkspace(source);
    await openThroughDialog();
    press('2');
    source.openFolder.mockImplementation(async (onName) => {
      onName?.('Empty');
      throw 'no photos (RAW or JPEG) in that folder';
    });
    act(() => screen.getByRole('button', { name: 'Add a folder' }).click());
    await screen.findByText('no photos (RAW or JPEG) in that folder');
    expect(toastTitles()).toContain('Couldn’t open that folder');
    expect(focusedName()).toBe('IMG_0001.CR3');
    expect(document.querySelector('.pane-stats .keep')?.textContent).toBe('1');
    expect(screen.getByRole('button', { name: 'Undo' })).toHaveProperty('disabled', false);
  });

  it('shows a folder name with markup as text', async () => {
    const source = scriptedSource(folder(2), '/shoots/<img src=x onerror=alert(1)>');
    renderWorkspace(source);
    await openThroughDialog();
    expect(toastTitles()).toEqual(['Opened <img src=x onerror=alert(1)>']);
    expect(document.querySelector('.pane-name')?.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelectorAll('img[src="x"]')).toHaveLength(0);
  });
});

describe('restoring', () => {
  const saved = {
    verdicts: { 'IMG_0000.CR3': 'keep', 'IMG_0002.CR3': 'reject', 'RENAMED.CR3': 'keep' },
    cursorName: 'IMG_0002.CR3',
    savedAt: 1,
  };

  it('brings back the verdicts and the cursor of the last session with the “Restored” toast, once per run', async () => {
    localStorage.setItem(sessionKey('/shoots/Delvaro'), JSON.stringify(saved));
    const source = scriptedSource(folder(4), '/shoots/Delvaro', { '/shoots/Other': folder(2) });
    renderWorkspace(source);
    await openThroughDialog('IMG_0002.CR3');
    expect(toastTitles()).toEqual(['Restored 2 verdicts from your last session', 'Opened Delvaro']);
    expect(document.querySelector('.verdict-chip')?.textContent).toBe('reject');
    expect(source.runCull).not.toHaveBeenCalled();

    // Back to the same folder in this run: its verdicts come from memory, with no toast.
    press('0');
    source.openFolder.mockImplementationOnce(async () => ({ name: 'Other', path: '/shoots/Other', photos: folder(2) }));
    act(() => screen.getByRole('button', { name: 'Add a folder' }).click());
    await waitFor(() => expect(document.querySelector('.pane-row.is-active .pane-name')?.textContent).toBe('Other'));
    act(() => (screen.getByRole('button', { name: /^Delvaro \d/ }) as HTMLButtonElement).click());
    await waitFor(() => expect(document.querySelector('.pane-row.is-active .pane-name')?.textContent).toBe('Delvaro'));
    expect(toastTitles()).toEqual(['Opened Delvaro', 'Opened Other', 'Opened Delvaro']);
    expect(document.querySelector('.pane-stats .keep')?.textContent).toBe('1');
    expect(document.querySelector('.pane-stats .reject')?.textContent).toBe('0');
  });

  it.each([
    ['runs the pass on its own when the record has no pass results', undefined, true],
    ['does not when the record has them', { 'IMG_0000.CR3': { flag: 'soft', group: null, quality: 12 } }, false],
  ])('with automatic suggestions on, %s', async (_name, flags, runs) => {
    prefsStore.set({ autoSuggest: true });
    localStorage.setItem(sessionKey('/shoots/Delvaro'), JSON.stringify({ ...saved, flags }));
    const source = scriptedSource(folder(3));
    renderWorkspace(source);
    await openThroughDialog('IMG_0002.CR3');
    await waitFor(() => expect(source.runCull).toHaveBeenCalledTimes(runs ? 1 : 0));
    if (!runs) expect(screen.getByRole('button', { name: 'Re-run suggestions' })).toBeTruthy();
  });
});

describe('recent folders', () => {
  it('lists the first four with their progress and forgets one without touching its record', async () => {
    const bins = ['A', 'B', 'C', 'D', 'E'].map((name) => ({ path: `/shoots/${name}`, name, count: 4 }));
    localStorage.setItem('quorvane.bins', JSON.stringify(bins));
    localStorage.setItem(sessionKey('/shoots/B'), JSON.stringify({ verdicts: { a: 'keep', b: 'reject' }, cursorName: 'a', savedAt: 1 }));
    localStorage.setItem(sessionKey('/shoots/C'), JSON.stringify({ verdicts: { a: 'keep', b: 'keep', c: 'reject', d: 'keep' }, cursorName: 'a', savedAt: 1 }));
    const source = scriptedSource(folder(4));
    renderWorkspace(source);
    const recent = screen.getByRole('region', { name: 'Recent folders' });
    expect([...recent.querySelectorAll('.recent-figures')].map((f) => f.textContent)).toEqual([
      '4 photos, not started',
      '4 photos, 50% reviewed, 1 kept',
      '4 photos, reviewed, 3 kept',
      '4 photos, not started',
    ]);
    act(() => within(recent).getByRole('button', { name: 'Remove B from recent' }).click());
    expect(JSON.parse(localStorage.getItem('quorvane.bins')!).map((b: { name: string }) => b.name)).toEqual(['A', 'C', 'D', 'E']);
    expect(localStorage.getItem(sessionKey('/shoots/B'))).not.toBeNull();
    act(() => within(recent).getByRole('button', { name: /^C/ }).click());
    await screen.findByRole('img', { name: 'IMG_0000.CR3' });
    expect(source.openPath).toHaveBeenCalledWith('/shoots/C');
  });
});

describe('dropping', () => {
  it.each([
    ['a file opens its folder', '/shoots/Delvaro/IMG_0001.CR3', '/shoots/Delvaro'],
    ['a folder opens itself', '/shoots/Delvaro', '/shoots/Delvaro'],
    ['a folder named like a file opens its parent', '/shoots/Set.2024', '/shoots'],
  ])('%s', async (_name, dropped, opened) => {
    const source = scriptedSource(folder(2));
    renderWorkspace(source);
    source.drop([dropped], 'over');
    expect(document.querySelector('.empty.is-dragging')).not.toBeNull();
    source.drop([dropped, '/elsewhere'], 'drop');
    await screen.findByRole('img', { name: 'IMG_0000.CR3' });
    expect(source.openPath.mock.calls).toEqual([[opened]]);
  });

  it('shows the overlay over the working screen and ignores drops while hidden or suspended', async () => {
    const source = scriptedSource(folder(2));
    const view = renderWorkspace(source);
    await openThroughDialog();
    source.drop(['/x'], 'over');
    expect(document.querySelector('.app.is-dragging .drop-overlay')?.textContent).toBe('Drop to open this folder');
    source.drop([], 'leave');
    expect(document.querySelector('.drop-overlay')).toBeNull();
    view.update({ suspended: true });
    source.drop(['/shoots/A'], 'over');
    source.drop(['/shoots/A'], 'drop');
    view.update({ suspended: false, mode: 'upload' });
    source.drop(['/shoots/A'], 'drop');
    expect(document.querySelector('.drop-overlay')).toBeNull();
    expect(source.openPath).not.toHaveBeenCalled();
  });

  it('stops listening when the workspace goes away', () => {
    const source = scriptedSource(folder(2));
    const view = renderWorkspace(source);
    view.unmount();
    source.drop(['/shoots/A'], 'drop');
    expect(source.openPath).not.toHaveBeenCalled();
  });
});

describe('frame of the workspace', () => {
  it('hides and shows the pane with Ctrl+\\ and remembers it, with or without photos', async () => {
    renderWorkspace(scriptedSource(folder(2)));
    press('\\', { ctrlKey: true });
    expect(localStorage.getItem('quorvane.pane')).toBe('closed');
    await openThroughDialog();
    expect(document.querySelector('.pane.is-closed')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Show your folders' })).toBeTruthy();
    press('\\', { metaKey: true });
    expect(document.querySelector('.app.has-pane')).not.toBeNull();
    expect(localStorage.getItem('quorvane.pane')).toBe('open');
  });

  it.each([
    ['s', 's'],
    ['l', 'l'],
    ['m', null],
  ] as const)('mirrors the strip size %s on the document', (size, attribute) => {
    prefsStore.set({ stripSize: 's' });
    renderWorkspace(scriptedSource(folder(2)));
    act(() => void prefsStore.set({ stripSize: size }));
    expect(document.documentElement.getAttribute('data-strip')).toBe(attribute);
  });

  it('puts the mode switch and the account at the end of the toolbar on each screen', async () => {
    const view = renderWorkspace(scriptedSource(folder(2)));
    const end = () => [...document.querySelector('.toolbar-end')!.children].map((c) => c.getAttribute('aria-label') ?? (c.className || c.textContent));
    expect(end()).toEqual(['Mode', 'tb-sep', 'account']);
    await openThroughDialog();
    expect(end().slice(-3)).toEqual(['tb-sep', 'Switch to Auto-upload', 'account']);
    act(() => screen.getByRole('button', { name: 'Switch to Auto-upload' }).click());
    expect(view.onMode).toHaveBeenCalledWith('upload');
  });
});
