import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { browserHarness, screenshot } from './harness';
import { clippedElements, controlFaults, controls } from './layout';
import { cullThreeAndSuggest, openFolder, suggest, toast, toastTitles } from './workspace';

// The main views that the workspace, settings and tour tests do not already picture, in both themes at the
// window's default and smallest sizes, saved as artifacts; at each, no control runs into another or out of view.

const { open } = browserHarness();

const sizes = [
  ['light', 1240, 820],
  ['dark', 1240, 820],
  ['light', 1000, 600],
  ['dark', 1000, 600],
] as const;

// As many as the empty screen lists, with names longer than a row.
const recentFolders = [
  { path: '/home/ana/Shoots/2024-06-14 Imbrel and Okafor wedding, ceremony and portraits', name: '2024-06-14 Imbrel and Okafor wedding, ceremony and portraits', count: 1432 },
  { path: '/home/ana/Shoots/Maternity', name: 'Maternity', count: 212 },
  { path: '/media/ana/EOS_DIGITAL/DCIM/100CANON', name: '100CANON', count: 9 },
  { path: '/home/ana/Shoots/Baby shower', name: 'Baby shower', count: 388 },
  { path: '/home/ana/Shoots/Headshots', name: 'Headshots', count: 40 },
];

/** Waits for entrances to end (spinners and shimmers run on) and moves the pointer out of the way. */
async function still(page: Page): Promise<void> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
  await page.mouse.move(0, 0);
}

/** Clears the notices that would cover the view, then waits for it to hold still. */
async function settled(page: Page): Promise<void> {
  const close = page.locator('.toast:not(.is-leaving) .toast-close');
  while ((await close.count()) > 0) await close.first().click();
  await page.locator('.toast').first().waitFor({ state: 'detached' });
  await still(page);
}

/** Waits until every frame of the compare view has loaded. */
async function framesLoaded(page: Page): Promise<void> {
  await page.getByRole('listbox', { name: 'Frames in this burst' }).waitFor();
  await page.waitForFunction(() => [...document.querySelectorAll('.compare img')].every((img) => (img as HTMLImageElement).complete));
}

/** Switches by the mode tabs, or by the swap button that stands in for them once the toolbar is tight. */
async function switchMode(page: Page, to: 'cull' | 'upload'): Promise<void> {
  const toolbar = page.locator('.mode-host:not(.is-hidden) .toolbar');
  const tab = toolbar.getByRole('tab', { name: to === 'cull' ? /^Cull/ : 'Auto-upload' });
  await tab.or(toolbar.getByRole('button', { name: to === 'cull' ? 'Back to Cull & send' : 'Switch to Auto-upload' })).click();
  await page.locator(to === 'cull' ? '.mode-host:not(.is-hidden) .cull-layout, .mode-host:not(.is-hidden) .app' : '.mode-host:not(.is-hidden) .upload-mode').first().waitFor();
}

async function check(page: Page, root: string, name: string): Promise<void> {
  await settled(page);
  expect(await controlFaults(page, root), name).toEqual([]);
}

async function shoot(page: Page, root: string, name: string): Promise<void> {
  await check(page, root, name);
  await screenshot(page, name);
}

