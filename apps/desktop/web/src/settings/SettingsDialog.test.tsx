import { act, fireEvent, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAccountStore, signInTip, type AccountStore } from '../stores/accountStore';
import { defaultPrefs, prefsKey, prefsStore, type Prefs } from '../stores/prefsStore';
import { deferred, fakeAccountShell } from '../test/fakeAccountShell';
import { renderWithAccount, toastTitles } from '../test/renderWithAccount';
import { checkForUpdatesNow } from '../shell/updates';
import { themeKey } from '../ui/theme/theme';
import { SettingsDialog } from './SettingsDialog';

vi.mock('../shell/updates', () => ({ checkForUpdatesNow: vi.fn() }));

const flush = () => act(async () => {});
const press = (key: string, target: Window | Element = window, init: KeyboardEventInit = {}) =>
  act(() => void fireEvent.keyDown(target, { key, ...init }));
const dialog = () => screen.queryByRole('dialog', { name: 'Settings' });
const sheet = () => screen.queryByRole('dialog', { name: 'Keyboard shortcuts' });

/** Settings as App shows it: open until asked to close. */
function Host({ onClose }: { onClose?: () => void }) {
  const [open, setOpen] = useState(true);
  return open ? (
    <SettingsDialog
      onClose={() => {
        onClose?.();
        setOpen(false);
      }}
      onReplayTour={() => {}}
    />
  ) : null;
}

async function signedInStore(commands: Parameters<typeof fakeAccountShell>[0] = {}) {
  const fake = fakeAccountShell({ device_status: () => ({ label: 'Studio', gallery: 'Delvaro - Wedding' }), ...commands }, { secret: 'k1' });
  const store = createAccountStore(fake.shell);
  await store.start();
  const labelsSent = () => fake.calls.filter((c) => c.name === 'rename_device').map((c) => c.args.label);
  return { fake, store, labelsSent };
}

function openAccountTab(store: AccountStore) {
  renderWithAccount(<Host />, store);
  fireEvent.click(screen.getByRole('button', { name: 'Account' }));
}

// Stands in for the workspace's key map: one plain listener on the window.
const keyMap = vi.fn();
beforeEach(() => window.addEventListener('keydown', keyMap));
afterEach(() => {
  window.removeEventListener('keydown', keyMap);
  keyMap.mockClear();
});

describe('SettingsDialog keys', () => {
  it('closes on Escape, which no other handler sees', () => {
    renderWithAccount(<Host />, createAccountStore(fakeAccountShell().shell));
    press('x');
    expect(dialog()).not.toBeNull();
    press('Escape');
    expect(dialog()).toBeNull();
    expect(keyMap.mock.calls.map(([e]) => (e as KeyboardEvent).key)).toEqual(['x']);
  });

  it.each(['Escape', '?'])('leaves %s to the shortcut sheet over it, then closes on the next Escape', (key) => {
    const onClose = vi.fn();
    renderWithAccount(<Host onClose={onClose} />, createAccountStore(fakeAccountShell().shell));
    fireEvent.click(screen.getByRole('button', { name: /View all/ }));
    expect(sheet()).not.toBeNull();
    press(key);
    expect(sheet()).toBeNull();
    expect(dialog()).not.toBeNull();
    press('Escape');
    expect(dialog()).toBeNull();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(keyMap).not.toHaveBeenCalled();
  });

  it('takes the focus at its first control, lends it to the shortcut sheet over it, and gives it back', () => {
    const { unmount } = renderWithAccount(
      <>
        <button type="button">Behind</button>
        <Host />
      </>,
      createAccountStore(fakeAccountShell().shell),
    );
    expect(document.activeElement?.textContent).toBe('General');
    const viewAll = screen.getByRole('button', { name: /View all/ });
    viewAll.focus();
    fireEvent.click(viewAll);
    const close = within(sheet()!).getByRole('button', { name: 'Close' });
    expect(document.activeElement).toBe(close);
    // The sheet's one control keeps the focus. jsdom moves no focus on Tab, so what is checked is what the page
    // does itself (the browser tests walk the real thing): round the sheet's ends it takes Tab and Shift+Tab, the
    // GTK form of Shift+Tab too, and from the sheet itself Tab goes to its control.
    for (const init of [{}, { shiftKey: true }, { key: 'Unidentified', shiftKey: true }]) {
      expect(fireEvent.keyDown(close, { key: 'Tab', code: 'Tab', ...init }), JSON.stringify(init)).toBe(false);
      expect(document.activeElement).toBe(close);
    }
    act(() => sheet()!.focus());
    fireEvent.keyDown(sheet()!, { key: 'Tab', code: 'Tab' });
    expect(document.activeElement).toBe(close);
    expect(dialog()!.parentElement!.hasAttribute('inert')).toBe(true);
    expect(screen.getByRole('button', { name: 'Behind' }).hasAttribute('inert')).toBe(true);
    press('Escape');
    expect(document.activeElement).toBe(viewAll);
    expect(dialog()!.parentElement!.hasAttribute('inert')).toBe(false);
    unmount();
  });

  it('ends a rename on Escape in the name field and stays open with the former name', async () => {
    const { fake, store } = await signedInStore();
    openAccountTab(store);
    fireEvent.click(screen.getByRole('button', { name: 'Rename device' }));
    const field = screen.getByRole('textbox', { name: 'Device name' });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 'Lake house' } });
    press('Escape', field);
    expect(dialog()).not.toBeNull();
    expect(screen.queryByRole('textbox', { name: 'Device name' })).toBeNull();
    expect(screen.getByText('Studio')).toBeTruthy();
    expect(fake.names()).not.toContain('rename_device');
    expect(keyMap).not.toHaveBeenCalled();
  });

  it('closes on a press on the scrim, not inside the dialog, and opens on General each time', () => {
    const onClose = vi.fn();
    const store = createAccountStore(fakeAccountShell().shell);
    const { unmount } = renderWithAccount(<SettingsDialog onClose={onClose} />, store);
    fireEvent.click(screen.getByRole('button', { name: 'About' }));
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('About');
    expect(screen.queryByRole('button', { name: /Show again/ }), 'no replay without its callback').toBeNull();
    fireEvent.mouseDown(dialog()!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog()!.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();
    renderWithAccount(<SettingsDialog onClose={onClose} />, store);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('General');
  });
});

