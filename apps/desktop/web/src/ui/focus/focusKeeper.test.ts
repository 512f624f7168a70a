import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { focusAfterPress, focusClaim, focusPlace, focusRegion, focusReturn, focusScreen, giveFocusBack, keepFocus } from './focusKeeper';

// Where the keeper puts the focus after a change took its control away. Each case builds a small page, focuses
// one control (the last of `path`, the focus having passed through the others), has the user press it when the
// case says so (a click, or a key while it has the focus), makes the change, and names where the focus is to rest
// then.

type Attributes = Record<string, string>;

/** An element with attributes and children; a string child is text. */
function h(tag: string, attributes: Attributes = {}, ...children: Array<Node | string>): HTMLElement {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  element.append(...children);
  return element;
}

const button = (name: string, attributes: Attributes = {}) => h('button', { type: 'button', ...attributes }, name);
/** A part of the screen that holds the focus itself, named `name`. */
const region = (name: string, kind: 'main' | 'part', ...children: Array<Node | string>) =>
  h('div', { tabindex: '-1', 'aria-label': name, ...focusRegion(kind) }, ...children);
const byName = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === name)!;
const focusedName = () => {
  const active = document.activeElement;
  return active === document.body ? '(page body)' : (active?.getAttribute('aria-label') ?? active?.textContent);
};
/** The keeper answers in a microtask after the change; a task later it has. */
const settle = () => new Promise<void>((done) => setTimeout(done, 0));

/** The cull screen, small: the photo with its buttons, the status bar's three, the filmstrip. */
const workspace = () => [
  region('Photo', 'main', h('div', { id: 'float' }, button('Reject'), button('Keep')), button('Burst 3', focusPlace('burst'))),
  h('footer', {}, button('Undo'), button('Remove rejected', focusAfterPress('zoom')), button('Peek at 100%', focusPlace('zoom'))),
  region('Filmstrip', 'part', h('div', { id: 'track' }, button('IMG_0001.jpg', { tabindex: '-1' }), button('IMG_0002.jpg', { tabindex: '-1' }))),
];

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
  /** The user's press that makes the change: on the focused control (a click, a key), or elsewhere. */
  press?: (control: HTMLElement) => void;
  change: () => void;
  focus: string;
}

const click = (control: HTMLElement) => control.click();
const key = (value: string) => (control: HTMLElement) => control.dispatchEvent(new KeyboardEvent('keydown', { key: value, bubbles: true }));
/** A pointer press on the page beside the focused control (a dialog's scrim), which keeps the focus where it is. */
const clickOutside = () => {
  document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
  document.body.click();
};

/** Two screens, one shown, each with its toolbar's account control; the shown one also with its main part. */
const screens = () => [
  h('div', { id: 'upload', ...focusScreen }, h('header', {}, button('Cull'), button('Upload account', focusPlace('account')))),
  h(
    'div',
    { id: 'cull', inert: '', ...focusScreen },
    h('header', {}, button('Switch to Auto-upload'), button('Cull account', focusPlace('account'))),
    region('Photo', 'main', button('Keep')),
  ),
];

/** A screen with its toolbar's "Sign in" and the photo, and Settings over it with its own sign-in. */
const settingsOverScreen = () => [
  h('div', { inert: '', ...focusScreen }, h('header', {}, button('Sign in', focusPlace('account'))), region('Photo', 'main', button('Keep'))),
  h('div', { id: 'settings', role: 'dialog', tabindex: '-1', 'aria-label': 'Settings' }, button('Sign in with Quorvane', focusPlace('account'))),
];

/** Closes Settings: the page behind is live again. */
const closeSettings = () => {
  document.getElementById('settings')!.remove();
  document.querySelector('[inert]')!.removeAttribute('inert');
};

