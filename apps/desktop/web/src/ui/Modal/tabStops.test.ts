import { afterEach, describe, expect, it } from 'vitest';
import { tabStep, tabStops } from './tabStops';

// A dialog with one of each kind of element that Tab must take or skip, and a button on the page outside it.
function fixture(): { dialog: HTMLElement; outside: HTMLElement } {
  const outside = document.createElement('button');
  outside.id = 'outside';
  const dialog = document.createElement('div');
  dialog.tabIndex = -1;
  const parts: Array<[string, Record<string, string>]> = [
    ['button', { id: 'first' }],
    ['button', { id: 'disabled', disabled: '' }],
    ['div', { id: 'held-back', tabindex: '-1' }],
    ['input', { id: 'hidden-field', type: 'hidden' }],
    ['input', { id: 'light', type: 'radio', name: 'theme' }],
    ['input', { id: 'dark', type: 'radio', name: 'theme', checked: '' }],
    ['input', { id: 'system', type: 'radio', name: 'theme' }],
    ['a', { id: 'no-link' }],
    ['a', { id: 'link', href: '/' }],
    ['div', { id: 'box', tabindex: '0' }],
    ['input', { id: 'size-s', type: 'radio', name: 'size' }],
    ['input', { id: 'size-l', type: 'radio', name: 'size' }],
    ['textarea', { id: 'notes' }],
  ];
  for (const [tag, attributes] of parts) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
    dialog.append(element);
  }
  const inert = document.createElement('div');
  inert.setAttribute('inert', '');
  inert.append(document.createElement('button'));
  dialog.append(inert);
  document.body.append(outside, dialog);
  return { dialog, outside };
}

const byId = (id: string) => document.getElementById(id)!;
const ids = (elements: readonly (HTMLElement | null)[]) => elements.map((e) => e?.id ?? null);

afterEach(() => document.body.replaceChildren());

describe('tab stops', () => {
  it('takes the enabled controls and the tabbable elements, one per radio group, in document order', () => {
    const { dialog } = fixture();
    expect(ids(tabStops(dialog))).toEqual(['first', 'dark', 'link', 'box', 'size-s', 'notes']);
  });

  // "inner": the step goes from a stop to its neighbour, which the web view takes the same way itself.
  it.each<[string, string | null, 1 | -1, string, boolean]>([
    ['Tab from outside enters at the first', 'outside', 1, 'first', false],
    ['Shift+Tab from outside enters at the last', 'outside', -1, 'notes', false],
    ['Tab from nothing focused enters at the first', null, 1, 'first', false],
    ['Tab from the last wraps to the first', 'notes', 1, 'first', false],
    ['Shift+Tab from the first wraps to the last', 'first', -1, 'notes', false],
    ['Tab steps to the next stop', 'first', 1, 'dark', true],
    ['Tab leaves a radio group from any of its buttons', 'light', 1, 'link', true],
    ['Shift+Tab comes back to the checked radio', 'link', -1, 'dark', true],
    ['Tab from an element that is no stop goes to the stop after it', 'held-back', 1, 'dark', false],
    ['Shift+Tab from an element that is no stop goes to the stop before it', 'held-back', -1, 'first', false],
    ['a group with nothing checked is entered at its first radio', 'box', 1, 'size-s', true],
    ['… and left from its last', 'size-l', 1, 'notes', true],
  ])('%s', (_name, from, direction, to, inner) => {
    const { dialog } = fixture();
    const step = tabStep(dialog, from ? byId(from) : null, direction);
    expect([step?.stop.id, step?.inner]).toEqual([to, inner]);
  });

  it('goes from the dialog itself to its first or last stop, and finds none in a dialog without any', () => {
    const { dialog } = fixture();
    expect([tabStep(dialog, dialog, 1)?.stop.id, tabStep(dialog, dialog, -1)?.stop.id]).toEqual(['first', 'notes']);
    const empty = document.createElement('div');
    empty.append(document.createElement('p'));
    document.body.append(empty);
    expect(tabStep(empty, null, 1)).toBeNull();
  });
});
