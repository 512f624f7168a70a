import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { deferred } from '../src/test/fakeAccountShell';
import type { Answer, FakeShell } from './fakeShell';
import { browserHarness, screenshot } from './harness';
import { counts, focused, toast, toastTitles } from './workspace';

// The cull workspace inside the desktop shell: the real desktop source against a scripted bridge, so the dialog,
// the native commands and the shell's events take the road they take in the app.

const { open } = browserHarness();

const samples = ['veil', 'aisle', 'rings', 'hands', 'candles', 'confetti'];

/** What cull_open_folder answers for a folder of `n` photos. */
function photoDtos(n: number, names: (i: number) => string = (i) => `IMG_${String(i + 1).padStart(4, '0')}.CR3`) {
  return Array.from({ length: n }, (_, i) => ({
    id: String(i),
    name: names(i),
    thumbUrl: `/samples/${samples[i % samples.length]}.jpg`,
    displayUrl: `/samples/${samples[i % samples.length]}.jpg`,
    aspect: samples[i % samples.length] === 'veil' || samples[i % samples.length] === 'candles' ? 0.67 : 1.5,
    flag: null,
    group: null,
    quality: 0,
    camera: i === 0 ? null : 'Vero X-9',
    error: null,
  }));
}

const base: Record<string, Answer> = {
  'window.show': { value: null },
  'window.set_focus': { value: null },
  'dialog.open': { value: '/shoots/Delvaro' },
  cull_open_folder: () => photoDtos(6),
  cull_focus: { value: null },
};

