import { describe, expect, it, vi } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import type { Answer } from './fakeShell';
import { browserHarness, screenshot } from './harness';

// Previews that fail, in the desktop shell: how often the page asks for them again, and the quiet tile that stands
// in for them in the duplicate pop-up and the wayfinder. The previews are served from the sample pictures; a route
// makes the chosen ones fail, as the native side does for a file that is still being copied.

const { open } = browserHarness();

const samples = ['veil', 'aisle', 'rings', 'hands', 'candles'];
const thumb = (i: number) => `/samples/${samples[i]}.jpg?photo=${i}&s=t`;
const display = (i: number) => `/samples/${samples[i]}.jpg?photo=${i}&s=d`;
const name = (i: number) => `IMG_000${i + 1}.jpg`;

function photoDtos(extra: (i: number) => Record<string, unknown> = () => ({})) {
  return samples.map((sample, i) => ({
    id: String(i),
    name: name(i),
    thumbUrl: thumb(i),
    displayUrl: display(i),
    aspect: sample === 'veil' || sample === 'candles' ? 0.67 : 1.5,
    flag: null,
    group: null,
    quality: 0,
    camera: null,
    error: null,
    ...extra(i),
  }));
}

function shell(photos: ReturnType<typeof photoDtos>): Record<string, Answer> {
  return {
    'window.show': { value: null },
    'window.set_focus': { value: null },
    'dialog.open': { value: '/shoots/Delvaro' },
    cull_open_folder: () => photos,
    cull_focus: { value: null },
  };
}

/** Fails the previews in `failing` (path and query), serves the others, and counts every request by address. */
async function servePreviews(context: BrowserContext, failing: Set<string>) {
  const asked: string[] = [];
  await context.route('**/samples/**', (route) => {
    const url = new URL(route.request().url());
    const address = url.pathname + url.search;
    asked.push(address);
    return failing.has(address) ? route.fulfill({ status: 404, body: '' }) : route.continue();
  });
  return (address: string) => asked.filter((a) => a === address).length;
}

async function openFolder(page: Page) {
  await page.getByRole('button', { name: 'Choose a folder' }).click();
  await page.locator('.viewer img.main.is-current').waitFor();
}

/** Lets the page act on what it has drawn and any request it starts reach the route; it can only hide a fault. */
async function settle(page: Page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)))));
}

describe('a preview that failed', () => {
  it('is asked for once on each visit of its photo, never while it stays, and its picture replaces the notice', async () => {
    const failing = new Set([thumb(1), display(1)]);
    const { page, context } = await open({ shell: shell(photoDtos()) });
    const count = await servePreviews(context, failing);
    await openFolder(page);
    const tile = page.locator(`.strip .thumb[aria-label="${name(1)}"]`);
    await tile.locator('.preview-failed').waitFor();
    await page.keyboard.press('ArrowRight');
    await page.locator('.viewer .unreadable').waitFor();
    const first = [count(display(1)), count(thumb(1))];

    // Away and back while the file is still incomplete: one ask for each of its previews, and none while it stays,
    // whatever the viewer draws meanwhile.
    await page.keyboard.press('ArrowRight');
    await page.locator(`.viewer img.main.is-current[alt="${name(2)}"]`).waitFor();
    await page.keyboard.press('ArrowLeft');
    expect(await page.locator('.viewer .unreadable').count()).toBe(1);
    await vi.waitFor(() => expect([count(display(1)), count(thumb(1))]).toEqual([first[0] + 1, first[1] + 1]));
    for (const key of ['z', 'z', '0']) await page.keyboard.press(key);
    await settle(page);
    expect([count(display(1)), count(thumb(1))]).toEqual([first[0] + 1, first[1] + 1]);
    expect(await page.locator('.sb-name').textContent()).toBe(name(1));
    expect(await page.locator('.viewer .unreadable').count()).toBe(1);
    expect(await tile.locator('.preview-failed').count()).toBe(1);

    // The copy completes: the next visit brings the picture, in the viewer and in the strip.
    failing.clear();
    await page.keyboard.press('ArrowRight');
    await page.locator(`.viewer img.main.is-current[alt="${name(2)}"]`).waitFor();
    await page.keyboard.press('ArrowLeft');
    await page.locator(`.viewer img.main.is-current[alt="${name(1)}"]`).waitFor();
    expect(await page.locator('.viewer .unreadable').count()).toBe(0);
    await tile.locator('img').waitFor();
    expect(await tile.locator('img').evaluate((img) => (img as HTMLImageElement).naturalWidth > 0)).toBe(true);
    expect([count(display(1)), count(thumb(1))]).toEqual([first[0] + 2, first[1] + 2]);
    await context.close();
  });

  it.each([
    ['light', 1240, 820],
    ['dark', 1240, 820],
    ['light', 1000, 600],
    ['dark', 1000, 600],
  ] as const)('shows as the quiet tile in the duplicate pop-up and the wayfinder (%s, %i × %i)', async (theme, width, height) => {
    // The first photo is a duplicate of the next two; its own thumbnail and the second one's fail.
    const photos = photoDtos((i) => (i === 0 ? { flag: 'duplicate', group: 1 } : i < 3 ? { group: 1 } : {}));
    const { page, context } = await open({ shell: shell(photos), storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme }, width, height });
    await servePreviews(context, new Set([thumb(0), thumb(1)]));
    await openFolder(page);

    await page.locator('.badge.flag.duplicate').hover();
    await page.locator('.badge-pop').waitFor({ state: 'visible' });
    const frames = page.locator('.pop-thumb');
    await frames.nth(0).locator('.preview-failed').waitFor();
    await frames.nth(1).locator('img').evaluate((img) => (img as HTMLImageElement).decode());
    // The tile fills its frame, which keeps the size of a thumbnail of that photo.
    const boxes = await frames.evaluateAll((all) =>
      all.map((frame) => {
        const box = frame.getBoundingClientRect();
        const inner = frame.firstElementChild!.getBoundingClientRect();
        return [Math.round(box.width), Math.round(box.height), inner.width === box.width && inner.height === box.height];
      }),
    );
    expect(boxes).toEqual([
      [84, 56, true],
      [84, 56, true],
    ]);
    await screenshot(page, `preview-failed-popup-${theme}-${width}x${height}`);

    await page.mouse.move(5, height - 5);
    await page.keyboard.press('z');
    const wayfinder = page.locator('.wayfinder');
    await wayfinder.locator('.preview-failed').waitFor();
    expect(await wayfinder.locator('.wf-view').count()).toBe(1);
    const broken = () => [...document.images].filter((i) => i.complete && i.naturalWidth === 0).length;
    expect(await page.evaluate(broken)).toBe(0);
    await screenshot(page, `preview-failed-wayfinder-${theme}-${width}x${height}`);
    await context.close();
  });
});