const cases: Array<[string, Case]> = [
  [
    'a control on the photo gone as the photo changed: the photo itself, not the control beside it',
    {
      page: workspace,
      path: ['Keep'],
      change: () => document.getElementById('float')!.remove(),
      focus: 'Photo',
    },
  ],
  [
    'a badge gone with no other of its place: the photo',
    {
      page: workspace,
      path: ['Burst 3'],
      change: () => byName('Burst 3').remove(),
      focus: 'Photo',
    },
  ],
  [
    'a thumbnail scrolled out of the filmstrip: the filmstrip',
    {
      page: workspace,
      path: ['IMG_0002.jpg'],
      change: () => byName('IMG_0002.jpg').remove(),
      focus: 'Filmstrip',
    },
  ],
  [
    'a control outside any part disabled by a key: the screen’s main part, not its neighbour',
    {
      page: workspace,
      path: ['Undo'],
      change: () => byName('Undo').setAttribute('disabled', ''),
      focus: 'Photo',
    },
  ],
  [
    'a control that names where its press goes on, disabled by something else: the screen’s main part',
    {
      page: workspace,
      path: ['Remove rejected'],
      change: () => byName('Remove rejected').setAttribute('disabled', ''),
      focus: 'Photo',
    },
  ],
  [
    'the screen’s main part itself replaced: the main part now in its place',
    {
      page: () => [h('div', { id: 'app' }, h('header', {}, button('Send')), region('Photo', 'main', button('Keep')))],
      path: ['Keep'],
      change: () => {
        document.getElementById('app')!.lastElementChild!.replaceWith(region('Burst of 3', 'main', button('Keep the sharpest')));
      },
      focus: 'Burst of 3',
    },
  ],
  [
    'a dialog’s control gone, the page behind inert: the dialog itself',
    {
      page: () => [
        h('div', { inert: '' }, region('Photo', 'main', button('Behind'))),
        h('div', { role: 'dialog', tabindex: '-1', 'aria-label': 'Settings' }, button('Close'), h('section', { id: 'tab' }, button('Open')), button('Last')),
      ],
      path: ['Open'],
      change: () => document.getElementById('tab')!.replaceWith(h('section', {}, h('p', {}, 'Studio'), button('Rename device'))),
      focus: 'Settings',
    },
  ],
  [
    'a dialog’s control whose place is taken by one added with the change',
    {
      page: () => [
        h('div', { inert: '' }, button('Sign in', focusPlace('account'))),
        h('div', { role: 'dialog', tabindex: '-1', 'aria-label': 'Settings' }, button('Close'), h('section', { id: 'tab' }, button('Sign out', focusPlace('account')))),
      ],
      path: ['Sign out'],
      press: click,
      change: () => document.getElementById('tab')!.replaceChildren(button('Sign in with Quorvane', focusPlace('account'))),
      focus: 'Sign in with Quorvane',
    },
  ],
  [
    'a part of the page made inert by a key pressed on its control: the control of the same place',
    {
      page: () => [
        h('aside', { id: 'pane' }, button('Hide the pane', focusPlace('pane')), button('Folder')),
        h('main', {}, button('Show your folders', focusPlace('pane')), button('Send')),
      ],
      path: ['Hide the pane'],
      press: key('\\'),
      change: () => document.getElementById('pane')!.setAttribute('inert', ''),
      focus: 'Show your folders',
    },
  ],
  [
    'a control whose place is taken, after its own press, by one added with the change',
    {
      page: () => [h('div', { id: 'bar' }, button('Mode'), button('Sign in', focusPlace('account'))), region('Photo', 'main')],
      path: ['Sign in'],
      press: click,
      change: () => byName('Sign in').replaceWith(h('div', {}, button('Account', focusPlace('account')))),
      focus: 'Account',
    },
  ],
  [
    'a control whose place is taken with no press of the user’s on it: the screen’s main part, not the one in its place',
    {
      page: () => [h('div', { id: 'bar' }, button('Mode'), button('Sign in', focusPlace('account'))), region('Photo', 'main')],
      path: ['Sign in'],
      change: () => byName('Sign in').replaceWith(h('div', {}, button('Account', focusPlace('account')))),
      focus: 'Photo',
    },
  ],
  [
    'a dialog’s control gone with its dialog by a key, nothing to go back to: the screen’s main part, not its place behind',
    {
      page: settingsOverScreen,
      path: ['Sign in with Quorvane'],
      press: key('Escape'),
      change: closeSettings,
      focus: 'Photo',
    },
  ],
  [
    'a dialog’s control gone with its dialog by a click outside: the screen’s main part, not its place behind',
    {
      page: settingsOverScreen,
      path: ['Sign in with Quorvane'],
      press: clickOutside,
      change: closeSettings,
      focus: 'Photo',
    },
  ],
  [
    // The app hides the screen; this engine tells no hidden element from a shown one, but does an inert one.
    'a control whose screen goes from under it after its own press: the main part of the screen now shown, not its place there',
    {
      page: screens,
      path: ['Upload account'],
      press: click,
      change: () => {
        document.getElementById('upload')!.setAttribute('inert', '');
        document.getElementById('cull')!.removeAttribute('inert');
      },
      focus: 'Photo',
    },
  ],
  [
    'a screen replaced by one with a control that claims the focus',
    {
      page: () => [h('div', { id: 'screen' }, button('Cull'), button('Loading'))],
      path: ['Loading'],
      change: () =>
        document.getElementById('screen')!.replaceWith(h('div', {}, button('Hide the pane'), button('Delvaro wedding', focusClaim))),
      focus: 'Delvaro wedding',
    },
  ],
  [
    'a screen replaced by the loading screen, which claims the focus itself',
    {
      page: () => [h('div', {}, h('header', {}, button('Sign in', focusPlace('account'))), h('div', { id: 'screen' }, button('Choose a folder')))],
      path: ['Choose a folder'],
      change: () => document.getElementById('screen')!.replaceWith(h('div', { tabindex: '-1', 'aria-label': 'Opening Delvaro', ...focusClaim, ...focusRegion('main') })),
      focus: 'Opening Delvaro',
    },
  ],
  [
    'a claim beats the lost control’s own place',
    {
      page: () => [h('div', { id: 'screen' }, button('Hide the pane', focusPlace('pane')))],
      path: ['Hide the pane'],
      press: click,
      change: () =>
        document.getElementById('screen')!.replaceWith(h('div', {}, button('Show your folders', focusPlace('pane')), button('Open folder', focusClaim))),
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
];

describe('focusKeeper', () => {
  it.each(cases)('%s', async (_name, { page, path, press, change, focus }) => {
    document.body.append(...page());
    for (const name of path) byName(name).focus();
    press?.(byName(path[path.length - 1]));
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

  it('hands the focus to the control a press names when that press took its control away', async () => {
    document.body.append(...workspace());
    const remove = byName('Remove rejected');
    remove.focus();
    remove.addEventListener('click', () => remove.setAttribute('disabled', ''));
    remove.click();
    await settle();
    expect(focusedName()).toBe('Peek at 100%');
  });

  it.each([
    ['leaves a focus the user put on the page body where it is', (control: HTMLElement) => control.blur(), '(page body)'],
    // The window losing the focus leaves the page's focus on its control, which the keeper still looks after.
    [
      'still keeps a focus the window took away with it',
      (control: HTMLElement) => control.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: null })),
      'Photo',
    ],
  ])('%s, when the control that last held it goes', async (_name, away, focus) => {
    document.body.append(...workspace());
    const keep = byName('Keep');
    keep.focus();
    away(keep);
    document.getElementById('float')!.remove();
    await settle();
    expect(focusedName()).toBe(focus);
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
