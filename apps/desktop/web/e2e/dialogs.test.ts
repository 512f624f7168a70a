import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Answer } from './fakeShell';
import { browserHarness, screenshot } from './harness';
import { focused, openFolder, toast } from './workspace';

// The dialogs of the production build as a keyboard user meets them: each keeps the focus while it is the topmost
// layer and gives it back when it closes, the replayed tour is a layer of its own, and what Enter presses in the
// send dialog is what it shows as marked.

const { open } = browserHarness();

const settings = '[role=dialog][aria-label="Settings"]';
const sheet = '[role=dialog][aria-label="Keyboard shortcuts"]';
const sendDialog = '[role=dialog][aria-label="Send keepers"]';
const tour = '[role=dialog][aria-label="Welcome"]';

/** A name for the focused element: its label, else its text. */
const focusedName = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return a && a !== document.body ? a.getAttribute('aria-label') || a.textContent?.trim() || a.tagName : null;
  });

/**
 * Presses `key` `times` times and looks where the focus went after each press: answers the steps (from 1) on which
 * it was outside the dialog `within`, and how many different elements it visited inside.
 */
async function walkFocus(page: Page, within: string, key: 'Tab' | 'Shift+Tab', times = 30) {
  const outside: number[] = [];
  const visited = new Set<string>();
  for (let step = 1; step <= times; step++) {
    await page.keyboard.press(key);
    const at = await page.evaluate((selector) => {
      const a = document.activeElement;
      if (!a || !document.querySelector(selector)?.contains(a)) return null;
      const marked = a as HTMLElement & { walkMark?: number };
      marked.walkMark ??= document.querySelectorAll('*').length + Math.random();
      return String(marked.walkMark);
    }, within);
    if (at === null) outside.push(step);
    else visited.add(at);
  }
  return { outside, visited: visited.size };
}

/** Both ways round: 30 Tab, then 30 Shift+Tab; the focus never leaves `within`. */
async function expectFocusKept(page: Page, within: string, leastStops: number) {
  for (const key of ['Tab', 'Shift+Tab'] as const) {
    const walk = await walkFocus(page, within, key);
    expect(walk.outside, `${within}, ${key}: steps with the focus outside`).toEqual([]);
    expect(walk.visited, `${within}, ${key}: stops visited`).toBeGreaterThanOrEqual(leastStops);
  }
}

/** Whether the page behind the topmost layer is inert: the workspace's pane, toolbar and filmstrip. */
const behindInert = (page: Page) =>
  page.evaluate(() =>
    ['.pane', '.cull-layout .toolbar', '.strip-wrap'].map((s) => document.querySelector(s)?.closest('[inert]') !== null),
  );

describe('dialogs keep the focus', () => {
  it('in Settings, the shortcut sheet and the send dialog, over 30 Tab and 30 Shift+Tab each, and give it back', async () => {
    const { page, context, errors } = await open();
    await openFolder(page);
    await page.keyboard.press('2');
    const send = page.getByRole('button', { name: 'Send 1 keeper' });

    // Settings, opened from the keyboard with the focus on the Send button.
    await send.focus();
    await page.keyboard.press('Control+,');
    await page.locator(settings).waitFor();
    expect(await focusedName(page)).toBe('General');
    expect(await behindInert(page)).toEqual([true, true, true]);
    await expectFocusKept(page, settings, 10);
    await screenshot(page, 'dialog-focus-settings');
    await page.keyboard.press('Escape');
    await page.locator(settings).waitFor({ state: 'detached' });
    expect(await focusedName(page)).toBe('Send 1 keeper');
    expect(await behindInert(page)).toEqual([false, false, false]);

    // The shortcut sheet, opened with "?".
    await page.keyboard.press('?');
    await page.locator(sheet).waitFor();
    expect(await focusedName(page)).toBe('Close');
    await expectFocusKept(page, sheet, 1);
    await page.keyboard.press('Escape');
    await page.locator(sheet).waitFor({ state: 'detached' });
    expect(await focusedName(page)).toBe('Send 1 keeper');

    // The send dialog, signed in from inside it.
    await page.keyboard.press('Enter');
    const dialog = page.locator(sendDialog);
    await dialog.waitFor();
    expect(await focusedName(page)).toBe('Sign in with Quorvane');
    await page.keyboard.press('Enter');
    await dialog.locator('.gallery-row').first().waitFor();
    // Signing in took away the button that had the focus; the highlighted gallery has it now.
    expect(await focusedName(page)).toBe(await dialog.locator('.gallery-row.is-active').textContent());
    await expectFocusKept(page, sendDialog, 2);
    await screenshot(page, 'dialog-focus-send');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await focusedName(page)).toBe('Send 1 keeper');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('in the shortcut sheet over Settings, and Settings takes it back where it was', async () => {
    const { page, context } = await open();
    await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
    await page.keyboard.press('Control+,');
    const viewAll = page.locator(settings).getByRole('button', { name: /View all/ });
    await viewAll.focus();
    await page.keyboard.press('Enter');
    await page.locator(sheet).waitFor();
    expect(await page.locator(settings).evaluate((el) => el.closest('[inert]') !== null)).toBe(true);
    await expectFocusKept(page, sheet, 1);
    await page.keyboard.press('Escape');
    await page.locator(sheet).waitFor({ state: 'detached' });
    expect(await focusedName(page)).toBe('View all?');
    await page.keyboard.press('Tab');
    expect(await page.evaluate((s) => document.querySelector(s)!.contains(document.activeElement), settings)).toBe(true);
    await context.close();
  });
});

const key = 'qv_dev_7c41a9';
const galleries = [
  { id: 'g1', name: 'Delvaro - Wedding' },
  { id: 'g2', name: 'Baby shower' },
  { id: 'g3', name: 'Harbour portraits' },
];
const photos = Array.from({ length: 5 }, (_, i) => ({
  id: String(i),
  name: `IMG_000${i}.CR3`,
  thumbUrl: '/samples/rings.jpg',
  displayUrl: '/samples/rings.jpg',
  aspect: 1.5,
  flag: null,
  group: null,
  quality: 0,
  camera: null,
  error: null,
}));

function desktop(extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    'window.show': { value: null },
    'window.set_focus': { value: null },
    'credentials.read': { value: key },
    device_status: { value: { label: 'Studio', gallery: 'Delvaro - Wedding' } },
    list_galleries: { value: galleries },
    'dialog.open': { value: '/shoots/Delvaro' },
    cull_open_folder: { value: photos },
    cull_focus: { value: null },
    set_gallery: { value: null },
    cull_send_keepers: { value: 0 },
    ...extra,
  };
}

