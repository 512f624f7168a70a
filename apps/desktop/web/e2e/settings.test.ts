import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Answer } from './fakeShell';
import { browserHarness, screenshot } from './harness';
import { boxFaults, clippedElements, controlFaults, focusRingFault } from './layout';

const { open } = browserHarness();

const bodyBackground = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
const dark = 'rgb(21, 21, 23)';
const light = 'rgb(245, 245, 247)';

async function openSettings(page: Page) {
  await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
  await page.keyboard.press('Control+,');
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.waitFor();
  return dialog;
}

const toast = (page: Page, title: string) => page.getByRole('status').filter({ hasText: title });

describe('settings in the browser preview', () => {
  it('applies a theme and preferences at once and keeps them across a reload', async () => {
    const { page, context, errors } = await open();
    const dialog = await openSettings(page);
    await dialog.getByText('Dark', { exact: true }).click();
    expect(await bodyBackground(page)).toBe(dark);
    await dialog.getByRole('switch', { name: 'Advance after a verdict' }).click();
    await dialog.getByRole('group', { name: 'Filmstrip size' }).getByRole('button', { name: 'Large' }).click();
    await dialog.getByRole('group', { name: 'Peek zoom' }).getByRole('button', { name: '3×' }).click();

    await page.reload();
    await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
    expect(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.strip])).toEqual(['dark', 'l']);
    expect(await bodyBackground(page)).toBe(dark);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('quorvane.prefs')))!)).toMatchObject({
      autoAdvance: false,
      stripSize: 'l',
      peekZoom: 3,
    });
    const again = await openSettings(page);
    expect(await again.getByRole('radio', { name: /^Dark/ }).isChecked()).toBe(true);
    expect(await again.getByRole('switch', { name: 'Advance after a verdict' }).getAttribute('aria-checked')).toBe('false');
    expect(await again.getByRole('group', { name: 'Peek zoom' }).getByRole('button', { name: '3×' }).getAttribute('aria-pressed')).toBe('true');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('follows the operating system at once when "System" is chosen', async () => {
    const { page, context } = await open({ colorScheme: 'dark' });
    const dialog = await openSettings(page);
    expect(await bodyBackground(page)).toBe(light);
    await dialog.getByText('System', { exact: true }).click();
    expect(await page.evaluate(() => document.documentElement.hasAttribute('data-theme'))).toBe(false);
    expect(await bodyBackground(page)).toBe(dark);
    await page.emulateMedia({ colorScheme: 'light' });
    expect(await bodyBackground(page)).toBe(light);
    await page.reload();
    await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
    expect(await page.evaluate(() => localStorage.getItem('quorvane.theme'))).toBe('system');
    await context.close();
  });

  // Tab runs round the dialog twice: past the last control the body has scrolled down, and the theme choice at
  // its top must come back into view when the focus does.
  it.each([
    [1240, 820],
    [1000, 600],
  ])('scrolls each control that takes the focus into view with its ring, at %i × %i', async (width, height) => {
    for (const colorScheme of ['light', 'dark'] as const) {
      const { page, context } = await open({ width, height, colorScheme, storage: { 'quorvane.onboarded': '1', 'quorvane.theme': colorScheme } });
      await openSettings(page);
      const faults: string[] = [];
      let shot = false;
      for (let step = 1; step <= 30; step++) {
        await page.keyboard.press('Tab');
        const inBody = await page.evaluate(() => document.querySelector('.s-body')!.contains(document.activeElement));
        if (!inBody) continue;
        const fault = await focusRingFault(page, '.s-body', '.s-head');
        if (fault) faults.push(`step ${step}: ${fault}`);
        const onTheme = await page.evaluate(() => document.activeElement?.classList.contains('ap-radio') === true);
        if (onTheme && step > 15 && !shot) {
          await screenshot(page, `settings-focus-theme-${colorScheme}-${width}x${height}`);
          shot = true;
        }
      }
      expect(faults).toEqual([]);
      expect(shot).toBe(true);
      await context.close();
    }
  });

  it('gives Escape to the shortcut sheet first, then to the dialog', async () => {
    const { page, context } = await open();
    const dialog = await openSettings(page);
    await dialog.getByRole('button', { name: /View all/ }).click();
    const sheet = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await sheet.waitFor();
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    expect(await dialog.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await context.close();
  });

  it('says where updates come from when asked to check', async () => {
    const { page, context } = await open();
    const dialog = await openSettings(page);
    await dialog.getByRole('button', { name: 'About' }).click();
    await dialog.getByRole('button', { name: 'Check now' }).click();
    await toast(page, 'Updates are checked in the desktop app').waitFor();
    expect(await toast(page, 'Updates are checked in the desktop app').textContent()).toContain('The browser preview always runs the latest code.');
    await context.close();
  });

  // Every tab, in both themes and at the window's default and smallest sizes; at each, nothing runs into anything
  // else or out of the dialog.
  it.each([
    [1240, 820],
    [1000, 600],
  ])('lays out every tab at %i × %i', async (width, height) => {
    for (const theme of ['light', 'dark'] as const) {
      const { page, context, errors } = await open({ width, height, storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme } });
      const dialog = await openSettings(page);
      const size = `${theme}-${width}x${height}`;
      const check = async (tab: string) => {
        await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
        expect(await boxFaults(page, '.settings, .s-nav > *'), tab).toEqual([]);
        expect(await boxFaults(page, '.s-row > *, .s-head > *, .about-hero, .ap-option', '.s-body'), tab).toEqual([]);
        expect(await clippedElements(page, '.s-body, .s-row, .s-control, .s-tab, .ap-group', 'x'), tab).toEqual([]);
        expect(await controlFaults(page, '.settings'), tab).toEqual([]);
      };
      await check('general');
      await screenshot(page, `settings-general-${size}`);
      await dialog.locator('.s-body').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await screenshot(page, `settings-general-end-${size}`);

      await dialog.getByRole('button', { name: 'Account' }).click();
      await check('account, signed out');
      await screenshot(page, `settings-account-${size}`);
      await dialog.getByRole('button', { name: 'Sign in with Quorvane' }).click();
      await dialog.getByRole('button', { name: 'Rename device' }).click();
      await check('account, renaming');
      await screenshot(page, `settings-account-signed-in-${size}`);

      await dialog.getByRole('button', { name: 'About' }).click();
      await check('about');
      await screenshot(page, `settings-about-${size}`);
      expect(errors).toEqual([]);
      await context.close();
    }
  });
});

