import { describe, expect, it } from 'vitest';
import { browserHarness, screenshot } from './harness';
import { counts, cullThreeAndSuggest, displayShown, focused, openFolder, position, toast, toastTitles } from './workspace';

// The cull workspace in the browser preview: the made-up folder of the sample source, culled the way a
// photographer would, by the keys.

const { open } = browserHarness();

describe('cull workspace in the browser preview', () => {
  it('opens the sample folder and culls it by keyboard with auto-advance and undo', async () => {
    const { page, context, errors } = await open();
    await page.getByRole('button', { name: 'Choose a folder' }).click();
    await page.getByRole('status').filter({ hasText: 'Reading Delvaro…' }).waitFor();
    await displayShown(page);
    expect(await toastTitles(page)).toEqual(['Opened Delvaro']);
    expect(await position(page)).toBe('1 / 48');
    // The strip draws only the thumbnails near its view; each one knows the size of the whole set.
    expect(await page.locator('.strip .thumb').first().getAttribute('aria-setsize')).toBe('48');

    for (const key of ['2', '2', 'x', 'P']) await page.keyboard.press(key);
    expect(await position(page)).toBe('5 / 48');
    expect(await counts(page)).toEqual([3, 1]);
    expect(await page.locator('.strip .thumb.reject').getAttribute('aria-label')).toBe('DSC04202.ARW, reject');
    await page.keyboard.press('u');
    expect(await focused(page)).toBe('DSC04203.ARW');
    expect(await counts(page)).toEqual([2, 1]);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('0');
    expect(await focused(page)).toBe('DSC04204.ARW');
    await page.keyboard.press('End');
    expect(await position(page)).toBe('48 / 48');
    await page.keyboard.press('2');
    expect(await position(page)).toBe('48 / 48');
    expect(await page.locator('.sb-percent').textContent()).toBe('8% reviewed');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('peeks at 100% and pans with the wayfinder', async () => {
    const { page, context } = await open();
    await openFolder(page);
    await displayShown(page);
    // The first sample is a portrait: the wayfinder is 148 px high and about 99 px wide.
    await page.keyboard.press('z');
    const wayfinder = page.locator('.wayfinder');
    await wayfinder.waitFor();
    const box = (await wayfinder.boundingBox())!;
    expect([Math.round(box.width), Math.round(box.height)]).toEqual([99, 148]);
    const stage = (await page.locator('.viewer .stage').boundingBox())!;
    const frame = () => page.locator('.wf-view').evaluate((el) => [parseFloat((el as HTMLElement).style.left), parseFloat((el as HTMLElement).style.top)]);
    await page.mouse.move(stage.x + 2, stage.y + 2);
    await page.waitForFunction(() => parseFloat((document.querySelector('.wf-view') as HTMLElement).style.top) < 1);
    const [left0, top0] = await frame();
    await page.mouse.move(stage.x + stage.width - 2, stage.y + stage.height - 2);
    await page.waitForFunction((t) => parseFloat((document.querySelector('.wf-view') as HTMLElement).style.top) > t + 10, top0);
    const [left1, top1] = await frame();
    expect(left1).toBeGreaterThan(left0);
    expect(top1).toBeGreaterThan(top0 + 10);
    expect(await page.locator('.zoom-pill').textContent()).toContain('100%, move to pan.');
    await page.keyboard.press('Escape');
    await page.locator('.wayfinder').waitFor({ state: 'detached' });
    expect(await page.locator('.viewer.zoom').count()).toBe(0);
    await context.close();
  });

  it('filters, with a message and a way back when a filter shows nothing', async () => {
    const { page, context } = await open();
    await openFolder(page);
    const tabs = page.getByRole('tablist', { name: 'Filter' });
    expect(await tabs.getByRole('tab').allTextContents()).toEqual(['All48', 'Keepers0', 'Rejects0']);
    await page.keyboard.press('f');
    const empty = page.locator('.viewer-empty');
    expect(await empty.textContent()).toContain('No keepers yet. Press 2 (or Keep) on a frame to keep it.');
    expect(await page.locator('.strip-empty').textContent()).toBe('Nothing matches this filter.');
    expect(await position(page)).toBe('0 / 0');
    await page.keyboard.press('f');
    expect(await empty.textContent()).toContain('No rejects yet. Press 1 (or Reject) on a frame to reject it.');
    await empty.getByRole('button', { name: 'Show all photos' }).click();
    expect(await position(page)).toBe('1 / 48');
    await page.keyboard.press('2');
    await tabs.getByRole('tab', { name: /Keepers/ }).click();
    expect(await position(page)).toBe('1 / 1');
    expect(await focused(page)).toBe('DSC04200.ARW');
    await context.close();
  });

  it('suggests throwaways with progress, reviews the flagged frames, compares a burst and keeps the sharpest', async () => {
    const { page, context, errors } = await open();
    await openFolder(page);
    await page.getByRole('button', { name: 'Suggest throwaways' }).click();
    const bar = page.getByRole('progressbar', { name: 'Analysing' });
    await bar.waitFor();
    await page.waitForFunction(() => Number(document.querySelector('.cull-progress')?.getAttribute('aria-valuenow')) > 0);
    expect(await page.getByRole('button', { name: /^Analysing \d+\/48$/ }).isDisabled()).toBe(true);
    const done = toast(page, 'Flagged 16 of 48 as likely throwaways');
    await done.waitFor();
    expect(await bar.count()).toBe(0);
    expect(await done.locator('.toast-desc').textContent()).toBe(
      '4 soft, 3 eyes closed, 1 exposure, 8 duplicate. Suggestions only; you decide.',
    );
    await done.getByRole('button', { name: 'Review flagged' }).click();
    expect(await page.getByRole('tab', { selected: true }).textContent()).toBe('Flagged16');
    expect(await position(page)).toBe('1 / 16');
    expect(await focused(page)).toBe('DSC04201.ARW');

    // Photos 0 and 1 are a burst; compare them side by side from the second one.
    expect(await page.locator('.badge.group').textContent()).toBe('Burst 2');
    await page.keyboard.press('c');
    const cells = page.getByRole('listbox', { name: 'Frames in this burst' }).getByRole('option');
    expect(await cells.count()).toBe(2);
    const sharpest = (await cells.evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')!))).find((l) => l.endsWith(', sharpest'))!;
    const name = sharpest.replace(', sharpest', '');
    await screenshot(page, 'workspace-compare');
    await page.keyboard.press('k');
    const kept = toast(page, `Kept ${name}, rejected 1 from the burst`);
    await kept.waitFor();
    expect(await counts(page)).toEqual([1, 1]);
    await kept.getByRole('button', { name: 'Undo' }).click();
    expect(await counts(page)).toEqual([0, 0]);
    await page.keyboard.press('Escape');
    expect(await page.locator('.compare').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('removes the rejected from the session and brings them back with Undo', async () => {
    const { page, context } = await open();
    await openFolder(page);
    for (const key of ['1', '2', '1', '1']) await page.keyboard.press(key);
    await page.getByRole('button', { name: 'Remove rejected' }).click();
    const removed = toast(page, 'Removed 3 rejected from the session');
    await removed.waitFor();
    expect(await removed.textContent()).toContain('Files on disk are untouched.');
    expect(await position(page)).toBe('2 / 45');
    expect(await page.locator('.strip .thumb').first().getAttribute('aria-setsize')).toBe('45');
    expect(await page.getByRole('button', { name: 'Remove rejected' }).isDisabled()).toBe(true);
    await removed.getByRole('button', { name: 'Undo' }).click();
    expect(await page.locator('.strip .thumb').first().getAttribute('aria-setsize')).toBe('48');
    expect(await counts(page)).toEqual([1, 3]);
    await context.close();
  });

  it('sends the keepers to a gallery with progress on the Send button', async () => {
    const { page, context, errors } = await open();
    await openFolder(page);
    for (const key of ['2', '1', '2']) await page.keyboard.press(key);
    await page.getByRole('button', { name: 'Send 2 keepers' }).click();
    const dialog = page.getByRole('dialog', { name: 'Send keepers' });
    // No verdicts from the keys while the dialog is open.
    await page.keyboard.press('2');
    expect(await counts(page)).toEqual([2, 1]);
    await dialog.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await dialog.getByRole('button', { name: /Delvaro - Wedding/ }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: /^Sending \d\/2$/ }).waitFor();
    await toast(page, 'Sent 2 keepers to your gallery').waitFor();
    expect(await page.getByRole('button', { name: 'Send 2 keepers' }).isEnabled()).toBe(true);
    await page.keyboard.press('2');
    expect(await counts(page)).toEqual([3, 1]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('restores the verdicts after a reload with the “Restored” toast', async () => {
    const { page, context } = await open();
    await openFolder(page);
    for (const key of ['2', '1', '2']) await page.keyboard.press(key);
    await page.getByRole('img', { name: 'Saved' }).waitFor();
    await page.reload();
    // The sample folder is in the recent list now, with how far its cull got.
    const recent = page.getByRole('region', { name: 'Recent folders' });
    expect(await recent.locator('.recent-figures').textContent()).toBe('48 photos, 6% reviewed, 2 kept');
    await recent.getByRole('button', { name: /^Delvaro/ }).click();
    await toast(page, 'Restored 3 verdicts from your last session').waitFor();
    expect(await counts(page)).toEqual([2, 1]);
    expect(await focused(page)).toBe('DSC04203.ARW');
    await context.close();
  });

  it.each([
    ['light', 1240, 820],
    ['dark', 1240, 820],
    ['light', 1000, 600],
    ['dark', 1000, 600],
  ] as const)('lays out the workspace in %s at %i × %i', async (theme, width, height) => {
    const { page, context, errors } = await open({ storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme }, width });
    await page.setViewportSize({ width, height });
    await screenshot(page, `workspace-empty-${theme}-${width}x${height}`);
    await cullThreeAndSuggest(page);
    // Nothing of the main column may spill out of the window.
    const overflow = await page.evaluate(() => {
      const app = document.querySelector('.cull-layout .app')!;
      return [app.scrollWidth > app.clientWidth, document.documentElement.scrollWidth > window.innerWidth];
    });
    expect(overflow).toEqual([false, false]);
    await page.mouse.move(0, 0);
    await screenshot(page, `workspace-${theme}-${width}x${height}`);
    expect(errors).toEqual([]);
    await context.close();
  });
});
