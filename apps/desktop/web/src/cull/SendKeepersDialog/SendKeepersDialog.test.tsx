import { act, fireEvent, screen, within } from '@testing-library/react';
import { useState, type ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { serviceBaseUrl } from '../../bridge/platform';
import type { GalleryOption } from '../../bridge/source';
import { createAccountStore, signInTip } from '../../stores/accountStore';
import { deferred, fakeAccountShell } from '../../test/fakeAccountShell';
import { renderWithAccount, toastTitles } from '../../test/renderWithAccount';
import { pressTab as tab } from '../../test/tabKey';
import { OnboardingTour } from '../../onboarding/OnboardingTour';
import { SettingsDialog } from '../../settings/SettingsDialog';
import { SendKeepersDialog } from './SendKeepersDialog';

const flush = () => act(async () => {});
const names = ['Summer Wedding', 'Imbrel - Maternity', 'Baby shower', 'Studio portraits', 'Delvaro - Wedding', 'Family', 'Corporate'];
const listOf = (n: number): GalleryOption[] => names.slice(0, n).map((name, i) => ({ id: `g${i + 1}`, name }));

interface OpenOptions {
  galleries?: GalleryOption[];
  signedIn?: boolean;
  keeperCount?: number;
  commands?: Parameters<typeof fakeAccountShell>[0];
  /** A dialog opened over this one. */
  over?: ReactElement;
}

async function open(options: OpenOptions = {}) {
  const { galleries = listOf(3), signedIn = true, keeperCount = 3, commands = {}, over } = options;
  const fake = fakeAccountShell({ list_galleries: () => galleries, ...commands }, { secret: signedIn ? 'k' : null });
  const store = createAccountStore(fake.shell);
  await store.start();
  const onPick = vi.fn();
  const onClose = vi.fn();
  renderWithAccount(
    <>
      <SendKeepersDialog keeperCount={keeperCount} onPick={onPick} onClose={onClose} />
      {over}
    </>,
    store,
  );
  await flush();
  return { fake, store, onPick, onClose };
}

const rows = () => [...document.querySelectorAll('.gallery-row')].map((r) => r.textContent);
const activeRow = () => document.querySelector('.gallery-row.is-active')?.textContent;
/** Presses a key where the focus is; false when a handler prevented its default action. */
const key = (k: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k });
/** Enter as the browser handles it: when no handler took it, it presses the focused button. */
const enter = () => {
  if (key('Enter') && document.activeElement instanceof HTMLButtonElement) fireEvent.click(document.activeElement);
};
const focusedRow = () => (document.activeElement?.classList.contains('gallery-row') ? document.activeElement.textContent : null);

/** The tour as App replays it over the page: shown until it is done. */
function TourOver() {
  const [open, setOpen] = useState(true);
  return open ? <OnboardingTour onDone={() => setOpen(false)} /> : null;
}

/** Settings as App shows it over the page: open until asked to close. */
function SettingsOver() {
  const [open, setOpen] = useState(true);
  return open ? <SettingsDialog onClose={() => setOpen(false)} /> : null;
}

