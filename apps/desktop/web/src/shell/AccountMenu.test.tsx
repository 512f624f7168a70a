import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { modKeyLabel, serviceBaseUrl } from '../bridge/platform';
import { createAccountStore, signInTip } from '../stores/accountStore';
import { deferred, fakeAccountShell } from '../test/fakeAccountShell';
import { renderWithAccount, toastTitles } from '../test/renderWithAccount';
import { AccountMenu } from './AccountMenu';

const flush = () => act(async () => {});

async function signedIn(deviceName = 'Studio') {
  const fake = fakeAccountShell({ device_status: () => ({ label: deviceName, gallery: null }) }, { secret: 'k' });
  const store = createAccountStore(fake.shell);
  await store.start();
  const onSettings = vi.fn();
  renderWithAccount(<AccountMenu onSettings={onSettings} />, store);
  return { fake, store, onSettings, button: screen.getByRole('button', { name: 'Account' }) };
}

describe('AccountMenu signed out', () => {
  it('signs in, showing a cancel button with the tip while pending, then says so', async () => {
    const wait = deferred<string>();
    const store = createAccountStore(fakeAccountShell({ sign_in: () => wait.promise }).shell);
    renderWithAccount(<AccountMenu onSettings={() => {}} />, store);
    const signIn = screen.getByRole('button', { name: 'Sign in' });
    expect(signIn.className).toBe('btn btn-ghost is-muted');
    expect(signIn.dataset.tip).toBe('Connects this computer to your Quorvane account in your browser');
    fireEvent.click(signIn);
    const cancel = screen.getByRole('button', { name: 'Cancel sign-in' });
    expect(cancel.dataset.tip).toBe(signInTip(false));
    expect(cancel.querySelector('.spinner')).not.toBeNull();
    wait.resolve('qv_new');
    await flush();
    expect(toastTitles()).toEqual(['Signed in to Quorvane']);
    expect(screen.getByRole('button', { name: 'Account' })).toBeTruthy();
  });

  it.each([
    ['a failure shows its text', true, ['Sign-in didn’t complete'], "Couldn't open your browser."],
    ['a cancel shows nothing', false, [], undefined],
  ])('%s', async (_name, fail, titles, description) => {
    const wait = deferred<string>();
    const store = createAccountStore(fakeAccountShell({ sign_in: () => wait.promise }).shell);
    renderWithAccount(<AccountMenu onSettings={() => {}} />, store);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    if (fail) {
      wait.reject("Couldn't open your browser.");
    } else {
      fireEvent.click(screen.getByRole('button', { name: 'Cancel sign-in' }));
      wait.reject('Sign-in timed out. Start it again from the app.');
    }
    await flush();
    expect(toastTitles()).toEqual(titles);
    expect(document.querySelector('.toast-desc')?.textContent).toBe(description);
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeTruthy();
  });
});

