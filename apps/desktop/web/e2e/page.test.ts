import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Answer } from './fakeShell';
import { browserHarness, screenshot } from './harness';
import { displayShown, openFolder } from './workspace';

const { open: openPage } = browserHarness();

const bodyBackground = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

describe('browser preview', () => {
  it('renders the shell in the light theme with the web font and the sample folder', async () => {
    const { page, context, errors } = await openPage();
    await page.getByRole('tab', { name: 'Cull' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('light');
    expect(await bodyBackground(page)).toBe('rgb(245, 245, 247)');
    await openFolder(page);
    await displayShown(page);
    expect(await page.locator('.strip .thumb').first().getAttribute('aria-setsize')).toBe('48');
    await page.waitForFunction(() => [...document.querySelectorAll<HTMLImageElement>('.strip img')].slice(0, 6).every((img) => img.complete && img.naturalWidth > 0));
    expect(await page.evaluate(async () => (await document.fonts.ready, document.fonts.check('600 13px Manrope')))).toBe(true);
    expect(await page.locator('.pane-row.is-active .pane-name').textContent()).toBe('Delvaro');
    await screenshot(page, 'preview-light');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('paints dark from the first frame when the stored theme is dark', async () => {
    const { page, context } = await openPage({ storage: { 'quorvane.onboarded': '1', 'quorvane.theme': 'dark', 'quorvane.prefs': '{"stripSize":"l"}' } });
    await page.getByRole('tab', { name: 'Cull' }).waitFor();
    expect(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.strip])).toEqual(['dark', 'l']);
    expect(await bodyBackground(page)).toBe('rgb(21, 21, 23)');
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--strip-h').trim())).toBe('152px');
    await screenshot(page, 'preview-dark');
    await context.close();
  });

  it.each([
    ['system', 'dark', null, 'rgb(21, 21, 23)'],
    ['system', 'light', null, 'rgb(245, 245, 247)'],
    ['light', 'dark', 'light', 'rgb(245, 245, 247)'],
    ['sepia', 'dark', 'light', 'rgb(245, 245, 247)'],
  ] as const)('theme %s with the operating system in %s', async (theme, scheme, attribute, background) => {
    const { page, context } = await openPage({ storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme }, colorScheme: scheme });
    await page.getByRole('tab', { name: 'Cull' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(attribute);
    expect(await bodyBackground(page)).toBe(background);
    await context.close();
  });

  it('compacts the toolbar as the window narrows and relaxes it as it widens', async () => {
    const { page, context } = await openPage();
    const level = () => page.locator('.app.is-empty .toolbar').getAttribute('data-compact');
    await page.getByRole('tab', { name: 'Cull' }).waitFor();
    expect(await level()).toBe('0');
    await page.setViewportSize({ width: 300, height: 820 });
    await page.waitForFunction(() => document.querySelector('.app.is-empty .toolbar')?.getAttribute('data-compact') === '5');
    await page.setViewportSize({ width: 1240, height: 820 });
    await page.waitForFunction(() => document.querySelector('.app.is-empty .toolbar')?.getAttribute('data-compact') === '0');
    await context.close();
  });

  it('keeps a theme chosen in settings across a reload', async () => {
    const { page, context } = await openPage();
    await page.getByRole('tab', { name: 'Cull' }).waitFor();
    await page.keyboard.press('Control+,');
    await page.getByRole('dialog', { name: 'Settings' }).getByText('Dark', { exact: true }).click();
    expect(await bodyBackground(page)).toBe('rgb(21, 21, 23)');
    await page.reload();
    await page.getByRole('tab', { name: 'Cull' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await context.close();
  });

  it('opens and closes the shortcut sheet with "?"', async () => {
    const { page, context } = await openPage();
    await openFolder(page);
    await page.keyboard.press('?');
    const sheet = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await sheet.waitFor();
    expect(await sheet.getByText('Reject, then advance').isVisible()).toBe(true);
    expect(await sheet.locator('.hotkeys-group').count()).toBe(3);
    await screenshot(page, 'shortcut-sheet');
    await page.keyboard.press('?');
    await sheet.waitFor({ state: 'detached' });
    await context.close();
  });

  it('stacks the shortcut groups in one column in a narrow window', async () => {
    const { page, context } = await openPage({ width: 700 });
    await openFolder(page);
    await page.keyboard.press('?');
    const columns = await page.locator('.hotkeys-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
    expect(columns).toBe(1);
    await context.close();
  });

  it('shows a tooltip after resting on a control', async () => {
    const { page, context } = await openPage();
    await openFolder(page);
    const control = page.getByRole('button', { name: 'Peek at 100%' });
    await control.hover();
    const tip = page.getByRole('tooltip');
    await tip.waitFor();
    expect(await tip.textContent()).toBe('Peek at 100%Z');
    // Low in the window, the tip goes above its control.
    const [box, anchor] = [(await tip.boundingBox())!, (await control.boundingBox())!];
    expect(box.y + box.height).toBeLessThanOrEqual(anchor.y);
    expect(box.x + box.width).toBeLessThanOrEqual(1240 - 8 + 0.5);
    await context.close();
  });

  it('shows the welcome tour on a first launch', async () => {
    const { page, context } = await openPage({ storage: {} });
    await page.getByRole('dialog', { name: 'Welcome' }).waitFor();
    expect(await page.locator('.mode-host').count()).toBe(0);
    for (let step = 0; step < 4; step++) await page.keyboard.press('Enter');
    await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
    expect(await page.evaluate(() => localStorage.getItem('quorvane.onboarded'))).toBe('1');
    await context.close();
  });
});

describe('inside the desktop shell', () => {
  const answers: Record<string, Answer> = {
    'window.show': { value: null },
    'window.set_focus': { value: null },
    'updater.check': { value: { version: '0.3.0', currentVersion: '0.2.0', date: null, body: null } },
    'updater.download_and_install': { value: null },
    'process.relaunch': { never: true },
  };

  it('shows the window, offers the update, installs it and relaunches', async () => {
    const { page, context, errors, shell } = await openPage({ shell: answers });
    await shell!.waitForCall('window.set_focus');
    expect(shell!.calls.map((c) => c.name).filter((n) => n.startsWith('window.'))).toEqual(['window.show', 'window.set_focus']);
    const offer = page.getByRole('status').filter({ hasText: 'Quorvane 0.3.0 is available' });
    await offer.waitFor({ timeout: 15_000 });
    expect(await offer.getByText('Installs in the background, then restarts.').isVisible()).toBe(true);
    await screenshot(page, 'update-offer');
    await offer.getByRole('button', { name: 'Update now' }).click();
    await shell!.waitForCall('process.relaunch');
    const names = shell!.calls.map((c) => c.name);
    expect(names.indexOf('updater.download_and_install')).toBeLessThan(names.indexOf('process.relaunch'));
    expect(shell!.argsOf('updater.check')).toHaveLength(1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reports a failed install in a toast', async () => {
    const { page, context } = await openPage({ shell: { ...answers, 'updater.download_and_install': { error: 'the package does not match its signature' } } });
    const offer = page.getByRole('status').filter({ hasText: 'is available' });
    await offer.waitFor({ timeout: 15_000 });
    await offer.getByRole('button', { name: 'Update now' }).click();
    const failure = page.getByRole('status').filter({ hasText: 'Update didn’t complete' });
    await failure.waitFor();
    expect(await failure.textContent()).toContain('the package does not match its signature');
    await context.close();
  });
});
