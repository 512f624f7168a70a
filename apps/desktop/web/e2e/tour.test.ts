import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { browserHarness, screenshot } from './harness';
import { boxFaults, clippedElements, controlFaults } from './layout';

const { open } = browserHarness();

const tour = (page: Page) => page.getByRole('dialog', { name: 'Welcome' });
const stepLine = (page: Page) => tour(page).getByText(/^Step \d of 4$/).textContent();
const onboarded = (page: Page) => page.evaluate(() => localStorage.getItem('quorvane.onboarded'));

/** Waits for the step's entrances to end; the samples' rings and labels keep turning. */
const settled = (page: Page) =>
  page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));

describe('first-run tour', () => {
  it('shows on the first launch only, tries the keys, and finishes by Start culling', async () => {
    const { page, context, errors } = await open({ storage: {} });
    await tour(page).waitFor();
    expect(await page.locator('.mode-host').count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(await stepLine(page)).toBe('Step 1 of 4');
    await page.keyboard.press('Enter');
    await page.keyboard.press('1');
    expect(await page.locator('.ob-frame').getAttribute('class')).toBe('ob-frame is-reject');
    await page.keyboard.press('2');
    expect(await page.locator('.ob-frame').getAttribute('class')).toBe('ob-frame is-keep');
    expect(await page.locator('.ob-tip').getAttribute('aria-hidden')).toBe('true');
    await page.waitForFunction(() => document.querySelector('.ob-frame img') instanceof HTMLImageElement && (document.querySelector('.ob-frame img') as HTMLImageElement).naturalWidth > 0);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    expect(await stepLine(page)).toBe('Step 4 of 4');
    expect(await onboarded(page)).toBeNull();
    await tour(page).getByRole('button', { name: 'Start culling' }).click();
    await tour(page).waitFor({ state: 'detached' });
    expect(await onboarded(page)).toBe('1');
    expect(await page.locator('.mode-host').count()).toBe(2);

    await page.reload();
    await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
    expect(await tour(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('can be stepped through with the footer and finished with Enter, without trying anything', async () => {
    const { page, context } = await open({ storage: {} });
    await tour(page).waitFor();
    for (let i = 0; i < 3; i++) await tour(page).getByRole('button', { name: 'Next ↵' }).click();
    await tour(page).getByRole('button', { name: 'Back' }).click();
    expect(await stepLine(page)).toBe('Step 3 of 4');
    await tour(page).getByRole('button', { name: 'Next ↵' }).click();
    await page.keyboard.press('Enter');
    await tour(page).waitFor({ state: 'detached' });
    expect(await onboarded(page)).toBe('1');
    await context.close();
  });

  it('signs in on the last step and finishes at once', async () => {
    const { page, context } = await open({ storage: {} });
    await tour(page).waitFor();
    for (let i = 0; i < 3; i++) await page.keyboard.press('Enter');
    await tour(page).getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await page.getByRole('status').filter({ hasText: 'Signed in to Quorvane' }).waitFor();
    await tour(page).waitFor({ state: 'detached' });
    expect(await page.getByRole('button', { name: 'Account' }).first().isVisible()).toBe(true);
    await context.close();
  });

  it('replays from Settings over the working screen and returns to it as it was', async () => {
    const { page, context } = await open();
    await page.getByRole('tab', { name: 'Cull' }).first().waitFor();
    await page.getByRole('tab', { name: 'Auto-upload' }).first().click();
    // Mark the mounted screens: the replay must come back to these very elements, not to new ones.
    const before = await page.evaluate(() => {
      const hosts = [...document.querySelectorAll<HTMLElement>('.mode-host')];
      hosts.forEach((h, i) => ((h as unknown as { mark: number }).mark = i + 1));
      return hosts.map((h) => [h.className, h.innerText]);
    });
    await page.keyboard.press('Control+,');
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByRole('button', { name: 'About' }).click();
    await settings.getByRole('button', { name: 'Show again' }).click();
    await tour(page).waitFor();
    expect(await settings.count()).toBe(0);
    expect(await page.evaluate(() => [...document.querySelectorAll('.mode-host')].every((h) => h.hasAttribute('inert')))).toBe(true);
    expect(await stepLine(page)).toBe('Step 1 of 4');
    await page.keyboard.press('Control+,');
    expect(await settings.count()).toBe(0);
    for (let i = 0; i < 4; i++) await page.keyboard.press('Enter');
    await tour(page).waitFor({ state: 'detached' });
    const after = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('.mode-host')].map((h) => [(h as unknown as { mark?: number }).mark, h.hasAttribute('inert'), h.className, h.innerText]),
    );
    expect(after).toEqual(before.map(([className, text], i) => [i + 1, false, className, text]));
    await context.close();
  });

  it('keeps every sample labelled and still when reduced motion is asked for', async () => {
    const { page, context } = await open({ storage: {} });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await tour(page).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.locator('.ob-flag').nth(3).waitFor();
    await page.waitForTimeout(50);
    const labels = await page.locator('.ob-flag-label').evaluateAll((els) =>
      els.map((el) => [getComputedStyle(el).opacity, el.getAnimations().length, el.closest('.ob-flag')!.querySelector('.ob-flag-photo')!.getAnimations().length]),
    );
    expect(labels).toEqual(Array(4).fill(['1', 0, 0]));
    await context.close();
  });

  // Each step in both themes at the window's default and smallest sizes; nothing overlaps or leaves the window.
  it.each([
    [1240, 820],
    [1000, 600],
  ])('lays out every step at %i × %i', async (width, height) => {
    for (const theme of ['light', 'dark'] as const) {
      const { page, context, errors } = await open({ width, height, storage: { 'quorvane.theme': theme } });
      await tour(page).waitFor();
      await page.waitForFunction(() => [...document.images].every((img) => img.complete));
      const shoot = async (name: string) => {
        await settled(page);
        expect(await boxFaults(page, '.ob-card > :not(.sr-only), .ob-foot > *, .ob-flag, .ob-key, .ob-actions > *'), name).toEqual([]);
        expect(await clippedElements(page, '.ob-stage, .ob-foot'), name).toEqual([]);
        expect(await controlFaults(page, '.onboard'), name).toEqual([]);
        await screenshot(page, `tour-${name}-${theme}-${width}x${height}`);
      };
      for (let step = 1; step <= 4; step++) {
        await shoot(`step${step}`);
        if (step === 2) {
          await page.keyboard.press('2');
          await shoot('step2-kept');
        }
        await page.keyboard.press('Enter');
      }
      expect(errors).toEqual([]);
      await context.close();
    }
  });
});
