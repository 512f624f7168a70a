import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './fakeShell';
import { browserHarness, screenshot } from './harness';

// The account store, the account menu, the slow sign-in notice and the auto-upload view of the production build,
// inside a scripted shell.

const { open } = browserHarness();

const key = 'qv_dev_7c41a9';
const galleries = [
  { id: 'g1', name: 'Delvaro - Wedding' },
  { id: 'g2', name: 'Imbrel - Maternity' },
];

function desktop(extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    'window.show': { value: null },
    'window.set_focus': { value: null },
    'credentials.read': { value: key },
    'credentials.store': { value: null },
    'credentials.delete': { value: null },
    device_status: { value: { label: 'Studio', gallery: 'Delvaro - Wedding' } },
    list_galleries: { value: galleries },
    sign_out: { value: null },
    ...extra,
  };
}

// The mode on show; the other one is mounted but hidden.
const shown = (page: Page) => page.locator('.mode-host:not(.is-hidden)');
const toastTitles = (page: Page) => page.locator('.toast:not(.is-leaving) .toast-title').allTextContents();

/** Everything the page keeps in local storage, as one text. */
const storedText = (page: Page) => page.evaluate(() => JSON.stringify({ ...localStorage }));

describe('account menu', () => {
  it('shows the account, opens settings and the service, and signs out at once', async () => {
    const { page, context, shell, errors } = await open({ shell: desktop({ open_url: { value: null } }) });
    const account = shown(page).getByRole('button', { name: 'Account' });
    await account.click();
    const menu = page.getByRole('menu', { name: 'Account' });
    await expect(menu.locator('.account-name').textContent()).resolves.toBe('Studio');
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual(['Open Quorvane', 'Settings…Ctrl,', 'Sign out']);
    await screenshot(page, 'account-menu');

    // Escape closes the menu and nothing else.
    await page.keyboard.press('Escape');
    await expect(menu.count()).resolves.toBe(0);

    await account.click();
    await menu.getByRole('menuitem', { name: /Settings/ }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await expect(menu.count()).resolves.toBe(0);
    await page.keyboard.press('Control+,');
    await page.getByRole('dialog', { name: 'Settings' }).waitFor({ state: 'detached' });

    await account.click();
    await menu.getByRole('menuitem', { name: 'Open Quorvane' }).click();
    expect((await shell!.waitForCall('open_url')).url).toMatch(/\/dashboard$/);

    await account.click();
    shell!.answer('sign_out', { value: null, delay: 1000 });
    await menu.getByRole('menuitem', { name: 'Sign out' }).click();
    // Signed out on the page before the service has answered.
    await shown(page).getByRole('button', { name: 'Sign in' }).waitFor({ timeout: 500 });
    expect(await shell!.waitForCall('sign_out')).toEqual({ server: expect.any(String), key });
    expect(shell!.argsOf('credentials.delete')).toHaveLength(1);
    expect(await toastTitles(page)).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('signs in through the browser, with the slow notice, a cancel and a second attempt', async () => {
    const { page, context, shell, errors } = await open({ shell: desktop({ 'credentials.read': { value: null }, sign_in: { never: true } }) });
    await page.clock.install();
    const signIn = shown(page).getByRole('button', { name: 'Sign in' });
    await signIn.click();
    await shell!.waitForCall('sign_in');
    const cancel = shown(page).getByRole('button', { name: 'Cancel sign-in' });
    await expect(cancel.getAttribute('data-tip')).resolves.toBe('Finish signing in in your browser. Click to cancel.');

    await page.clock.fastForward(45_100);
    await expect(cancel.getAttribute('data-tip')).resolves.toBe(
      'Nothing has come back from the browser yet. If you closed it, cancel and sign in again.',
    );
    await page.getByText('Still waiting for your browser').waitFor();
    await screenshot(page, 'sign-in-slow');
    await page.locator('.toast-action', { hasText: 'Cancel sign-in' }).click();
    await signIn.waitFor();
    await page.locator('.toast', { hasText: 'Still waiting for your browser' }).waitFor({ state: 'detached' });

    shell!.answer('sign_in', { value: key, delay: 200 });
    await signIn.click();
    await page.getByText('Signed in to Quorvane').waitFor();
    expect(shell!.argsOf('sign_in')).toHaveLength(2);
    expect(shell!.argsOf('credentials.store')).toEqual([{ secret: key }]);
    expect((await shell!.waitForCall('device_status')).key).toBe(key);
    await shown(page).getByRole('button', { name: 'Account' }).waitFor();
    expect(await toastTitles(page)).toEqual(['Signed in to Quorvane']);
    expect(await storedText(page)).not.toContain(key);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('moves a key kept in local storage into the credential storage, again at the next start after a failure', async () => {
    const { page, context, shell } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.key': key },
      shell: desktop({ 'credentials.read': { value: null }, 'credentials.store': { error: 'Secure credential storage is unavailable (store)' } }),
    });
    // The key still works for this run, and stays where it was.
    expect((await shell!.waitForCall('device_status')).key).toBe(key);
    await shown(page).getByRole('button', { name: 'Account' }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('quorvane.key'))).toBe(key);

    shell!.answer('credentials.store', { value: null });
    await page.reload();
    await shell!.waitForCall('credentials.store', 2);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('quorvane.key'))).toBeNull();
    expect(shell!.argsOf('credentials.store')).toEqual([{ secret: key }, { secret: key }]);
    expect(shell!.argsOf('credentials.read')).toEqual([]);
    await context.close();
  });
});

