import { act, fireEvent } from '@testing-library/react';
import { tabStops } from '../ui/Modal/tabStops';

/**
 * Tab (or Shift+Tab, as the GTK web view reports it: the key value "Unidentified", the code Tab) as the web view
 * takes it: the page's handlers see the key first, and unless one of them took the step, the focus moves to the
 * next element Tab reaches in the document, inert parts left out.
 */
export function pressTab(shift = false): void {
  const from = document.activeElement ?? document.body;
  const init = shift ? { key: 'Unidentified', code: 'Tab', shiftKey: true } : { key: 'Tab', code: 'Tab' };
  act(() => {
    if (fireEvent.keyDown(from, init)) {
      const stops = tabStops(document.body);
      stops[stops.indexOf(from as HTMLElement) + (shift ? -1 : 1)]?.focus();
    }
    fireEvent.keyUp(document.activeElement ?? document.body, init);
  });
}