describe('SettingsDialog rename', () => {
  const long = 'L'.repeat(130);
  it.each([
    ['sends a name trimmed', '  Lake house  ', ['Lake house'], 'Lake house'],
    ['sends nothing for blanks only', '   ', [], 'Studio'],
    ['sends nothing for the same name', ' Studio ', [], 'Studio'],
    ['holds the name to 120 characters', long, [long.slice(0, 120)], long.slice(0, 120)],
  ])('%s', async (_name, typed, sent, shown) => {
    const { store, labelsSent } = await signedInStore();
    openAccountTab(store);
    fireEvent.click(screen.getByRole('button', { name: 'Rename device' }));
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'Device name' });
    expect(field.maxLength).toBe(120);
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value.length).toBeLessThanOrEqual(120);
    fireEvent.click(screen.getByRole('button', { name: 'Save name' }));
    await flush();
    expect(labelsSent()).toEqual(sent);
    expect(screen.getByText(shown)).toBeTruthy();
  });

  it('saves on Enter, and a failure keeps the former name with a toast', async () => {
    const { store } = await signedInStore({
      rename_device: () => {
        throw 'Couldn’t reach Quorvane.';
      },
    });
    openAccountTab(store);
    fireEvent.click(screen.getByRole('button', { name: 'Rename device' }));
    const field = screen.getByRole('textbox', { name: 'Device name' });
    fireEvent.change(field, { target: { value: 'Lake house' } });
    fireEvent.submit(field);
    await flush();
    expect(toastTitles()).toEqual(['Couldn’t rename this device']);
    expect(document.querySelector('.toast-desc')?.textContent).toBe('Couldn’t reach Quorvane.');
    expect(screen.getByText('Studio')).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'Device name' })).toBeNull();
  });

  it('drops a rename when the tab changes', async () => {
    const { store } = await signedInStore();
    openAccountTab(store);
    fireEvent.click(screen.getByRole('button', { name: 'Rename device' }));
    fireEvent.click(screen.getByRole('button', { name: 'General' }));
    fireEvent.click(screen.getByRole('button', { name: 'Account' }));
    expect(screen.queryByRole('textbox', { name: 'Device name' })).toBeNull();
  });
});

describe('SettingsDialog account', () => {
  it('shows the device, its gallery, and signs out at once', async () => {
    const { fake, store } = await signedInStore();
    openAccountTab(store);
    expect(screen.getByText('Delvaro - Wedding')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open Quorvane' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await flush();
    expect(fake.calls.find((c) => c.name === 'open_url')?.args.url).toMatch(/\/dashboard$/);
    expect(fake.names()).toContain('sign_out');
    expect(screen.getByRole('button', { name: 'Sign in with Quorvane' })).toBeTruthy();
    expect(toastTitles()).toEqual([]);
  });

  it.each([
    ['success', (w: ReturnType<typeof deferred<string>>) => w.resolve('k2'), ['Signed in to Quorvane'], 'Rename device'],
    ['failure', (w: ReturnType<typeof deferred<string>>) => w.reject("Couldn't open your browser."), ['Sign-in didn’t complete'], 'Sign in with Quorvane'],
    ['cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel sign-in' })), [], 'Sign in with Quorvane'],
  ])('signs in: %s', async (_name, settle, titles, after) => {
    const wait = deferred<string>();
    const store = createAccountStore(fakeAccountShell({ sign_in: () => wait.promise }).shell);
    openAccountTab(store);
    expect(screen.getByText('Browser preview')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Quorvane' }));
    expect(screen.getByRole('button', { name: 'Cancel sign-in' }).dataset.tip).toBe(signInTip(false));
    settle(wait);
    await flush();
    expect(toastTitles()).toEqual(titles);
    expect(screen.getByRole('button', { name: after })).toBeTruthy();
  });
});