describe('SendKeepersDialog', () => {
  it.each([
    [1, 'Send 1 keeper'],
    [12, 'Send 12 keepers'],
  ])('frames %i keepers as a dialog of its own', async (keeperCount, title) => {
    await open({ keeperCount });
    const dialog = screen.getByRole('dialog', { name: 'Send keepers' });
    expect(dialog.className).toContain('modal');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.parentElement?.className).toBe('modal-scrim');
    expect(within(dialog).getByRole('heading').textContent).toBe(title);
    expect(dialog.textContent).toContain('Only the keepers upload, straight into the gallery you pick.');
    expect(within(dialog).getAllByRole('button').filter((b) => !b.classList.contains('gallery-row')).map((b) => b.textContent)).toEqual(['Cancel']);
  });

  it('refreshes the galleries on opening, showing a note until the first arrive', async () => {
    const answer = deferred<GalleryOption[]>();
    let calls = 0;
    const { fake } = await open({
      commands: {
        list_galleries: () => {
          calls += 1;
          // The first list comes with the start; the dialog's own refresh is the second.
          return calls === 1 ? [] : answer.promise;
        },
      },
    });
    expect(fake.names().filter((n) => n === 'device_status')).toHaveLength(2);
    expect(screen.getByRole('dialog').textContent).toContain(' Loading your galleries…');
    answer.resolve(listOf(2));
    await flush();
    expect(rows()).toEqual(['Summer Wedding', 'Imbrel - Maternity']);
  });

  it('offers the dashboard when the account has no gallery', async () => {
    const { fake } = await open({ galleries: [] });
    expect(screen.getByRole('dialog').textContent).toContain('No galleries yet. Create one in Quorvane, then send.');
    fireEvent.click(screen.getByRole('button', { name: 'Open Quorvane' }));
    await flush();
    expect(fake.calls.at(-1)).toEqual({ name: 'open_url', args: { url: `${serviceBaseUrl}/dashboard` } });
  });

  it.each([
    [6, false],
    [7, true],
  ])('with %i galleries a search field is %s and has the focus', async (count, shown) => {
    await open({ galleries: listOf(count) });
    const field = screen.queryByPlaceholderText('Find a gallery…');
    expect(field !== null).toBe(shown);
    if (field) {
      expect(document.activeElement).toBe(field);
      expect(field.getAttribute('name')).toBe('gallery-search');
      expect(field.getAttribute('autocomplete')).toBe('off');
      expect(field.getAttribute('spellcheck')).toBe('false');
    }
  });

  it('finds galleries regardless of letter case, and says so when none matches', async () => {
    await open({ galleries: listOf(7) });
    const field = screen.getByPlaceholderText('Find a gallery…');
    fireEvent.change(field, { target: { value: ' WED ' } });
    expect(rows()).toEqual(['Summer Wedding', 'Delvaro - Wedding']);
    fireEvent.change(field, { target: { value: 'the “big” day' } });
    expect(rows()).toEqual([]);
    expect(screen.getByRole('dialog').textContent).toContain('No gallery matches “the “big” day”.');
  });

  it('opens with the focus on the highlighted gallery, and the arrows move both within the matches', async () => {
    const { onPick } = await open({ galleries: listOf(3) });
    expect(activeRow()).toBe('Summer Wedding');
    expect(focusedRow()).toBe('Summer Wedding');
    key('ArrowUp');
    expect(activeRow()).toBe('Summer Wedding');
    key('ArrowDown');
    key('ArrowDown');
    key('ArrowDown');
    expect(activeRow()).toBe('Baby shower');
    expect(focusedRow()).toBe('Baby shower');
    expect(document.querySelector('[aria-current="true"]')?.textContent).toBe('Baby shower');
    key('ArrowUp');
    enter();
    expect(onPick.mock.calls).toEqual([['g2']]);
    fireEvent.click(screen.getByRole('button', { name: 'Summer Wedding' }));
    expect(onPick.mock.calls).toEqual([['g2'], ['g1']]);
  });

  // Enter on a focused row presses that row: whatever moved the highlight, the focus went along.
  it.each<[string, (rows: HTMLElement[]) => void, string]>([
    ['the arrows', () => key('ArrowDown'), 'g2'],
    ['the pointer', (rows) => fireEvent.mouseEnter(rows[2]), 'g3'],
    [
      'Tab, from Cancel round to the list',
      () => {
        screen.getByRole('button', { name: 'Cancel' }).focus();
        tab();
      },
      'g1',
    ],
  ])('Enter picks the gallery marked after %s', async (_how, move, picked) => {
    const { onPick } = await open({ galleries: listOf(3) });
    const list = screen.getAllByRole('button').filter((b) => b.classList.contains('gallery-row'));
    list[0].focus();
    move(list);
    expect(focusedRow()).toBe(activeRow());
    enter();
    expect(onPick.mock.calls).toEqual([[picked]]);
  });

  it('is one Tab stop for the list, at the highlighted row, between the search field and Cancel', async () => {
    await open({ galleries: listOf(7) });
    const field = screen.getByPlaceholderText('Find a gallery…');
    expect(document.activeElement).toBe(field);
    key('ArrowDown');
    key('ArrowDown');
    expect(document.activeElement).toBe(field);
    tab();
    expect(focusedRow()).toBe('Baby shower');
    tab();
    expect(document.activeElement?.textContent).toBe('Cancel');
    tab();
    expect(document.activeElement).toBe(field);
    tab(true);
    tab(true);
    expect(focusedRow()).toBe('Baby shower');
  });

  it.each<[string, boolean, () => HTMLElement]>([
    ['the search field', true, () => screen.getByPlaceholderText('Find a gallery…')],
    ['the dialog itself', true, () => screen.getByRole('dialog')],
    ['a gallery row', false, () => screen.getByRole('button', { name: 'Baby shower' })],
    ['Cancel', false, () => screen.getByRole('button', { name: 'Cancel' })],
  ])('Enter with %s focused picks the highlighted gallery: %s', async (_name, picks, target) => {
    const { onPick } = await open({ galleries: listOf(7) });
    target().focus();
    // A focused button's own Enter presses it (the browser's default action, which must stay).
    expect(key('Enter')).toBe(!picks);
    expect(onPick.mock.calls).toEqual(picks ? [['g1']] : []);
  });

  it('leaves every key to Settings opened over it, and takes its own again once Settings closes', async () => {
    const { onPick, onClose } = await open({ over: <SettingsOver /> });
    screen.getByRole('button', { name: 'About' }).focus();
    for (const k of ['Enter', 'ArrowDown', 'ArrowUp']) expect(key(k), k).toBe(true);
    expect(activeRow()).toBe('Summer Wedding');
    key('Escape');
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(onPick).not.toHaveBeenCalled();
    key('ArrowDown');
    expect(activeRow()).toBe('Imbrel - Maternity');
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('holds the focus itself while its galleries load, also once Settings over it has closed, then gives it to the highlighted one', async () => {
    const answer = deferred<GalleryOption[]>();
    let calls = 0;
    const { onClose } = await open({
      over: <SettingsOver />,
      // The first list comes with the start; the dialog's own refresh is the second.
      commands: { list_galleries: () => (++calls === 1 ? [] : answer.promise) },
    });
    expect(screen.getByRole('dialog', { name: 'Settings' }).contains(document.activeElement)).toBe(true);
    key('Escape');
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Send keepers' }));
    answer.resolve(listOf(2));
    await flush();
    expect(focusedRow()).toBe('Summer Wedding');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('gives the focus to the dialog itself when signing in from it brings the loading note', async () => {
    const answer = deferred<GalleryOption[]>();
    const { store } = await open({ signedIn: false, commands: { sign_in: () => 'qv_new', list_galleries: () => answer.promise } });
    const signIn = screen.getByRole('button', { name: 'Sign in with Quorvane' });
    expect(document.activeElement).toBe(signIn);
    fireEvent.click(signIn);
    await flush();
    expect(store.get().key).toBe('qv_new');
    expect(screen.getByRole('dialog').textContent).toContain(' Loading your galleries…');
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Send keepers' }));
  });

  it('leaves Enter to the tour replayed over it, all the way through, and takes its keys back after', async () => {
    const { onPick, onClose } = await open({ over: <TourOver /> });
    // The tour holds the focus on its Next: each Enter presses it.
    for (let step = 0; step < 4; step++) enter();
    expect(screen.queryByRole('dialog', { name: 'Welcome' })).toBeNull();
    expect(onPick).not.toHaveBeenCalled();
    expect(focusedRow()).toBe('Summer Wedding');
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('resets the active row when the search changes, and Enter picks nothing without a match', async () => {
    const { onPick } = await open({ galleries: listOf(7) });
    key('ArrowDown');
    key('ArrowDown');
    fireEvent.change(screen.getByPlaceholderText('Find a gallery…'), { target: { value: 'wedding' } });
    expect(activeRow()).toBe('Summer Wedding');
    fireEvent.change(screen.getByPlaceholderText('Find a gallery…'), { target: { value: 'zzz' } });
    key('Enter');
    expect(onPick).not.toHaveBeenCalled();
  });

  it('closes on Escape, which reaches nothing behind it, on Cancel and on the scrim only', async () => {
    const { onClose } = await open();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    key('Escape');
    window.removeEventListener('keydown', behind);
    expect(behind).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(2);
    const dialog = screen.getByRole('dialog');
    fireEvent.mouseDown(dialog);
    fireEvent.click(dialog);
    // A press that began in the dialog and was let go over the scrim.
    fireEvent.mouseDown(dialog);
    fireEvent.click(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.mouseDown(dialog.parentElement!);
    fireEvent.click(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('signs in from inside, then shows the galleries', async () => {
    const wait = deferred<string>();
    const { onPick } = await open({ signedIn: false, commands: { sign_in: () => wait.promise } });
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Keepers go to a gallery in your Quorvane account.');
    key('Enter');
    expect(onPick).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Quorvane' }));
    const cancel = screen.getByRole('button', { name: 'Cancel sign-in' });
    expect(cancel.dataset.tip).toBe(signInTip(false));
    wait.resolve('qv_new');
    await flush();
    expect(rows()).toEqual(['Summer Wedding', 'Imbrel - Maternity', 'Baby shower']);
    expect(toastTitles()).toEqual([]);
  });

  it.each([
    ['a failed sign-in says so and stays signed out', 'fail', ['Sign-in didn’t complete']],
    ['a cancelled sign-in says nothing', 'cancel', []],
  ])('%s', async (_name, outcome, titles) => {
    const wait = deferred<string>();
    await open({ signedIn: false, commands: { sign_in: () => wait.promise } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Quorvane' }));
    if (outcome === 'cancel') fireEvent.click(screen.getByRole('button', { name: 'Cancel sign-in' }));
    wait.reject('State mismatch.');
    await flush();
    expect(toastTitles()).toEqual(titles);
    expect(screen.getByRole('button', { name: 'Sign in with Quorvane' })).toBeTruthy();
  });
});