describe('auto-upload', () => {
  const folder = '/home/ana/Pictures/Card';
  const event = (name: string, status: string, message = '') => ({ id: `${folder}/${name}`, name, status, message });

  it('watches a folder with a live log, keeps it across mode switches, and stops when the user signs out', async () => {
    const { page, context, shell, errors } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.folder': folder },
      shell: desktop({ start_uploader: { value: null }, stop_uploader: { value: null } }),
    });
    await page.getByRole('tab', { name: 'Auto-upload' }).first().click();
    const view = shown(page);
    await expect(view.getByRole('combobox', { name: 'Send photos to' }).inputValue()).resolves.toBe('g1');
    await expect(view.locator('.u-path').textContent()).resolves.toBe('~/Pictures/Card');
    await expect(view.locator('.status-pill').textContent()).resolves.toBe('Paused');

    await view.getByRole('button', { name: 'Start watching' }).click();
    expect(await shell!.waitForCall('start_uploader')).toEqual({ config: { server: expect.any(String), key, folder } });
    await view.locator('.status-pill.is-live').getByText('Watching', { exact: true }).waitFor();
    await view.getByText('Waiting for photos…').waitFor();

    const log = view.locator('.log .upload-row');
    await shell!.emit('upload', event('a.jpg', 'start'));
    await expect.poll(() => log.evaluateAll((rows) => rows.map((r) => r.className))).toEqual(['upload-row start']);
    await shell!.emit('upload', event('<img src=x onerror=alert(1)>.jpg', 'start'));
    await shell!.emit('upload', event('a.jpg', 'done'));
    await shell!.emit('upload', event('<img src=x onerror=alert(1)>.jpg', 'error', 'HTTP 413'));
    await expect.poll(() => log.allTextContents()).toEqual(['<img src=x onerror=alert(1)>.jpg: HTTP 413', 'a.jpg']);
    expect(await log.evaluateAll((rows) => rows.map((r) => r.className))).toEqual(['upload-row error', 'upload-row done']);
    expect(await view.locator('.log img').count()).toBe(0);
    await expect(view.locator('.activity-counts').textContent()).resolves.toBe('1 failed1 sent');
    await screenshot(page, 'auto-upload-log');

    // Events that come while Cull shows are in the log when Auto-upload shows again.
    await view.getByRole('tab', { name: 'Cull' }).click();
    await shell!.emit('upload', event('b.jpg', 'done'));
    await page.getByRole('tab', { name: 'Auto-upload' }).first().click();
    await expect.poll(() => shown(page).locator('.log .upload-row').allTextContents()).toEqual([
      'b.jpg',
      '<img src=x onerror=alert(1)>.jpg: HTTP 413',
      'a.jpg',
    ]);

    await shown(page).getByRole('button', { name: 'Account' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await shell!.waitForCall('stop_uploader');
    await shown(page).getByRole('button', { name: 'Sign in with Quorvane' }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('says why watching could not start', async () => {
    const { page, context, shell } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.folder': '/gone' },
      shell: desktop({ start_uploader: { error: 'Folder not found.' } }),
    });
    await page.getByRole('tab', { name: 'Auto-upload' }).first().click();
    await shown(page).getByRole('button', { name: 'Start watching' }).click();
    await page.getByText('Couldn’t start watching').waitFor();
    await expect(page.locator('.toast-desc').textContent()).resolves.toBe('Folder not found.');
    await expect(shown(page).locator('.status-pill').textContent()).resolves.toBe('Paused');
    expect(shell!.argsOf('stop_uploader')).toEqual([]);
    await context.close();
  });
});