/** Waits until the workspace listens to the shell's drag-and-drop events, which it subscribes to after start. */
async function listeningForDrops(shell: FakeShell) {
  for (let tries = 0; (await shell.listenerCount('drag-drop')) === 0; tries += 1) {
    if (tries > 100) throw new Error('the page never listened for drops');
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openThroughDialog(page: Page) {
  await page.getByRole('button', { name: 'Choose a folder' }).click();
  await page.locator('.viewer .stage').waitFor();
}

describe('cull workspace in the desktop shell', () => {
  it('opens a folder through the dialog and aims the prefetcher at each photo’s session index', async () => {
    const { page, context, shell, errors } = await open({ shell: { ...base, cull_open_folder: async () => (await new Promise((r) => setTimeout(r, 400)), photoDtos(6)) } });
    await page.getByRole('button', { name: 'Choose a folder' }).click();
    await page.getByRole('status').filter({ hasText: 'Reading Delvaro…' }).waitFor();
    expect(shell!.argsOf('dialog.open')).toEqual([{ directory: true, multiple: false, title: 'Choose a shoot folder' }]);
    await page.locator('.viewer .stage').waitFor();
    expect(shell!.argsOf('cull_open_folder')).toEqual([{ path: '/shoots/Delvaro' }]);
    expect(await toastTitles(page)).toEqual(['Opened Delvaro']);
    // A camera the file does not name shows nothing.
    expect(await page.locator('.sb-camera').count()).toBe(0);
    await shell!.waitForCall('cull_focus');
    expect(shell!.argsOf('cull_focus')).toEqual([{ index: 0 }]);

    await page.keyboard.press('x');
    await page.keyboard.press('2');
    expect(await page.locator('.sb-camera').textContent()).toBe('Vero X-9');
    await page.getByRole('button', { name: 'Remove rejected' }).click();
    // The photo of session index 2 now sits at list position 1; the prefetcher still hears its session index.
    expect(await focused(page)).toBe('IMG_0003.CR3');
    await page.keyboard.press('ArrowLeft');
    expect(await focused(page)).toBe('IMG_0002.CR3');
    await shell!.waitForCall('cull_focus', 5);
    expect(shell!.argsOf('cull_focus')).toEqual([{ index: 0 }, { index: 1 }, { index: 2 }, { index: 2 }, { index: 1 }]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('follows the "cull-progress" events of the native pass while it runs', async () => {
    const { page, context, shell } = await open({ shell: base });
    await openThroughDialog(page);
    const finish = deferred<void>();
    shell!.answer('cull_run', async () => {
      await shell!.emit('cull-progress', [0, 6]);
      await shell!.emit('cull-progress', [3, 6]);
      await finish.promise;
      await shell!.emit('cull-progress', [2, 6]);
      await shell!.emit('cull-progress', [6, 6]);
      return photoDtos(6).map((p, i) => ({ id: p.id, flag: i === 4 ? 'eyes_closed' : null, group: i < 2 ? 1 : null, quality: 100 + i }));
    });
    await page.getByRole('button', { name: 'Suggest throwaways' }).click();
    const bar = page.getByRole('progressbar', { name: 'Analysing' });
    await page.waitForFunction(() => document.querySelector('.cull-progress')?.getAttribute('aria-valuenow') === '50');
    expect(await page.getByRole('button', { name: 'Analysing 3/6' }).isDisabled()).toBe(true);
    await screenshot(page, 'workspace-pass-running');
    finish.resolve();
    await toast(page, 'Flagged 1 of 6 as a likely throwaway').waitFor();
    expect(await bar.count()).toBe(0);
    expect(await page.locator('.badge.group').textContent()).toBe('Burst 2');
    expect(await shell!.listenerCount('cull-progress')).toBe(0);
    await context.close();
  });

  it.each([
    ['fails', { error: 'decode: out of memory' }, ['Opened Delvaro', 'Suggestions failed'], 'Suggest throwaways'],
    ['finds nothing', { value: [] }, ['Opened Delvaro', 'Nothing looks like an obvious throwaway'], 'Re-run suggestions'],
  ] as const)('ends a pass that %s ready to run again', async (_name, answer, titles, label) => {
    const { page, context, shell } = await open({ shell: { ...base, cull_run: answer } });
    await openThroughDialog(page);
    await page.getByRole('button', { name: 'Suggest throwaways' }).click();
    await toast(page, titles[1]).waitFor();
    expect(await page.getByRole('button', { name: label }).isEnabled()).toBe(true);
    expect(await toastTitles(page)).toEqual(titles);
    if ('error' in answer) expect(await toast(page, 'Suggestions failed').locator('.toast-desc').textContent()).toBe('decode: out of memory');
    expect(shell!.argsOf('cull_run')).toHaveLength(1);
    await context.close();
  });

  it('says nothing of a pass the shell answers "folder changed" after another folder was dropped', async () => {
    const { page, context, shell } = await open({ shell: base });
    await openThroughDialog(page);
    shell!.answer('cull_run', async () => {
      await shell!.waitForCall('cull_open_folder', 2);
      throw 'folder changed';
    });
    await page.getByRole('button', { name: 'Suggest throwaways' }).click();
    await shell!.waitForCall('cull_run');
    await listeningForDrops(shell!);
    await shell!.emit('drag-drop', { paths: ['/shoots/Imbrel'] });
    await toast(page, 'Opened Imbrel').waitFor();
    expect(await page.getByRole('button', { name: 'Suggest throwaways' }).isEnabled()).toBe(true);
    expect(await toastTitles(page)).toEqual(['Opened Delvaro', 'Opened Imbrel']);
    await context.close();
  });

  it('opens what is dropped: a file’s folder, or a folder itself, with the overlay while dragging', async () => {
    const { page, context, shell } = await open({ shell: base });
    await listeningForDrops(shell!);
    await shell!.emit('drag-enter', { paths: ['/shoots/Delvaro/IMG_0001.CR3'] });
    await page.locator('.empty.is-dragging').waitFor();
    await shell!.emit('drag-drop', { paths: ['/shoots/Delvaro/IMG_0001.CR3', '/shoots/Other/IMG_9.CR3'] });
    await page.locator('.viewer .stage').waitFor();
    expect(shell!.argsOf('cull_open_folder')).toEqual([{ path: '/shoots/Delvaro' }]);

    await shell!.emit('drag-enter', { paths: ['/shoots/Imbrel'] });
    await shell!.emit('drag-over', {});
    const overlay = page.locator('.drop-overlay');
    await overlay.waitFor();
    expect(await overlay.textContent()).toBe('Drop to open this folder');
    await screenshot(page, 'workspace-drop-overlay');
    await shell!.emit('drag-leave', {});
    await overlay.waitFor({ state: 'detached' });
    await shell!.emit('drag-drop', { paths: ['/shoots/Imbrel'] });
    await toast(page, 'Opened Imbrel').waitFor();
    expect(shell!.argsOf('cull_open_folder')).toEqual([{ path: '/shoots/Delvaro' }, { path: '/shoots/Imbrel' }]);
    expect(await page.locator('.pane-row.is-active .pane-name').textContent()).toBe('Imbrel');
    await context.close();
  });

  it('shows folder and file names with markup as text', async () => {
    const markup = '<img src=x onerror=alert(1)>';
    const { page, context, shell, errors } = await open({
      shell: { ...base, 'dialog.open': { value: `/shoots/${markup}` }, cull_open_folder: () => photoDtos(2, (i) => (i === 0 ? `${markup}.jpg` : 'b.jpg')) },
    });
    const alerts: string[] = [];
    page.on('dialog', (d) => {
      alerts.push(d.message());
      void d.dismiss();
    });
    await openThroughDialog(page);
    await toast(page, `Opened ${markup}`).waitFor();
    expect(await page.locator('.pane-row.is-active .pane-name').textContent()).toBe(markup);
    expect(await focused(page)).toBe(`${markup}.jpg`);
    expect(await page.locator('img[src="x"]').count()).toBe(0);
    expect(alerts).toEqual([]);
    expect(shell!.argsOf('cull_open_folder')).toEqual([{ path: `/shoots/${markup}` }]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps the open folder when another fails to open', async () => {
    const { page, context, shell } = await open({ shell: base });
    await openThroughDialog(page);
    await page.keyboard.press('2');
    shell!.answer('dialog.open', { value: '/shoots/Empty' }).answer('cull_open_folder', { error: 'no photos (RAW or JPEG) in that folder' });
    await page.getByRole('button', { name: 'Add a folder' }).click();
    const failed = toast(page, 'Couldn’t open that folder');
    await failed.waitFor();
    expect(await failed.locator('.toast-desc').textContent()).toBe('no photos (RAW or JPEG) in that folder');
    expect(await counts(page)).toEqual([1, 0]);
    expect(await focused(page)).toBe('IMG_0002.CR3');
    expect(await page.locator('.pane-row.is-active .pane-name').textContent()).toBe('Delvaro');
    await context.close();
  });
});
