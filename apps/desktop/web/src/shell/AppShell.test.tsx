import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAccountStore, slowSignInMs } from '../stores/accountStore';
import { deferred, fakeAccountShell } from '../test/fakeAccountShell';
import { renderWithAccount, toastTitles } from '../test/renderWithAccount';
import { AppShell } from './AppShell';

const notice = 'Still waiting for your browser';
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function shellWithPendingSignIn() {
  const waits: Array<ReturnType<typeof deferred<string>>> = [];
  const store = createAccountStore(
    fakeAccountShell({
      sign_in: () => {
        waits.push(deferred<string>());
        return waits[waits.length - 1].promise;
      },
    }).shell,
  );
  const view = renderWithAccount(<AppShell mode="cull" onMode={() => {}} source={{}} onSettings={() => {}} suspended={false} />, store);
  return { store, waits, view };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('AppShell', () => {
  it('gives both views the one account control, and no settings button of their own', () => {
    shellWithPendingSignIn();
    expect(screen.getAllByRole('button', { name: 'Sign in' })).toHaveLength(2);
    expect(screen.queryByRole('button', { name: 'Settings' })).toBeNull();
  });

  it('raises the sticky notice at 45 s of a pending sign-in and takes it down when the attempt ends', async () => {
    const { store, waits } = shellWithPendingSignIn();
    act(() => void store.signIn().catch(() => {}));
    await advance(slowSignInMs - 1);
    expect(toastTitles()).toEqual([]);
    await advance(1);
    expect(toastTitles()).toEqual([notice]);
    expect(document.querySelector('.toast-desc')?.textContent).toBe(
      'If you closed it, cancel and sign in again. This gives up on its own after 10 minutes.',
    );
    // Sticky: still there long after any default duration.
    await advance(60_000);
    expect(toastTitles()).toEqual([notice]);
    waits[0].reject('Sign-in timed out. Start it again from the app.');
    await advance(0);
    expect(toastTitles()).toEqual([]);
  });

  it('cancels the sign-in from the notice, and counts a second attempt afresh', async () => {
    const { store } = shellWithPendingSignIn();
    act(() => void store.signIn().catch(() => {}));
    await advance(slowSignInMs);
    expect(document.querySelector('.toast-action')?.textContent).toBe('Cancel sign-in');
    fireEvent.click(document.querySelector<HTMLButtonElement>('.toast-action')!);
    expect(store.get().signingIn).toBe(false);
    await advance(200);
    expect(toastTitles()).toEqual([]);

    act(() => void store.signIn().catch(() => {}));
    await advance(slowSignInMs - 100);
    expect(toastTitles()).toEqual([]);
    await advance(100);
    expect(toastTitles()).toEqual([notice]);
  });

  it('leaves no timer behind when it goes with the notice on show', async () => {
    const { store, view } = shellWithPendingSignIn();
    act(() => void store.signIn().catch(() => {}));
    await advance(slowSignInMs);
    expect(toastTitles()).toEqual([notice]);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('shows no notice for an attempt that ends at 44 s', async () => {
    const { store, waits } = shellWithPendingSignIn();
    act(() => void store.signIn());
    await advance(44_000);
    waits[0].resolve('qv');
    await advance(10_000);
    expect(toastTitles()).toEqual([]);
  });
});
