import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App, onboardedKey } from './App';

const modeHosts = () => [...document.querySelectorAll('.mode-host')];
const settingsShown = () => screen.queryByRole('dialog', { name: 'Settings' }) !== null;
const pressComma = (init: KeyboardEventInit) => act(() => void fireEvent.keyDown(window, { key: ',', ...init }));
const tourShown = () => screen.queryByRole('dialog', { name: 'Welcome' }) !== null;
// Next on each of the four steps; on the last it finishes.
const finishTour = () => {
  for (let step = 0; step < 4; step++) act(() => void fireEvent.keyDown(window, { key: 'Enter' }));
};

describe('App', () => {
  it.each([
    ['absent', null],
    ['not "1"', 'true'],
  ])('shows only the tour when onboarded is %s, and the shell once it is done', (_name, stored) => {
    if (stored !== null) localStorage.setItem(onboardedKey, stored);
    render(<App source={{}} />);
    expect(modeHosts()).toHaveLength(0);
    pressComma({ ctrlKey: true });
    expect(settingsShown()).toBe(false);
    finishTour();
    expect(localStorage.getItem(onboardedKey)).toBe('1');
    expect(modeHosts()).toHaveLength(2);
    expect(tourShown()).toBe(false);
  });

  it.each([{ metaKey: true }, { ctrlKey: true }])('toggles settings with %o and ","', (mods) => {
    localStorage.setItem(onboardedKey, '1');
    render(<App source={{}} />);
    pressComma(mods);
    expect(settingsShown()).toBe(true);
    pressComma(mods);
    expect(settingsShown()).toBe(false);
    pressComma({});
    expect(settingsShown()).toBe(false);
  });

  it('keeps both modes mounted and shows only the current one', () => {
    localStorage.setItem(onboardedKey, '1');
    render(<App source={{}} />);
    const [cull, upload] = modeHosts();
    expect(cull.className).toBe('mode-host');
    expect(upload.className).toBe('mode-host is-hidden');
    fireEvent.click(screen.getAllByRole('tab', { name: 'Auto-upload' })[0]);
    expect(modeHosts()).toEqual([cull, upload]);
    expect(cull.className).toBe('mode-host is-hidden');
    expect(upload.className).toBe('mode-host');
  });

  it('replays the tour over an inert shell and brings it back live', () => {
    localStorage.setItem(onboardedKey, '1');
    render(<App source={{}} />);
    const hosts = modeHosts();
    pressComma({ ctrlKey: true });
    fireEvent.click(screen.getByRole('button', { name: 'About' }));
    fireEvent.click(screen.getByRole('button', { name: 'Show again' }));
    expect(settingsShown()).toBe(false);
    expect(tourShown()).toBe(true);
    expect(hosts.every((h) => h.hasAttribute('inert'))).toBe(true);
    pressComma({ ctrlKey: true });
    expect(settingsShown()).toBe(false);
    finishTour();
    expect(tourShown()).toBe(false);
    expect(modeHosts()).toEqual(hosts);
    expect(hosts.some((h) => h.hasAttribute('inert'))).toBe(false);
  });

  it('marks the toolbar for neither the Mac nor the Windows shell in a browser', () => {
    localStorage.setItem(onboardedKey, '1');
    render(<App source={{}} />);
    const hosts = modeHosts();
    expect(hosts).toHaveLength(2);
    for (const host of hosts) {
      const toolbar = host.querySelector('header.toolbar');
      expect(toolbar?.className, 'each mode shows a toolbar').toBe('toolbar');
      expect(toolbar?.getAttribute('data-compact')).toBe('0');
      expect(toolbar?.hasAttribute('data-drag-region')).toBe(true);
    }
  });
});
