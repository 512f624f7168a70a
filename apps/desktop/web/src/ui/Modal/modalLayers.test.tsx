import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode, useRef, type ReactNode } from 'react';
import { describe, expect, it, onTestFinished } from 'vitest';
import { pressTab as tab } from '../../test/tabKey';
import { focusPlace, focusScreen, keepFocus } from '../focus/focusKeeper';
import { overLayers, useModalLayer, useModalOpen } from './modalLayers';

function Layer({ label, children }: { label: string; children: ReactNode }) {
  const dialog = useRef<HTMLDivElement>(null);
  useModalLayer(dialog);
  return (
    <div className="scrim">
      <div ref={dialog} role="dialog" aria-label={label} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}

function OpenFlag() {
  return <output className="open-flag">{useModalOpen() ? 'open' : 'closed'}</output>;
}

interface PageProps {
  /** Which layers show: "a" inside the working screen, "b" over the whole page. */
  open?: { a?: boolean; b?: boolean };
  /** The working screen made inert by the page itself. */
  suspended?: boolean;
  extra?: boolean;
  /** The account control, a new one for each name: signing in or out puts another in its place. */
  account?: string;
}

// A page shaped like the app's: a working screen that holds one dialog, the other mode, a dialog over everything,
// and the toasts, which stay live above every layer.
function Page({ open = {}, suspended = false, extra = false, account = 'Sign in' }: PageProps) {
  return (
    <div className="root">
      <div className="mode-host" {...focusScreen} {...(suspended ? { inert: '' } : {})}>
        <div className="app">
          <button type="button">Send</button>
          {extra ? <button type="button">Added behind</button> : null}
          {open.a ? (
            <Layer label="A">
              <button type="button">A first</button>
              <input aria-label="A field" />
              <button type="button" disabled>
                A disabled
              </button>
              <button type="button">A last</button>
            </Layer>
          ) : null}
        </div>
      </div>
      <div className="mode-host" {...focusScreen}>
        <button type="button">Other mode</button>
        <button key={account} type="button" {...focusPlace('account')}>
          {account}
        </button>
      </div>
      {open.b ? (
        <Layer label="B">
          <button type="button">B first</button>
          <button type="button">B last</button>
        </Layer>
      ) : null}
      <div className="toaster" {...overLayers}>
        <button type="button">Dismiss</button>
      </div>
      <OpenFlag />
    </div>
  );
}

const button = (name: string) => screen.getByRole('button', { name });
const focused = () => document.activeElement?.textContent || document.activeElement?.getAttribute('aria-label') || null;
const inert = () => [...document.querySelectorAll('[inert]')].map((e) => e.className || e.textContent);
describe.each([
  ['', false],
  [' (strict mode)', true],
])('modal layers%s', (_mode, strict) => {
  const renderPage = (props: PageProps = {}) => {
    const frame = (page: ReactNode) => (strict ? <StrictMode>{page}</StrictMode> : page);
    const view = render(frame(<Page {...props} />));
    return { rerender: (next: PageProps) => view.rerender(frame(<Page {...next} />)) };
  };

  it('makes the page behind the topmost layer inert, toasts apart, and gives the focus to its first control', () => {
    const page = renderPage();
    button('Send').focus();
    page.rerender({ open: { a: true } });
    expect(focused()).toBe('A first');
    expect(inert()).toEqual(['Send', 'mode-host', 'open-flag']);
    expect(screen.getByRole('status').textContent).toBe('open');

    page.rerender({ open: { a: true, b: true } });
    expect(focused()).toBe('B first');
    expect(inert()).toEqual(['mode-host', 'mode-host', 'open-flag']);

    page.rerender({ open: {} });
    expect(inert()).toEqual([]);
    expect(screen.getByRole('status').textContent).toBe('closed');
  });

  it('cycles Tab and Shift+Tab through the topmost layer, skipping what takes no focus', () => {
    const page = renderPage({ open: { a: true } });
    const seen: Array<string | null> = [];
    for (let i = 0; i < 4; i++) {
      tab();
      seen.push(focused());
    }
    expect(seen).toEqual(['A field', 'A last', 'A first', 'A field']);
    tab(true);
    tab(true);
    expect(focused()).toBe('A last');

    page.rerender({ open: { a: true, b: true } });
    // Focus that strays outside (a click on a toast) comes back in with the next Tab.
    button('Dismiss').focus();
    tab();
    expect(focused()).toBe('B first');
    tab(true);
    expect(focused()).toBe('B last');

    // A step that the web view takes itself but that lands outside the layer after all is brought back.
    act(() => {
      fireEvent.keyDown(button('B last'), { key: 'Tab', code: 'Tab', shiftKey: true });
      button('Dismiss').focus();
    });
    expect(focused()).toBe('B first');
  });

  it('gives the focus back where it was: to the layer beneath, then to what had it before', () => {
    const page = renderPage();
    button('Send').focus();
    page.rerender({ open: { a: true } });
    tab();
    tab();
    expect(focused()).toBe('A last');
    page.rerender({ open: { a: true, b: true } });
    page.rerender({ open: { a: true } });
    expect(focused()).toBe('A last');
    page.rerender({ open: {} });
    expect(focused()).toBe('Send');
  });

  it('gives the focus to the control now in the place of the one that had it, when that one went meanwhile', () => {
    // Where a control stood once it has gone is what the focus keeper, which the page always runs, saw of it.
    onTestFinished(keepFocus());
    const page = renderPage();
    button('Sign in').focus();
    page.rerender({ open: { b: true } });
    page.rerender({ open: { b: true }, account: 'Account' });
    page.rerender({ open: {}, account: 'Account' });
    expect(focused()).toBe('Account');
  });

  it('sends the focus to the first opener when a layer and the one opened over it close together', () => {
    const page = renderPage();
    button('Send').focus();
    page.rerender({ open: { a: true } });
    page.rerender({ open: { a: true, b: true } });
    page.rerender({ open: {} });
    expect(focused()).toBe('Send');
    expect(inert()).toEqual([]);
  });

  it('leaves the inert that the page set itself, and takes in what is added behind while a layer shows', async () => {
    const page = renderPage({ open: { b: true }, suspended: true });
    expect(inert()).toEqual(['mode-host', 'mode-host', 'open-flag']);
    page.rerender({ open: { b: true }, suspended: true, extra: true });
    page.rerender({ open: {}, suspended: true });
    expect(inert()).toEqual(['mode-host']);

    page.rerender({ open: { a: true } });
    page.rerender({ open: { a: true }, extra: true });
    // The observer that watches the page behind reports after the change.
    await act(async () => {});
    expect(button('Added behind').hasAttribute('inert')).toBe(true);
  });
});