/** Opens the shoot, keeps its first photo and opens the send dialog on its gallery list. */
async function openSendDialog(page: Page) {
  await openFolder(page);
  await page.keyboard.press('2');
  await page.getByRole('button', { name: 'Send 1 keeper' }).click();
  const dialog = page.locator(sendDialog);
  await dialog.locator('.gallery-row').nth(2).waitFor();
  return dialog;
}

describe('the send dialog under other layers', () => {
  it('leaves every Enter to the tour replayed over it, and nothing is sent', async () => {
    const { page, context, shell, errors } = await open({ shell: desktop() });
    const dialog = await openSendDialog(page);
    await page.keyboard.press('Control+,');
    await page.locator(settings).getByRole('button', { name: 'About' }).click();
    await page.locator(settings).getByRole('button', { name: 'Show again' }).click();
    await page.locator(tour).waitFor();
    await screenshot(page, 'dialog-tour-over-send');
    for (let step = 0; step < 4; step++) await page.keyboard.press('Enter');
    await page.locator(tour).waitFor({ state: 'detached' });

    // Nothing was sent, and the send dialog is back on top as it was, with the focus on its highlighted gallery.
    expect(shell!.calls.map((c) => c.name).filter((n) => n === 'set_gallery' || n === 'cull_send_keepers')).toEqual([]);
    expect(await dialog.isVisible()).toBe(true);
    expect(await focusedName(page)).toBe('Delvaro - Wedding');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(shell!.argsOf('cull_send_keepers')).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    ['the arrows', 'g2'],
    ['the pointer', 'g3'],
  ])('sends to the gallery marked after %s moved the highlight from a focused row', async (how, picked) => {
    const { page, context, shell } = await open({ shell: desktop() });
    const dialog = await openSendDialog(page);
    await dialog.locator('.gallery-row').first().focus();
    if (how === 'the arrows') await page.keyboard.press('ArrowDown');
    else await dialog.locator('.gallery-row').nth(2).hover();
    await page.keyboard.press('Enter');
    await toast(page, 'Sent 1 keeper to your gallery').waitFor();
    expect(shell!.argsOf('set_gallery').map((a) => (a as { galleryId: string }).galleryId)).toEqual([picked]);
    await context.close();
  });
});

describe('small page faults', () => {
  it('keeps a theme that storage refuses when Settings opens again', async () => {
    const { page, context } = await open();
    await context.addInitScript(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (name: string, value: string) {
        if (name === 'quorvane.theme') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        setItem.call(this, name, value);
      };
    });
    await page.reload();
    await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
    await page.keyboard.press('Control+,');
    await page.locator(settings).getByText('Dark', { exact: true }).click();
    await page.keyboard.press('Escape');
    await page.locator(settings).waitFor({ state: 'detached' });
    await page.keyboard.press('Control+,');
    expect(await page.locator(settings).getByRole('radio', { name: /^Dark/ }).isChecked()).toBe(true);
    const kept = await page.evaluate(() => [document.documentElement.dataset.theme, localStorage.getItem('quorvane.theme')]);
    expect(kept).toEqual(['dark', null]);
    await context.close();
  });

  it('keeps compare in the burst after "Keep the sharpest" under "Flagged"', async () => {
    const { page, context } = await open({
      shell: desktop({
        cull_run: {
          value: [
            { id: '0', flag: 'soft', group: null, quality: 50 },
            { id: '1', flag: null, group: 1, quality: 300 },
            { id: '2', flag: null, group: 1, quality: 100 },
            { id: '3', flag: 'duplicate', group: 1, quality: 200 },
            { id: '4', flag: null, group: null, quality: 80 },
          ],
        },
      }),
    });
    await openFolder(page);
    await page.getByRole('button', { name: 'Suggest throwaways' }).click();
    await toast(page, 'Flagged 2 of 5 as likely throwaways').getByRole('button', { name: 'Review flagged' }).click();
    await page.keyboard.press('ArrowRight');
    expect(await focused(page)).toBe('IMG_0003.CR3');
    await page.keyboard.press('c');
    await page.keyboard.press('k');
    await toast(page, 'Kept IMG_0001.CR3, rejected 2 from the burst').waitFor();
    expect(await page.locator('.compare-head').textContent()).toContain('Burst of 3');
    expect(await focused(page)).toBe('IMG_0001.CR3');
    await screenshot(page, 'dialog-compare-kept-under-flagged');
    await context.close();
  });
});