describe('AccountMenu signed in', () => {
  it('opens a menu of the account head and its items, in order', async () => {
    const { button } = await signedIn();
    expect(button.dataset.tip).toBe('Studio');
    expect(button.getAttribute('aria-haspopup')).toBe('menu');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(button);
    expect(button.className).toBe('btn btn-icon btn-ghost is-muted is-open');
    expect(button.getAttribute('aria-expanded')).toBe('true');
    const menu = screen.getByRole('menu', { name: 'Account' });
    expect(menu.className).toBe('menu account-menu');
    expect(menu.querySelector('.account-name')?.textContent).toBe('Studio');
    expect(menu.querySelector('.account-head')?.textContent).toContain('Signed in to Quorvane');
    expect(within(menu).getAllByRole('menuitem').map((i) => i.textContent)).toEqual([
      'Open Quorvane',
      `Settings…${modKeyLabel},`,
      'Sign out',
    ]);
    expect(menu.querySelector('.kbd.menu-kbd')?.textContent).toBe(`${modKeyLabel},`);
    expect([...menu.children].map((c) => c.className)).toEqual(['account-head', 'menu-item', 'menu-item', 'menu-sep', 'menu-item']);
  });

  it('names an unnamed device "This computer" and tips "Account"', async () => {
    const { button } = await signedIn('');
    expect(button.dataset.tip).toBe('Account');
    fireEvent.click(button);
    expect(document.querySelector('.account-name')?.textContent).toBe('This computer');
  });

  it('closes the menu before each action', async () => {
    const { fake, store, onSettings, button } = await signedIn();
    fireEvent.click(button);
    fireEvent.click(screen.getByRole('menuitem', { name: /Settings/ }));
    expect(onSettings).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(button);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Open Quorvane' }));
    expect(screen.queryByRole('menu')).toBeNull();
    await flush();
    expect(fake.calls.at(-1)).toEqual({ name: 'open_url', args: { url: `${serviceBaseUrl}/dashboard` } });

    fireEvent.click(button);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    await flush();
    expect(store.get().key).toBe('');
    expect(toastTitles()).toEqual([]);
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeTruthy();
  });

  it('closes on a press outside the anchor and on Escape, which goes no further', async () => {
    const { button } = await signedIn();
    fireEvent.click(button);
    fireEvent.mouseDown(screen.getByRole('menu'));
    expect(screen.queryByRole('menu')).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();

    // The key handlers of the views behind listen on the window or the document.
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    document.addEventListener('keydown', behind, true);
    fireEvent.click(button);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    window.removeEventListener('keydown', behind);
    document.removeEventListener('keydown', behind, true);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(behind).not.toHaveBeenCalled();
  });

  it('opened by a key takes the focus to its first item; opened by the pointer leaves it on its button', async () => {
    const { button } = await signedIn();
    button.focus();
    fireEvent.click(button, { detail: 0 });
    expect(document.activeElement?.textContent).toBe('Open Quorvane');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    fireEvent.click(button, { detail: 1 });
    expect(screen.queryByRole('menu')).not.toBeNull();
    expect(document.activeElement).toBe(button);
    // Its items are not Tab stops: Up and Down move among them.
    expect(screen.getAllByRole('menuitem').map((i) => i.tabIndex)).toEqual([-1, -1, -1]);
  });

  const settingsItem = `Settings…${modKeyLabel},`;
  it.each([
    ['Down from the button goes to the first item', 'button', ['ArrowDown'], 'Open Quorvane'],
    ['Up from the button goes to the last item', 'button', ['ArrowUp'], 'Sign out'],
    ['Down moves on', 'item', ['ArrowDown'], settingsItem],
    ['Down past the last goes round to the first', 'item', ['ArrowDown', 'ArrowDown', 'ArrowDown'], 'Open Quorvane'],
    ['Up past the first goes round to the last', 'item', ['ArrowUp'], 'Sign out'],
    ['Up and Down come back', 'item', ['ArrowDown', 'ArrowUp'], 'Open Quorvane'],
  ])('%s', async (_name, from, keys, item) => {
    const { button } = await signedIn();
    button.focus();
    fireEvent.click(button, { detail: from === 'item' ? 0 : 1 });
    for (const key of keys) expect(fireEvent.keyDown(document.activeElement!, { key }), key).toBe(false);
    expect(document.activeElement?.textContent).toBe(item);
    expect(screen.queryByRole('menu')).not.toBeNull();
  });

  it('gives the focus back to its button on Escape from an item', async () => {
    const { button } = await signedIn();
    fireEvent.click(button, { detail: 0 });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('closes when the focus leaves for a control outside it, and stays open while it moves within', async () => {
    const { store } = await signedIn();
    renderWithAccount(<button type="button">Choose a folder</button>, store);
    const button = screen.getByRole('button', { name: 'Account' });
    fireEvent.click(button, { detail: 0 });
    act(() => button.focus());
    expect(screen.queryByRole('menu')).not.toBeNull();
    act(() => screen.getAllByRole('menuitem')[2].focus());
    act(() => screen.getByRole('button', { name: 'Choose a folder' }).focus());
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('leaves every other key to the page, the verdict keys among them', async () => {
    const { button } = await signedIn();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    fireEvent.click(button, { detail: 0 });
    for (const key of ['1', '2', 'Home', 'ArrowRight']) expect(fireEvent.keyDown(document.activeElement!, { key }), key).toBe(true);
    window.removeEventListener('keydown', behind);
    expect(behind).toHaveBeenCalledTimes(4);
    expect(screen.queryByRole('menu')).not.toBeNull();
  });

  // The chord opens Settings over the page; the menu must not stay open beneath it to take the dialog's Escape.
  it.each([{ ctrlKey: true }, { metaKey: true }])('closes on the Settings chord %o and lets it through', async (mods) => {
    const { button } = await signedIn();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    fireEvent.click(button);
    fireEvent.keyDown(document.body, { key: ',', ...mods });
    window.removeEventListener('keydown', behind);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(behind).toHaveBeenCalledTimes(1);
  });
});