describe('main views', () => {
  it.each(sizes)('the workspace, compare and the send dialog in %s at %i × %i', async (theme, width, height) => {
    const size = `${theme}-${width}x${height}`;
    const { page, context, errors } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme, 'quorvane.bins': JSON.stringify(recentFolders) },
      width,
      height,
    });
    // The workspace tests picture the empty and the working screens without recent folders.
    await shoot(page, '.mode-host:not(.is-hidden)', `empty-recent-${size}`);
    // The drop zone and the four recent folders fit without scrolling, even in the smallest window.
    expect(await clippedElements(page, '.empty'), size).toEqual([]);
    await cullThreeAndSuggest(page);
    // The viewer right after the pass, at the first frame: a portrait, whose badges follow its top left edge into
    // the toasts' corner in a small window. The toasts give way to them.
    await still(page);
    expect(await toastTitles(page), size).toContainEqual(expect.stringMatching(/^Flagged/));
    await screenshot(page, `viewer-after-pass-${size}`);
    expect(await controlFaults(page, '.cull-layout, .toaster', `${controls}, .toast`), `viewer-after-pass-${size}`).toEqual([]);
    // Compare right after the pass, with its toast (and the folder's) still up: no toast may lie over a control of
    // compare. The frames themselves are the exception: pictures as large as the view, whose corner a toast may
    // overlap as it does the viewer's photo.
    await page.keyboard.press('c');
    await framesLoaded(page);
    await still(page);
    expect(await toastTitles(page), size).toContainEqual(expect.stringMatching(/^Flagged/));
    await screenshot(page, `compare-after-pass-${size}`);
    expect(await controlFaults(page, '.cull-layout, .toaster', `:is(${controls}):not(.compare-cell), .toast`), `compare-after-pass-${size}`).toEqual([]);
    await page.keyboard.press('Escape');
    await check(page, '.cull-layout', `culling-${size}`);
    await page.keyboard.press('z');
    await page.locator('.wayfinder').waitFor();
    await shoot(page, '.cull-layout', `peek-${size}`);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Thumbnail view' }).click();
    await page.keyboard.press('?');
    await shoot(page, '.modal', `shortcut-sheet-${size}`);
    await page.keyboard.press('Escape');
    await shoot(page, '.cull-layout', `pane-thumbnails-${size}`);

    await page.keyboard.press('c');
    await framesLoaded(page);
    await shoot(page, '.cull-layout', `compare-${size}`);
    await page.keyboard.press('Escape');

    await switchMode(page, 'upload');
    await shoot(page, '.mode-host:not(.is-hidden)', `auto-upload-signed-out-${size}`);
    await switchMode(page, 'cull');

    await page.getByRole('button', { name: /^Send/ }).first().click();
    const dialog = page.getByRole('dialog');
    await shoot(page, '.modal', `send-signed-out-${size}`);
    await dialog.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await dialog.getByRole('button', { name: /Delvaro - Wedding/ }).waitFor();
    await shoot(page, '.modal', `send-galleries-${size}`);
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each(sizes)('auto-upload watching with a log in %s at %i × %i', async (theme, width, height) => {
    const folder = '/home/ana/Pictures/Card';
    const { page, context, errors, shell } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme, 'quorvane.folder': folder },
      width,
      height,
      shell: {
        'window.show': { value: null },
        'window.set_focus': { value: null },
        'credentials.read': { value: 'qv_dev_7c41a9' },
        device_status: { value: { label: 'Studio laptop', gallery: 'Delvaro - Wedding' } },
        list_galleries: { value: [{ id: 'g1', name: 'Delvaro - Wedding' }, { id: 'g2', name: 'Imbrel - Maternity' }] },
        start_uploader: { value: null },
      },
    });
    await switchMode(page, 'upload');
    const view = page.locator('.mode-host:not(.is-hidden)');
    await view.getByRole('button', { name: 'Start watching' }).click();
    await view.getByText('Waiting for photos…').waitFor();
    const rows = [
      ['DSC04301.JPG', 'done'],
      ['DSC04302.JPG', 'done'],
      ['DSC04303 with a name long enough to need cutting short in the log.JPG', 'error', 'HTTP 413 Payload Too Large'],
      ['DSC04304.JPG', 'start'],
    ];
    for (const [name, status, message = ''] of rows) await shell!.emit('upload', { id: `${folder}/${name}`, name, status, message });
    await view.locator('.log .upload-row').nth(3).waitFor();
    await shoot(page, '.mode-host:not(.is-hidden)', `auto-upload-${theme}-${width}x${height}`);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('loading screen', () => {
  it.each(sizes)('in %s at %i × %i', async (theme, width, height) => {
    const { page, context } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme },
      width,
      height,
      shell: {
        'window.show': { value: null },
        'window.set_focus': { value: null },
        // A name with no place to break.
        'dialog.open': { value: '/home/ana/Shoots/2024_06_14_Imbrel_and_Okafor_wedding_ceremony_portraits_reception_second_shooter_cards_A_and_B_backup_copy_from_the_laptop' },
        cull_open_folder: { never: true },
      },
    });
    await page.getByRole('button', { name: 'Choose a folder' }).click();
    await page.locator('.load-screen').waitFor();
    await shoot(page, '.mode-host:not(.is-hidden)', `loading-${theme}-${width}x${height}`);
    expect(await clippedElements(page, '.load-screen', 'x')).toEqual([]);
    await context.close();
  });
});