describe('settings inside the desktop shell', () => {
  const shown: Record<string, Answer> = { 'window.show': { value: null }, 'window.set_focus': { value: null } };

  it.each([
    ['no update', { value: null }, 'You’re on the latest version', 'Quorvane 0.2.0'],
    ['a failed check', { error: 'the update feed answered 503' }, 'Couldn’t check for updates', 'the update feed answered 503'],
    ['an update', { value: { version: '0.3.0', currentVersion: '0.2.0', date: null, body: null } }, 'Quorvane 0.3.0 is available', 'Installs in the background, then restarts.'],
  ] as const)('checks for updates on request: %s', async (_name, answer, title, description) => {
    const { page, context, shell, errors } = await open({ shell: { ...shown, 'updater.check': { ...answer, delay: 400 } as Answer } });
    const dialog = await openSettings(page);
    await dialog.getByRole('button', { name: 'About' }).click();
    const button = dialog.getByRole('button', { name: 'Check now' });
    await button.click();
    expect(await button.isDisabled()).toBe(true);
    await toast(page, title).first().waitFor();
    expect(await toast(page, title).first().textContent()).toContain(description);
    expect(await button.isDisabled()).toBe(false);
    expect(shell!.argsOf('updater.check').length).toBeGreaterThanOrEqual(1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('renames the device and signs out through the shell', async () => {
    const { page, context, shell } = await open({
      shell: {
        ...shown,
        'credentials.read': { value: 'k1' },
        'credentials.delete': { value: null },
        device_status: { value: { label: 'Studio', gallery: 'Delvaro - Wedding' } },
        list_galleries: { value: [{ id: 'g1', name: 'Delvaro - Wedding' }] },
        rename_device: { value: null },
        sign_out: { value: null },
      },
    });
    await shell!.waitForCall('list_galleries');
    const dialog = await openSettings(page);
    await dialog.getByRole('button', { name: 'Account' }).click();
    expect(await dialog.getByText('Browser preview').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Rename device' }).click();
    const field = dialog.getByRole('textbox', { name: 'Device name' });
    await field.fill(`  ${'N'.repeat(140)}`);
    expect((await field.inputValue()).length).toBe(120);
    await field.fill('  Lake house ');
    await field.press('Enter');
    await dialog.getByText('Lake house', { exact: true }).waitFor();
    expect(shell!.argsOf('rename_device')).toEqual([expect.objectContaining({ label: 'Lake house', key: 'k1' })]);
    await dialog.getByRole('button', { name: 'Sign out' }).click();
    await dialog.getByRole('button', { name: 'Sign in with Quorvane' }).waitFor();
    await shell!.waitForCall('sign_out');
    await context.close();
  });
});