describe('SettingsDialog general', () => {
  beforeEach(() => {
    prefsStore.set({ ...defaultPrefs, kbVerdicts: 7 });
    localStorage.removeItem(prefsKey);
  });
  const stored = (): Partial<Prefs> => JSON.parse(localStorage.getItem(prefsKey) ?? '{}');

  function openGeneral() {
    renderWithAccount(<Host />, createAccountStore(fakeAccountShell().shell));
  }

  it.each([
    ['Advance after a verdict', 'autoAdvance', true],
    ['Suggest throwaways when a folder opens', 'autoSuggest', false],
    ['Remember watch folder', 'rememberFolder', true],
  ] as const)('the switch "%s" stores %s', (label, key, initial) => {
    openGeneral();
    const control = screen.getByRole('switch', { name: label });
    expect(control.getAttribute('aria-checked')).toBe(String(initial));
    fireEvent.click(control);
    expect(control.getAttribute('aria-checked')).toBe(String(!initial));
    expect(stored()[key]).toBe(!initial);
    expect(stored().kbVerdicts, 'only the verdict buttons restart the count').toBe(7);
  });

  it('restarts the keyboard-verdict count with every change of the verdict buttons', () => {
    openGeneral();
    const control = screen.getByRole('switch', { name: 'Verdict buttons on the photo' });
    fireEvent.click(control);
    expect(stored()).toMatchObject({ verdictButtons: false, kbVerdicts: 0 });
    prefsStore.set({ kbVerdicts: 12 });
    fireEvent.click(control);
    expect(stored()).toMatchObject({ verdictButtons: true, kbVerdicts: 0 });
  });

  it.each([
    ['Peek zoom', '3×', 'peekZoom', 3],
    ['Peek zoom', '2×', 'peekZoom', 2],
    ['Filmstrip size', 'Large', 'stripSize', 'l'],
    ['Filmstrip size', 'Small', 'stripSize', 's'],
    ['Library pane view', 'Thumbnails', 'paneView', 'thumbs'],
  ] as const)('the group "%s" stores %s as %s = %j', (group, option, key, value) => {
    if (key === 'peekZoom') prefsStore.set({ peekZoom: value === 2 ? 3 : 2 });
    openGeneral();
    const buttons = within(screen.getByRole('group', { name: group }));
    fireEvent.click(buttons.getByRole('button', { name: option }));
    expect(stored()[key]).toBe(value);
    expect(buttons.getByRole('button', { name: option }).getAttribute('aria-pressed')).toBe('true');
  });

  it.each([
    ['Dark', 'dark', 'dark'],
    ['System', 'system', null],
    ['Light', 'light', 'light'],
  ])('choosing %s stores and applies it at once', (label, word, attribute) => {
    localStorage.setItem(themeKey, label === 'Light' ? 'dark' : 'light');
    openGeneral();
    const group = within(screen.getByRole('group', { name: 'Appearance' }));
    fireEvent.click(group.getByRole('radio', { name: new RegExp(`^${label}`) }));
    expect(localStorage.getItem(themeKey)).toBe(word);
    expect(document.documentElement.getAttribute('data-theme')).toBe(attribute);
    expect(group.getByRole<HTMLInputElement>('radio', { name: new RegExp(`^${label}`) }).checked).toBe(true);
  });
});

describe('SettingsDialog appearance without storage', () => {
  it('shows the refused choice when Settings opens again, and the document keeps it', () => {
    const store = createAccountStore(fakeAccountShell().shell);
    const appearance = () => within(screen.getByRole('group', { name: 'Appearance' }));
    const view = renderWithAccount(<Host />, store);
    fireEvent.click(appearance().getByRole('radio', { name: /^Light/ }));
    const refuse = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    try {
      fireEvent.click(appearance().getByRole('radio', { name: /^Dark/ }));
    } finally {
      refuse.mockRestore();
    }
    expect(localStorage.getItem(themeKey)).not.toBe('dark');
    press('Escape');
    view.unmount();

    renderWithAccount(<Host />, store);
    expect(appearance().getByRole<HTMLInputElement>('radio', { name: /^Dark/ }).checked).toBe(true);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });
});

describe('SettingsDialog about', () => {
  it('cannot start a second update check while one runs, busy meanwhile rather than disabled', async () => {
    const check = deferred<void>();
    vi.mocked(checkForUpdatesNow).mockReturnValue(check.promise);
    renderWithAccount(<Host />, createAccountStore(fakeAccountShell().shell));
    fireEvent.click(screen.getByRole('button', { name: 'About' }));
    const button = screen.getByRole<HTMLButtonElement>('button', { name: 'Check now' });
    fireEvent.click(button);
    // Busy, not disabled: a disabled button would drop the focus (the real app's keyboard tests show it kept).
    expect([button.disabled, button.getAttribute('aria-disabled')]).toEqual([false, 'true']);
    expect(button.querySelector('.spinner')).not.toBeNull();
    fireEvent.click(button);
    expect(checkForUpdatesNow).toHaveBeenCalledTimes(1);
    check.resolve();
    await flush();
    expect(button.getAttribute('aria-disabled')).toBeNull();
    expect(button.querySelector('.spinner')).toBeNull();
  });
});