describe('a long burst in compare', () => {
  it('keeps every row of frames within reach in the smallest window', async () => {
    const samples = ['elopement', 'veil', 'rings', 'hands', 'aisle', 'candles', 'confetti', 'balloons'];
    const photos = samples.map((name, i) => ({
      id: String(i),
      name: `IMG_${1000 + i}.JPG`,
      thumbUrl: `/samples/${name}.jpg`,
      displayUrl: `/samples/${name}.jpg`,
      aspect: 1.5,
      flag: null,
      group: null,
      quality: 0,
      camera: '',
      error: null,
    }));
    const { page, context } = await open({
      width: 1000,
      height: 600,
      shell: {
        'window.show': { value: null },
        'window.set_focus': { value: null },
        'dialog.open': { value: '/home/ana/Shoots/Burst' },
        cull_open_folder: { value: photos },
        cull_focus: { value: null },
        cull_run: { value: photos.map((p, i) => ({ id: p.id, flag: null, group: 1, quality: 100 + i })) },
      },
    });
    await openFolder(page);
    await suggest(page);
    await toast(page, /^Flagged|^Nothing/).waitFor();
    await page.keyboard.press('c');
    const grid = page.getByRole('listbox', { name: 'Frames in this burst' });
    await grid.waitFor();
    await settled(page);
    // Scrolled to its top, the grid shows its first row from its top edge: nothing sits above where scrolling can reach.
    const [gridTop, firstTop, scrolls] = await grid.evaluate((el) => {
      el.scrollTop = 0;
      return [el.getBoundingClientRect().top, el.firstElementChild!.getBoundingClientRect().top, el.scrollHeight > el.clientHeight];
    });
    expect(scrolls).toBe(true);
    expect(firstTop).toBeGreaterThanOrEqual(gridTop);
    expect(await controlFaults(page, '.cull-layout')).toEqual([]);
    await screenshot(page, 'compare-long-burst-1000x600');
    await context.close();
  });
});

describe('a crowded toolbar', () => {
  // A large shoot in the desktop app on a Mac (window buttons to the left of the toolbar), mid-pass, with the pane
  // open: the toolbar compacts until everything fits.
  it.each([
    [1240, 820],
    [1000, 600],
  ])('fits every control at %i × %i', async (width, height) => {
    const photos = Array.from({ length: 1200 }, (_, i) => ({
      id: String(i),
      name: `DSC${String(10000 + i)}.ARW`,
      thumbUrl: '/samples/veil.jpg',
      displayUrl: '/samples/veil.jpg',
      aspect: 1.5,
      flag: null,
      group: null,
      quality: 0,
      camera: 'Vero X-9',
      error: null,
    }));
    const { page, context, shell } = await open({
      width,
      height,
      shell: {
        'window.show': { value: null },
        'window.set_focus': { value: null },
        'dialog.open': { value: '/Volumes/Card/DCIM/2024-06-14 Imbrel and Okafor wedding' },
        cull_open_folder: { value: photos },
        cull_focus: { value: null },
        cull_run: { never: true },
      },
    });
    await context.addInitScript(() => Object.defineProperty(navigator, 'platform', { get: () => 'MacIntel' }));
    await page.reload();
    await page.locator('.toolbar.is-mac').first().waitFor();
    await openFolder(page);
    for (let i = 0; i < 12; i++) await page.keyboard.press(i % 3 ? '2' : '1');
    await suggest(page);
    await shell!.emit('cull-progress', [613, 1200]);
    await page.getByRole('progressbar', { name: 'Analysing' }).waitFor();
    await settled(page);
    expect(await controlFaults(page, '.mode-host:not(.is-hidden) .toolbar')).toEqual([]);
    expect(await controlFaults(page, '.cull-layout')).toEqual([]);
    await screenshot(page, `toolbar-mac-pass-${width}x${height}`);
    await context.close();
  });
});

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface FolderRow {
  name: string;
  open: boolean;
  /** The folder's whole block in the list: its row and what goes with it. */
  block: Box;
  row: Box;
  count: Box;
  remove: Box | null;
}

