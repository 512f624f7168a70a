import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { focusClaim, focusPlace, focusReturn, giveFocusBack, keepFocus } from './focusKeeper';

// Where the keeper puts the focus after a change took its control away. Each case builds a small page, focuses
// one control (the last of `path`, the focus having passed through the others), makes the change, and names
// where the focus is to rest then.

type Attributes = Record<string, string>;

/** An element with attributes and children; a string child is text. */
function h(tag: string, attributes: Attributes = {}, ...children: Array<Node | string>): HTMLElement {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  element.append(...children);
  return element;
}

const button = (name: string, attributes: Attributes = {}) => h('button', { type: 'button', ...attributes }, name);
const byName = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === name)!;
const focusedName = () => (document.activeElement === document.body ? '(page body)' : document.activeElement?.textContent);
/** The keeper answers in a microtask after the change; a task later it has. */
const settle = () => new Promise<void>((done) => setTimeout(done, 0));

let stop: () => void = () => {};
beforeEach(() => {
  stop = keepFocus();
});
afterEach(() => {
  stop();
  document.body.replaceChildren();
});

interface Case {
  page: () => HTMLElement[];
  path: string[];
  change: () => void;
  focus: string;
}

const cases: Array<[string, Case]> = [
  [
    'a control replaced by another where it stood: the one now there',
    {
      page: () => [h('div', { id: 'bar' }, button('Filter'), h('span', { id: 'slot' }, button('Sign out')), button('Help'))],
      path: ['Sign out'],
      change: () => document.getElementById('slot')!.replaceWith(h('span', {}, button('Sign in'))),
      focus: 'Sign in',
    },
  ],
  [
    'a control gone with nothing after it in its part of the page: the last one before it',
    {
      page: () => [h('div', {}, button('Elsewhere')), h('div', {}, button('Open'), button('Rename'), h('span', { id: 'gone' }, button('Save')))],
      path: ['Save'],
      change: () => document.getElementById('gone')!.remove(),
      focus: 'Rename',
    },
  ],
  [
    'a control disabled: the next one beside it',
    {
      page: () => [h('div', {}, button('Undo'), button('Remove rejected'), button('Zoom'))],
      path: ['Remove rejected'],
      change: () => byName('Remove rejected').setAttribute('disabled', ''),
      focus: 'Zoom',
    },
  ],
  [
    'a part of the page made inert: the control of the same place',
    {
      page: () => [
        h('aside', { id: 'pane' }, button('Hide the pane', focusPlace('pane')), button('Folder')),
        h('main', {}, button('Show your folders', focusPlace('pane')), button('Send')),
      ],
      path: ['Hide the pane'],
      change: () => document.getElementById('pane')!.setAttribute('inert', ''),
      focus: 'Show your folders',
    },
  ],
  [
    'a control whose place is taken by one added with the change',
    {
      page: () => [h('div', { id: 'bar' }, button('Mode'), button('Sign in', focusPlace('account')))],
      path: ['Sign in'],
      change: () => byName('Sign in').replaceWith(h('div', {}, button('Account', focusPlace('account')))),
      focus: 'Account',
    },
  ],
  [
    'a screen replaced by one with a control that claims the focus',
    {
      page: () => [h('div', { id: 'screen' }, button('Cull', focusPlace('mode')), button('Loading'))],
      path: ['Loading'],
      change: () =>
        document.getElementById('screen')!.replaceWith(h('div', {}, button('Hide the pane'), button('Delvaro wedding', focusClaim))),
      focus: 'Delvaro wedding',
    },
  ],
  [
    'a claim beats the lost control’s own place',
    {
      page: () => [h('div', { id: 'screen' }, button('Cull', focusPlace('mode')))],
      path: ['Cull'],
      change: () =>
        document.getElementById('screen')!.replaceWith(h('div', {}, button('Switch', focusPlace('mode')), button('Open folder', focusClaim))),
      focus: 'Open folder',
    },
  ],
  [
    'a passing region that goes: back where the focus came from',
    {
      page: () => [h('div', {}, button('Zoom'), button('Send')), h('div', { id: 'toast', ...focusReturn }, button('Undo'))],
      path: ['Zoom', 'Undo'],
      change: () => document.getElementById('toast')!.remove(),
      focus: 'Zoom',
    },
  ],
  [
    'a passing region left, the control the focus came from gone meanwhile: the one now in its place',
    {
      page: () => [
        h('div', { id: 'viewer' }, button('Burst 3', focusPlace('burst'))),
        h('div', { id: 'compare', ...focusReturn }, button('Keep the sharpest'), button('Back')),
      ],
      path: ['Burst 3', 'Back'],
      change: () => {
        document.getElementById('viewer')!.replaceChildren(button('Burst 3 again', focusPlace('burst')));
        document.getElementById('compare')!.remove();
      },
      focus: 'Burst 3 again',
    },
  ],
  [
    'a dialog’s control gone, the page behind inert: a control of the dialog',
    {
      page: () => [
        h('div', { inert: '' }, button('Behind')),
        h('div', { role: 'dialog' }, button('Close'), h('section', { id: 'tab' }, button('Cancel sign-in')), button('Last')),
      ],
      path: ['Cancel sign-in'],
      change: () => document.getElementById('tab')!.replaceWith(h('section', {}, h('p', {}, 'Studio'), button('Rename device'))),
      focus: 'Rename device',
    },
  ],
];

describe('focusKeeper', () => {
  it.each(cases)('%s', async (_name, { page, path, change, focus }) => {
    document.body.append(...page());
    for (const name of path) byName(name).focus();
    change();
    await settle();
    expect(focusedName()).toBe(focus);
  });

  it('waits for a focus on its way to another control as its own goes, and does not take it elsewhere', async () => {
    document.body.append(h('div', {}, button('Account'), h('div', { id: 'menu' }, button('Open Quorvane'))), button('Choose a folder'));
    const item = byName('Open Quorvane');
    item.focus();
    // Tab out of a menu that closes as the focus leaves it: the change comes between leaving one control and
    // reaching the next, and the page settles before the next has the focus.
    item.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: byName('Choose a folder') }));
    document.getElementById('menu')!.remove();
    await settle();
    expect(focusedName()).toBe('(page body)');
  });

  it('leaves a focus the user put on the page body where it is', async () => {
    document.body.append(button('Send'), h('div', { id: 'other' }, button('Other')));
    byName('Send').focus();
    byName('Send').blur();
    document.getElementById('other')!.remove();
    await settle();
    expect(focusedName()).toBe('(page body)');
  });

  it('gives the focus back to a control, or to the one now in its place', () => {
    document.body.append(button('Account', focusPlace('account')), button('Sign in', focusPlace('account')));
    const account = byName('Account');
    expect(giveFocusBack(account)).toBe(true);
    expect(focusedName()).toBe('Account');
    account.remove();
    expect(giveFocusBack(account)).toBe(true);
    expect(focusedName()).toBe('Sign in');
    expect(giveFocusBack(null)).toBe(false);
  });
});
