import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished } from 'vitest';
import type { CullSuggestion } from '../../bridge/source';
import { SettingsDialog } from '../../settings/SettingsDialog';
import { prefsStore } from '../../stores/prefsStore';
import { keepFocus } from '../../ui/focus/focusKeeper';
import { loadCullSession } from '../persistence/savedSession';
import { deferred } from '../../test/fakeAccountShell';
import { folder, focusedName, openThroughDialog, press, renderWorkspace, resetPrefs, scriptedSource, stubImageDecode, toastTitles } from './testWorkspace';

let images: ReturnType<typeof stubImageDecode>;
beforeEach(() => {
  images = stubImageDecode();
  resetPrefs();
});
afterEach(() => images.restore());

const counts = () => ['keep', 'reject'].map((v) => Number(document.querySelector(`.pane-stats .${v}`)?.textContent));
const clickToastAction = (title: string, label: string) =>
  act(() => within(screen.getByText(title).closest('.toast') as HTMLElement).getByRole('button', { name: label }).click());

describe('culling by keyboard', () => {
  it('judges with advance, clears without, undoes, and walks Home and End', async () => {
    renderWorkspace(scriptedSource(folder(5)));
    await openThroughDialog();
    press('2');
    press('x');
    expect(focusedName()).toBe('IMG_0002.CR3');
    expect(counts()).toEqual([1, 1]);
    press('ArrowLeft');
    press('0');
    expect(focusedName()).toBe('IMG_0001.CR3');
    expect(counts()).toEqual([1, 0]);
    press('u');
    expect(counts()).toEqual([1, 1]);
    press('End');
    expect(focusedName()).toBe('IMG_0004.CR3');
    press('Home');
    expect(focusedName()).toBe('IMG_0000.CR3');
    expect(document.querySelector('.sb-center')?.textContent).toBe('1 / 5');
  });

  it('does not advance when the preference is off', async () => {
    prefsStore.set({ autoAdvance: false });
    renderWorkspace(scriptedSource(folder(3)));
    await openThroughDialog();
    press('2');
    expect(focusedName()).toBe('IMG_0000.CR3');
  });

  it('retires the on-photo buttons at the 20th keyboard verdict, even one that judged nothing', async () => {
    prefsStore.set({ kbVerdicts: 17 });
    renderWorkspace(scriptedSource(folder(3)));
    await openThroughDialog();
    act(() => screen.getByRole('tab', { name: /Keepers/ }).click());
    expect(screen.getByText('No keepers yet. Press 2 (or Keep) on a frame to keep it.')).toBeTruthy();
    press('2');
    press('1');
    expect(counts()).toEqual([0, 0]);
    act(() => screen.getByRole('button', { name: 'Show all photos' }).click());
    // Clicks on the on-photo buttons do not count.
    act(() => screen.getByRole('button', { name: 'Keep' }).click());
    expect(prefsStore.get().kbVerdicts).toBe(19);
    expect(toastTitles()).not.toContain('You know the keys, hiding the on-photo buttons');
    press('1');
    expect(counts()).toEqual([1, 1]);
    expect(toastTitles()).toContain('You know the keys, hiding the on-photo buttons');
    expect(prefsStore.get()).toMatchObject({ kbVerdicts: 20, verdictButtons: false });
    expect(screen.queryByRole('button', { name: 'Keep' })).toBeNull();
    press('2');
    expect(prefsStore.get().kbVerdicts).toBe(20);
  });

  it('hides the buttons from their dismiss button with its toast', async () => {
    renderWorkspace(scriptedSource(folder(2)));
    await openThroughDialog();
    act(() => screen.getByRole('button', { name: 'Hide the verdict buttons' }).click());
    expect(toastTitles()).toContain('Verdict buttons hidden');
    expect(screen.getByText('1 rejects, 2 keeps. Bring them back in Settings.')).toBeTruthy();
    expect(prefsStore.get().verdictButtons).toBe(false);
  });

  it('cycles the filter with F, skipping Flagged while nothing is flagged', async () => {
    renderWorkspace(scriptedSource(folder(3)));
    await openThroughDialog();
    const selected = () => screen.getByRole('tab', { selected: true }).firstChild?.textContent;
    const seen = [selected()];
    for (let i = 0; i < 3; i += 1) {
      press('f');
      seen.push(selected());
    }
    expect(seen).toEqual(['All', 'Keepers', 'Rejects', 'All']);
  });

  it.each([
    ['the shortcut sheet', () => press('?')],
    ['the send dialog', () => act(() => screen.getByRole('button', { name: /Send 1 keeper/ }).click())],
  ])('turns the key map off while %s is open', async (_name, openIt) => {
    renderWorkspace(scriptedSource(folder(3)));
    await openThroughDialog();
    press('2');
    openIt();
    await screen.findByRole('dialog');
    press('2');
    press('ArrowRight');
    expect(counts()).toEqual([1, 0]);
    expect(focusedName()).toBe('IMG_0001.CR3');
  });

  it('turns the key map off while suspended and while another mode shows', async () => {
    const view = renderWorkspace(scriptedSource(folder(3)));
    await openThroughDialog();
    view.update({ suspended: true });
    press('2');
    view.update({ suspended: false, mode: 'upload' });
    press('2');
    expect(counts()).toEqual([0, 0]);
  });

  it('takes no key at all while Settings is open over it, the pane key included, and all of them once it closes', async () => {
    const view = renderWorkspace(scriptedSource(folder(3)));
    await openThroughDialog();
    view.update({ over: <SettingsDialog onClose={() => view.update({ over: null })} /> });
    const toggle = screen.getByRole('switch', { name: 'Advance after a verdict' });
    toggle.focus();
    // Space and Enter are the focused switch's own: nothing may take them from it.
    for (const key of ['2', '1', 'ArrowRight', 'End', ' ', 'Enter', 'u', 'f', '?']) {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      act(() => void toggle.dispatchEvent(event));
      expect(event.defaultPrevented, key).toBe(false);
    }
    press('\\', { ctrlKey: true });
    expect(counts()).toEqual([0, 0]);
    expect(focusedName()).toBe('IMG_0000.CR3');
    expect(document.querySelector('.viewer.zoom')).toBeNull();
    expect(screen.getAllByRole('dialog').map((d) => d.getAttribute('aria-label'))).toEqual(['Settings']);
    expect(document.querySelector('.pane.is-closed')).toBeNull();
    press('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    press('2');
    press('\\', { ctrlKey: true });
    expect(counts()).toEqual([1, 0]);
    expect(document.querySelector('.pane.is-closed')).not.toBeNull();
  });
});

const burst = () =>
  folder(5, (i) => ({ group: i < 3 ? 1 : i === 4 ? 2 : null }));
const burstAfterOne = () => folder(5, (i) => ({ group: i >= 1 && i <= 3 ? 1 : null }));

describe('compare', () => {
  const ranked: CullSuggestion[] = [
    { id: '100', flag: null, group: 1, quality: 100 },
    { id: '101', flag: 'duplicate', group: 1, quality: 300 },
    { id: '102', flag: 'duplicate', group: 1, quality: 300 },
    { id: '103', flag: null, group: null, quality: 80 },
    { id: '104', flag: null, group: 2, quality: 90 },
  ];

  // The burst's folder, opened and through the pass with the findings above.
  async function openBurstAfterPass() {
    const source = scriptedSource(burst());
    source.runCull.mockResolvedValue(ranked);
    renderWorkspace(source);
    await openThroughDialog();
    act(() => screen.getByRole('button', { name: 'Suggest throwaways' }).click());
    await screen.findByRole('button', { name: 'Re-run suggestions' });
  }

  it('steps within the burst, keeps the sharpest, and the toast’s Undo reverts whatever came last', async () => {
    await openBurstAfterPass();
    press('c');
    expect(screen.getByText('Burst of 3')).toBeTruthy();
    press('ArrowLeft');
    expect(focusedName()).toBe('IMG_0000.CR3');
    press('ArrowRight');
    press('ArrowRight');
    press('ArrowRight');
    expect(focusedName()).toBe('IMG_0002.CR3');
    press('z');
    expect(document.querySelector('.viewer.zoom')).toBeNull();
    press('k');
    expect(toastTitles()).toContain('Kept IMG_0001.CR3, rejected 2 from the burst');
    expect(counts()).toEqual([1, 2]);
    // A later verdict is what the toast's Undo takes back, not the burst.
    press('End');
    press('2');
    clickToastAction('Kept IMG_0001.CR3, rejected 2 from the burst', 'Undo');
    expect(counts()).toEqual([1, 2]);
  });

  it('reaches every frame of the burst by keys and clicks after Review flagged, those the filter hides too', async () => {
    await openBurstAfterPass();
    clickToastAction('Flagged 2 of 5 as likely throwaways', 'Review flagged');
    expect(focusedName()).toBe('IMG_0001.CR3');
    press('c');
    press('ArrowLeft');
    expect(focusedName()).toBe('IMG_0000.CR3');
    expect(screen.getByText('Burst of 3')).toBeTruthy();
    press('ArrowRight');
    press('ArrowRight');
    expect(focusedName()).toBe('IMG_0002.CR3');
    const frame = () => within(screen.getByRole('listbox', { name: 'Frames in this burst' })).getByRole('option', { name: 'IMG_0000.CR3' });
    act(() => frame().click());
    expect(focusedName()).toBe('IMG_0000.CR3');
    act(() => void fireEvent.doubleClick(frame()));
    expect(document.querySelector('.compare')).toBeNull();
    expect(screen.getByRole('img', { name: 'IMG_0000.CR3' })).toBeTruthy();
  });

  it('stays in the burst after keeping the sharpest under a filter that hides the kept frame', async () => {
    // Flagged: a photo before the burst and the burst's last frame; the sharpest frame is not flagged.
    const source = scriptedSource(burstAfterOne());
    source.runCull.mockResolvedValue([
      { id: '100', flag: 'soft', group: null, quality: 50 },
      { id: '101', flag: null, group: 1, quality: 300 },
      { id: '102', flag: null, group: 1, quality: 100 },
      { id: '103', flag: 'duplicate', group: 1, quality: 200 },
      { id: '104', flag: null, group: null, quality: 80 },
    ]);
    renderWorkspace(source);
    await openThroughDialog();
    act(() => screen.getByRole('button', { name: 'Suggest throwaways' }).click());
    await screen.findByRole('button', { name: 'Re-run suggestions' });
    clickToastAction('Flagged 2 of 5 as likely throwaways', 'Review flagged');
    press('ArrowRight');
    expect(focusedName()).toBe('IMG_0003.CR3');
    press('c');
    press('k');
    expect(toastTitles()).toContain('Kept IMG_0001.CR3, rejected 2 from the burst');
    expect(screen.getByText('Burst of 3')).toBeTruthy();
    expect(focusedName()).toBe('IMG_0001.CR3');
    press('ArrowRight');
    expect(focusedName()).toBe('IMG_0002.CR3');
  });

  it('hides while the cursor is outside the burst and leaves with Escape', async () => {
    await openBurstAfterPass();
    press('c');
    press('End');
    expect(document.querySelector('.compare')).toBeNull();
    press('Home');
    expect(document.querySelector('.compare')).not.toBeNull();
    press('Escape');
    expect(document.querySelector('.compare')).toBeNull();
    press('Home');
    expect(document.querySelector('.compare')).toBeNull();
  });

  it('keeps nothing before a pass has ranked the frames, and does not open for a single frame', async () => {
    renderWorkspace(scriptedSource(burst()));
    await openThroughDialog();
    press('c');
    press('k');
    expect(counts()).toEqual([0, 0]);
    expect((screen.getByRole('button', { name: 'Keep the sharpest' }) as HTMLButtonElement).disabled).toBe(true);
    press('Escape');
    press('End');
    press('c');
    expect(document.querySelector('.compare')).toBeNull();
  });
});

describe('suggestion pass', () => {
  it('shows its progress, then what it flagged, and Review flagged shows those', async () => {
    const source = scriptedSource(folder(4));
    const answer = deferred<CullSuggestion[]>();
    let progress: (done: number, total: number) => void = () => {};
    source.runCull.mockImplementation((onProgress) => {
      progress = onProgress;
      return answer.promise;
    });
    renderWorkspace(source);
    await openThroughDialog();
    act(() => screen.getByRole('button', { name: 'Suggest throwaways' }).click());
    act(() => progress(1, 4));
    const bar = screen.getByRole('progressbar', { name: 'Analysing' });
    expect(bar.getAttribute('aria-valuenow')).toBe('25');
    expect(screen.getByRole('button', { name: 'Analysing 1/4' }).getAttribute('aria-disabled')).toBe('true');
    await act(async () =>
      answer.resolve([
        { id: '100', flag: 'duplicate', group: 1, quality: 10 },
        { id: '101', flag: 'soft', group: 1, quality: 20 },
        { id: '102', flag: 'duplicate', group: null, quality: 30 },
        { id: '103', flag: null, group: null, quality: 40 },
      ]),
    );
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(toastTitles()).toContain('Flagged 3 of 4 as likely throwaways');
    expect(screen.getByText('1 soft, 2 duplicate. Suggestions only; you decide.')).toBeTruthy();
    clickToastAction('Flagged 3 of 4 as likely throwaways', 'Review flagged');
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Flagged3');
  });

  it('ends as done when it flags nothing', async () => {
    const source = scriptedSource(folder(2));
    source.runCull.mockResolvedValue([{ id: '100', flag: null, group: null, quality: 1 }]);
    renderWorkspace(source);
    await openThroughDialog();
    act(() => screen.getByRole('button', { name: 'Suggest throwaways' }).click());
    await screen.findByRole('button', { name: 'Re-run suggestions' });
    expect(toastTitles()).toContain('Nothing looks like an obvious throwaway');
  });

  it.each<[string, CullSuggestion[] | null, string, boolean]>([
    ['before any pass', null, 'Suggest throwaways', false],
    ['after a finished pass', [{ id: '100', flag: 'soft', group: null, quality: 1 }], 'Re-run suggestions', true],
  ])('puts a failed pass back as it was %s, and saves no findings of its own', async (_name, earlier, label, flagsSaved) => {
    const source = scriptedSource(folder(2));
    renderWorkspace(source);
    await openThroughDialog();
    if (earlier) {
      source.runCull.mockResolvedValueOnce(earlier);
      act(() => screen.getByRole('button', { name: 'Suggest throwaways' }).click());
      await screen.findByRole('button', { name: 'Re-run suggestions' });
    }
    source.runCull.mockRejectedValueOnce('decode: out of memory');
    act(() => screen.getByRole('button', { name: /^(Suggest throwaways|Re-run suggestions)$/ }).click());
    await waitFor(() => expect(toastTitles()).toContain('Suggestions failed'));
    expect(screen.getByRole('button', { name: label }).getAttribute('aria-disabled')).toBeNull();
    // The next save (a verdict) writes findings only for a pass that finished.
    press('2');
    const saved = await waitFor(() => {
      const record = loadCullSession('/shoots/Delvaro');
      expect(record?.verdicts).toEqual({ 'IMG_0000.CR3': 'keep' });
      return record!;
    });
    expect('flags' in saved).toBe(flagsSaved);
    if (earlier) expect(saved.flags?.['IMG_0000.CR3']?.flag).toBe('soft');
  });

  it('says nothing of a pass that another folder replaced', async () => {
    const source = scriptedSource(folder(2), '/shoots/A', { '/shoots/B': folder(3) });
    source.runCull.mockRejectedValue('folder changed');
    renderWorkspace(source);
    await openThroughDialog();
    act(() => screen.getByRole('button', { name: 'Suggest throwaways' }).click());
    await waitFor(() => expect(source.runCull).toHaveBeenCalled());
    source.drop(['/shoots/B'], 'drop');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Suggest throwaways' }).getAttribute('aria-disabled')).toBeNull());
    expect(toastTitles()).toEqual(['Opened A', 'Opened B']);
  });

  it('counts only the photos still in the session', async () => {
    const source = scriptedSource(folder(3));
    source.runCull.mockResolvedValue([
      { id: '100', flag: 'soft', group: null, quality: 1 },
      { id: '101', flag: 'soft', group: null, quality: 1 },
      { id: '102', flag: null, group: null, quality: 1 },
    ]);
    renderWorkspace(source);
    await openThroughDialog();
    press('1');
    act(() => screen.getByRole('button', { name: 'Remove rejected' }).click());
    act(() => screen.getByRole('button', { name: 'Suggest throwaways' }).click());
    await screen.findByText('Flagged 1 of 2 as a likely throwaway');
  });
});

describe('remove rejected', () => {
  it('takes the rejects out, says how many, and each toast’s Undo brings back the last batch', async () => {
    const source = scriptedSource(folder(6));
    renderWorkspace(source);
    await openThroughDialog();
    press('1');
    press('1');
    act(() => screen.getByRole('button', { name: 'Remove rejected' }).click());
    expect(toastTitles()).toContain('Removed 2 rejected from the session');
    expect(document.querySelector('.sb-center')?.textContent).toBe('1 / 4');
    // The prefetcher is told the photo's session index, not its new place in the list.
    expect(focusedName()).toBe('IMG_0002.CR3');
    expect(source.focus).toHaveBeenLastCalledWith(102);
    press('1');
    act(() => screen.getByRole('button', { name: 'Remove rejected' }).click());
    expect(screen.getByRole('button', { name: 'Remove rejected' })).toHaveProperty('disabled', true);
    // The first toast's Undo acts on the session as it is now: it brings back the batch taken out last.
    clickToastAction('Removed 2 rejected from the session', 'Undo');
    expect(focusedName()).toBe('IMG_0003.CR3');
    expect(document.querySelector('.sb-center')?.textContent).toBe('2 / 4');
    clickToastAction('Removed 1 rejected from the session', 'Undo');
    expect(document.querySelector('.sb-center')?.textContent).toBe('4 / 6');
  });

  it('brings back every photo removed, as it was, from the open folder’s row on the empty screen', async () => {
    const source = scriptedSource(folder(4));
    renderWorkspace(source);
    await openThroughDialog();
    press('1');
    act(() => screen.getByRole('button', { name: 'Remove rejected' }).click());
    press('2');
    press('ArrowLeft');
    for (let i = 0; i < 3; i++) press('1');
    act(() => screen.getByRole('button', { name: 'Remove rejected' }).click());
    expect(screen.getByText('Cull your shoot')).toBeTruthy();
    const row = document.querySelector('.recent-open') as HTMLButtonElement;
    expect(row.textContent).toContain('Delvaro');
    act(() => row.click());
    expect(source.openPath).not.toHaveBeenCalled();
    expect([...document.querySelectorAll('.strip .thumb')].map((t) => t.getAttribute('aria-label'))).toEqual([
      'IMG_0000.CR3, reject',
      'IMG_0001.CR3, reject',
      'IMG_0002.CR3, reject',
      'IMG_0003.CR3, reject',
    ]);
    // The session goes on as it was, undo history included.
    press('u');
    expect(counts()).toEqual([0, 3]);
    expect(focusedName()).toBe('IMG_0003.CR3');
  });

  it('shows the empty screen when every photo went, and its Undo brings them back', async () => {
    renderWorkspace(scriptedSource(folder(2)));
    await openThroughDialog();
    press('1');
    press('1');
    act(() => screen.getByRole('button', { name: 'Remove rejected' }).click());
    expect(screen.getByText('Cull your shoot')).toBeTruthy();
    clickToastAction('Removed 2 rejected from the session', 'Undo');
    expect(await screen.findByRole('img', { name: 'IMG_0000.CR3' })).toBeTruthy();
  });

  // The page's focus keeper runs; the shoot of two photos is open, both rejected, and Remove rejected holds the focus.
  it.each([
    ['pressed: the empty screen itself, not Choose a folder, whose Enter would open the folder dialog', false, 'Cull your shoot'],
    ['pressed, then a folder that fails to open: Choose a folder again, the user having come by opening', true, 'Choose a folder'],
  ])('Remove rejected %s', async (_name, thenFailedOpen, focus) => {
    onTestFinished(keepFocus());
    const source = scriptedSource(folder(2));
    renderWorkspace(source);
    await openThroughDialog();
    press('1');
    press('1');
    const remove = screen.getByRole('button', { name: 'Remove rejected' });
    remove.focus();
    act(() => remove.click());
    await act(async () => {});
    if (thenFailedOpen) {
      source.openFolder.mockImplementation(async (onName) => {
        onName?.('Empty');
        throw 'no photos (RAW or JPEG) in that folder';
      });
      act(() => screen.getByRole('button', { name: 'Choose a folder' }).click());
      await screen.findByText('no photos (RAW or JPEG) in that folder');
      await act(async () => {});
    }
    const active = document.activeElement!;
    expect(active.getAttribute('aria-label') ?? active.textContent).toBe(focus);
  });
});