/** The pane's folder rows as laid out, in list order. */
function folderRows(page: Page): Promise<FolderRow[]> {
  return page.locator('.pane-folders .pane-bin').evaluateAll((bins) =>
    bins.map((bin) => {
      const box = (el: Element | null) => {
        if (!el) return null;
        const { left, top, right, bottom } = el.getBoundingClientRect();
        return { left, top, right, bottom };
      };
      return {
        name: bin.querySelector('.pane-name')!.textContent ?? '',
        open: bin.querySelector('.pane-row.is-active') !== null,
        block: box(bin)!,
        row: box(bin.querySelector('.pane-row'))!,
        count: box(bin.querySelector('.pane-count'))!,
        remove: box(bin.querySelector('.pane-remove')),
      };
    }),
  );
}

/**
 * Points along the right end of each folder row, one per pixel of its height, whose topmost element belongs to
 * another folder: a remove button must take clicks on its own row only.
 */
function strayHits(page: Page): Promise<string[]> {
  return page.locator('.pane-folders .pane-bin').evaluateAll((bins) =>
    bins.flatMap((bin) => {
      const row = bin.querySelector('.pane-row')!.getBoundingClientRect();
      const name = bin.querySelector('.pane-name')!.textContent;
      const stray: string[] = [];
      for (let y = Math.ceil(row.top); y < row.bottom; y++) {
        const owner = document.elementFromPoint(row.right - 12, y)?.closest('.pane-bin');
        if (owner !== bin) stray.push(`${name} at ${y - row.top} px: ${owner?.querySelector('.pane-name')?.textContent ?? 'no folder'}`);
      }
      return stray;
    }),
  );
}

