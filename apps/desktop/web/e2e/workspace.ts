// Helpers for the browser tests of the cull workspace.

import type { Locator, Page } from 'playwright-core';

/** Opens the folder the source's dialog picks (the sample folder in the browser preview) and waits for its first photo. */
export async function openFolder(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Choose a folder' }).click();
  await page.locator('.viewer .stage').waitFor();
}

/** The file name of the focused photo, as the status bar shows it. */
export function focused(page: Page): Promise<string | null> {
  return page.locator('.sb-name').textContent();
}

/** "position / visible" from the status bar. */
export function position(page: Page): Promise<string | null> {
  return page.locator('.sb-center').textContent();
}

/** Kept and rejected, as the open folder's row in the pane counts them. */
export async function counts(page: Page): Promise<[number, number]> {
  const text = await page.locator('.pane-stats').evaluate((el) => [el.querySelector('.keep')!.textContent, el.querySelector('.reject')!.textContent]);
  return [Number(text[0]), Number(text[1])];
}

/** A shown toast, found by its title. */
export function toast(page: Page, title: string | RegExp): Locator {
  return page.locator('.toast:not(.is-leaving)').filter({ has: page.locator('.toast-title', { hasText: title }) });
}

/** The titles of the toasts shown, oldest first. */
export function toastTitles(page: Page): Promise<string[]> {
  return page.locator('.toast:not(.is-leaving) .toast-title').allTextContents();
}

/** Waits until the focused photo's display image has loaded and shows. */
export async function displayShown(page: Page): Promise<void> {
  await page.locator('.viewer img.main.is-current').waitFor();
}

/** Presses the toolbar's suggestion button, whichever of its labels the window's width leaves. */
export async function suggest(page: Page): Promise<void> {
  await page.getByRole('button', { name: /^(Suggest throwaways|Suggest)$/ }).first().click();
}

/** Opens the folder, gives its first three photos a verdict, runs suggestions and comes back to the first photo. */
export async function cullThreeAndSuggest(page: Page): Promise<void> {
  await openFolder(page);
  for (const key of ['2', '2', '1']) await page.keyboard.press(key);
  await suggest(page);
  await toast(page, /^Flagged/).waitFor();
  await page.keyboard.press('Home');
  await displayShown(page);
}