describe('library pane', () => {
  it.each(['light', 'dark'] as const)('lays each folder out on one row, its remove button at the row’s right end (%s)', async (theme) => {
    const { page, context, errors } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.theme': theme, 'quorvane.bins': JSON.stringify(recentFolders) },
    });
    await openFolder(page);
    await settled(page);
    const rows = await folderRows(page);
    expect(rows.map((r) => [r.name, r.open])).toEqual([['Delvaro', true], ...recentFolders.map((f) => [f.name, false])]);
    const rowHeight = rows[0].row.bottom - rows[0].row.top;
    expect(rowHeight).toBe(28);
    for (const { name, open, block, row, count, remove } of rows) {
      if (open) {
        expect(remove, name).toBeNull();
        continue;
      }
      // No blank line under the row: the folder's block is the row alone.
      expect([block.top, block.bottom], name).toEqual([row.top, row.bottom]);
      // Inside the row, at its right end, over the count that it hides.
      expect(remove, name).not.toBeNull();
      const button = remove!;
      expect(button.left, name).toBeGreaterThanOrEqual(row.left);
      expect(button.top, name).toBeGreaterThanOrEqual(row.top);
      expect(button.bottom, name).toBeLessThanOrEqual(row.bottom);
      expect(row.right - button.right, name).toBeGreaterThanOrEqual(0);
      expect(row.right - button.right, name).toBeLessThanOrEqual(4);
      expect(Math.min(button.right, count.right) - Math.max(button.left, count.left), name).toBeGreaterThan(0);
    }
    // One row after another, the section's 1 px apart.
    for (let i = 1; i < rows.length; i++) expect(rows[i].block.top - rows[i - 1].block.bottom, rows[i].name).toBeLessThanOrEqual(1);
    expect(await strayHits(page)).toEqual([]);

    // Hovered, a row shows its remove button in place of its count, and nothing moves.
    const hovered = page.locator('.pane-bin').filter({ hasText: 'Maternity' });
    await hovered.locator('.pane-row').hover();
    const remove = hovered.getByRole('button', { name: 'Remove Maternity from the list' });
    await page.waitForFunction((el) => getComputedStyle(el!).opacity === '1', await remove.elementHandle());
    expect(await hovered.locator('.pane-count').evaluate((el) => getComputedStyle(el).visibility)).toBe('hidden');
    expect(await folderRows(page)).toEqual(rows);
    await screenshot(page, `pane-folders-hovered-${theme}`);

    await remove.click();
    expect((await folderRows(page)).map((r) => r.name)).toEqual(['Delvaro', ...recentFolders.map((f) => f.name).filter((n) => n !== 'Maternity')]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('tooltips', () => {
  it('shows the tooltip of a disabled button through its tooltip host', async () => {
    const { page, context } = await open();
    await openFolder(page);
    const send = page.getByRole('button', { name: /^Send/ }).first();
    expect(await send.isDisabled()).toBe(true);
    const box = (await send.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.getByRole('tooltip').filter({ hasText: 'Mark some keepers first' }).waitFor();
    await context.close();
  });
});

describe('window widths and strip sizes', () => {
  it('compacts the status bar at 1180 and 900 px, the shortcut sheet at 760 px, and sizes thumbnails by the strip height', async () => {
    const { page, context } = await open();
    await openFolder(page);
    await page.keyboard.press('2');
    // The pass groups the bursts, whose thumbnails sit lower.
    await page.getByRole('button', { name: 'Suggest throwaways' }).click();
    await toast(page, /^Flagged/).waitFor();
    const shows = (selector: string) => page.locator(selector).evaluate((el) => el.checkVisibility());
    // Window width → camera name, progress bar, progress text.
    const widths: Array<[number, boolean[]]> = [
      [1240, [true, true, true]],
      [1181, [true, true, true]],
      [1180, [false, false, true]],
      [901, [false, false, true]],
      [900, [false, false, false]],
    ];
    for (const [width, expected] of widths) {
      await page.setViewportSize({ width, height: 700 });
      expect([await shows('.sb-camera'), await shows('.sb-bar'), await shows('.sb-percent')], `${width} px`).toEqual(expected);
    }

    // The shortcut sheet's groups: three columns, one in a window at most 760 px wide.
    await page.keyboard.press('?');
    const columns = () => page.locator('.hotkeys-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
    for (const [width, expected] of [[761, 3], [760, 1]]) {
      await page.setViewportSize({ width, height: 700 });
      expect(await columns(), `${width} px`).toBe(expected);
    }
    await page.keyboard.press('Escape');

    await page.setViewportSize({ width: 1240, height: 820 });
    const strips: Array<[string | null, number]> = [
      ['s', 92],
      [null, 118],
      ['l', 152],
    ];
    for (const [strip, height] of strips) {
      await page.evaluate((strip) => {
        if (strip) document.documentElement.dataset.strip = strip;
        else delete document.documentElement.dataset.strip;
      }, strip);
      const sizes = await page.evaluate(() => [
        document.querySelector('.strip-wrap')!.getBoundingClientRect().height,
        document.querySelector('.strip-track > .thumb')!.getBoundingClientRect().height,
        document.querySelector('.burst .thumb')?.getBoundingClientRect().height ?? null,
      ]);
      expect(sizes, `strip ${strip ?? 'medium'}`).toEqual([height, height - 30, height - 38]);
    }
    await context.close();
  });
});

/**
 * Animations and transitions on show that take any time: with reduced motion, each must last no more than a
 * hundredth of a millisecond, once, and start at once.
 */
async function moving(page: Page): Promise<string[]> {
  await page.waitForTimeout(50);
  return page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => {
        const timing = a.effect?.getComputedTiming();
        const target = (a.effect as KeyframeEffect | null)?.target;
        if (!timing || (target && !target.checkVisibility())) return false;
        return a.playState === 'running' && (Number(timing.endTime) > 0.01 || (timing.delay ?? 0) > 0);
      })
      .map((a) => {
        const el = (a.effect as KeyframeEffect | null)?.target;
        const what = a instanceof CSSAnimation ? a.animationName : a instanceof CSSTransition ? a.transitionProperty : 'script';
        return `${what} on ${el ? `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}` : '?'}`;
      }),
  );
}

describe('reduced motion', () => {
  it('puts every view in its end state at once, spinners and pulses included, while states still change', async () => {
    const { page, context, errors, shell } = await open({
      storage: { 'quorvane.onboarded': '1', 'quorvane.folder': '/home/ana/Pictures/Card' },
      shell: {
        'window.show': { value: null },
        'window.set_focus': { value: null },
        'credentials.read': { value: 'qv_dev_7c41a9' },
        device_status: { value: { label: 'Studio laptop', gallery: 'Delvaro - Wedding' } },
        list_galleries: { value: [{ id: 'g1', name: 'Delvaro - Wedding' }] },
        'dialog.open': { value: '/home/ana/Pictures/Shoot' },
        cull_open_folder: { value: [0, 1, 2].map((i) => ({ id: String(i), name: `IMG_000${i}.JPG`, thumbUrl: '/samples/elopement.jpg', displayUrl: '/samples/elopement.jpg', aspect: 1.5, flag: null, group: null, quality: 0, camera: '', error: null })) },
        cull_focus: { value: null },
        cull_run: { never: true },
        start_uploader: { value: null },
      },
    });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.getByRole('button', { name: 'Choose a folder' }).waitFor();
    expect(await moving(page), 'empty').toEqual([]);
    await page.getByRole('button', { name: 'Choose a folder' }).click();
    await page.locator('.viewer .stage').waitFor();
    expect(await moving(page), 'working').toEqual([]);
    await suggest(page);
    await page.getByRole('progressbar', { name: 'Analysing' }).waitFor();
    expect(await page.locator('.spinner').count()).toBeGreaterThan(0);
    expect(await moving(page), 'pass running').toEqual([]);
    await page.keyboard.press('2');
    expect(await page.locator('.strip .thumb.keep').count()).toBe(1);
    expect(await moving(page), 'after a verdict').toEqual([]);

    await page.getByRole('button', { name: 'Account' }).first().click();
    await page.getByRole('menu', { name: 'Account' }).waitFor();
    expect(await moving(page), 'menu').toEqual([]);
    await page.keyboard.press('Control+,');
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    expect(await moving(page), 'settings').toEqual([]);
    await page.keyboard.press('Escape');

    await switchMode(page, 'upload');
    await page.getByRole('button', { name: 'Start watching' }).click();
    await page.locator('.status-pill.is-live').waitFor();
    await shell!.emit('upload', { id: '/home/ana/Pictures/Card/a.jpg', name: 'a.jpg', status: 'start', message: '' });
    await page.locator('.upload-row.start').waitFor();
    expect(await moving(page), 'auto-upload').toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

// The check itself, on small made-up documents: it must find each kind of fault, and take a list scrolled
// under a footer for what it is.
describe('control layout check', () => {
  const button = (style: string, text = 'Go') => `<button style="position:absolute;${style}">${text}</button>`;
  it.each([
    ['overlapping controls', button('left:10px;top:10px;width:80px') + button('left:60px;top:12px;width:80px'), /overlaps/],
    ['a control cut by its box', `<div style="position:absolute;left:10px;top:10px;width:40px;height:30px;overflow:hidden">${button('left:20px;top:0;width:60px')}</div>`, /is cut by div/],
    ['a control leaving the window', button('right:-30px;top:10px;width:80px'), /leaves the window/],
    ['text too wide for its control', button('left:10px;top:10px;width:40px;padding:0;white-space:nowrap;overflow:hidden', 'Keep the sharpest'), /too narrow/],
    [
      'a list scrolled under its footer',
      `<div style="position:absolute;left:0;top:0;width:200px;height:100px;overflow:auto">${Array.from({ length: 20 }, (_, i) => `<button style="display:block;height:26px">Row ${i}</button>`).join('')}</div>${button('left:0;top:100px;width:200px;height:30px', 'Footer')}`,
      null,
    ],
  ])('%s', async (_name, html, fault) => {
    const { page, context } = await open({ width: 400, height: 300 });
    await page.setContent(`<body style="margin:0"><main>${html}</main></body>`);
    await page.evaluate(() => document.querySelector('main > div')?.scrollTo(0, 37));
    const faults = await controlFaults(page, 'main');
    if (fault) expect(faults).toEqual([expect.stringMatching(fault)]);
    else expect(faults).toEqual([]);
    await context.close();
  });
});
