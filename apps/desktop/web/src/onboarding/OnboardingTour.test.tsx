import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAccountStore, signInTip } from '../stores/accountStore';
import { deferred, fakeAccountShell } from '../test/fakeAccountShell';
import { renderWithAccount, toastTitles } from '../test/renderWithAccount';
import { OnboardingTour } from './OnboardingTour';
import { initialTourState, tourKey, tourReducer, type TourState } from './tourState';

const flush = () => act(async () => {});

/** Presses each key on the window and answers whether the page's default action was prevented for each. */
function press(...keys: string[]): boolean[] {
  return keys.map((key) => {
    let prevented = false;
    act(() => {
      prevented = !fireEvent.keyDown(window, { key });
    });
    return prevented;
  });
}

function renderTour(store = createAccountStore(fakeAccountShell().shell)) {
  const onDone = vi.fn();
  renderWithAccount(<OnboardingTour onDone={onDone} />, store);
  return { onDone, store };
}

const stepLine = () => screen.getByText(/^Step \d of 4$/).textContent;
const frame = () => document.querySelector('.ob-frame');
const tip = () => document.querySelector('.ob-tip');

afterEach(() => vi.useRealTimers());

describe('tourKey', () => {
  it.each([
    ['Enter', 0, false, false, 'next'],
    ['ArrowRight', 3, false, false, 'next'],
    ['ArrowLeft', 0, false, false, 'back'],
    ['1', 1, false, false, { try: '1' }],
    ['2', 1, false, false, { try: '2' }],
    ['1', 0, false, false, null],
    ['2', 2, false, false, null],
    ['1', 3, false, false, null],
    ['Escape', 2, false, false, null],
    ['Escape', 3, true, false, 'cancelSignIn'],
    ['Enter', 3, true, false, null],
    ['ArrowLeft', 3, true, false, null],
    ['1', 1, true, false, null],
    ['x', 1, false, false, null],
    // A focused button takes its own Enter; the arrows and the trial keys still act.
    ['Enter', 1, false, true, null],
    ['Enter', 3, false, true, null],
    ['ArrowRight', 1, false, true, 'next'],
    ['ArrowLeft', 1, false, true, 'back'],
    ['2', 1, false, true, { try: '2' }],
    ['Escape', 3, true, true, 'cancelSignIn'],
  ] as const)('%s on step %i (sign-in pending: %s, on a button: %s) → %j', (key, step, signingIn, onButton, want) => {
    expect(tourKey(key, step, signingIn, onButton)).toEqual(want);
  });
});

describe('tourReducer', () => {
  const on = (partial: Partial<TourState>): TourState => ({ ...initialTourState, step: 1, ...partial });

  it.each([
    ['the first verdict sets it and marks the tour tried', on({}), { type: 'try', key: '1', flash: true }, { verdict: 'reject', mark: 'reject', tried: true, flashed: '1' }],
    ['the same key again clears it, keeping the mark to fade out', on({ verdict: 'reject', mark: 'reject', tried: true }), { type: 'try', key: '1', flash: true }, { verdict: null, mark: 'reject' }],
    ['the other key switches', on({ verdict: 'reject', mark: 'reject' }), { type: 'try', key: '2', flash: false }, { verdict: 'keep', mark: 'keep', flashed: null }],
    ['a stale unflash leaves a newer flash', on({ flashed: '2' }), { type: 'unflash', key: '1' }, { flashed: '2' }],
    ['back stops at the first step', on({ step: 0 }), { type: 'back' }, { step: 0 }],
    ['next stops at the last step', on({ step: 3 }), { type: 'next' }, { step: 3 }],
  ] as const)('%s', (_name, state, action, want) => {
    expect(tourReducer(state, action)).toMatchObject(want);
  });
});

describe('OnboardingTour keys', () => {
  it.each([
    ['1 and 2 do nothing on the first step', ['1', '2'], 'Step 1 of 4', null, false],
    ['Left does nothing on the first step', ['ArrowLeft'], 'Step 1 of 4', null, false],
    ['Escape never skips the tour', ['Escape'], 'Step 1 of 4', null, false],
    ['1 rejects on the trial step', ['Enter', '1'], 'Step 2 of 4', 'is-reject', true],
    ['1 twice sets and clears', ['Enter', '1', '1'], 'Step 2 of 4', null, true],
    ['1 then 2 switches to keep', ['ArrowRight', '1', '2'], 'Step 2 of 4', 'is-keep', true],
    ['the tip stays gone after leaving the step and coming back', ['Enter', '2', 'ArrowRight', 'ArrowLeft'], 'Step 2 of 4', 'is-keep', true],
    ['1 and 2 do nothing past the trial step', ['Enter', 'Enter', '1'], 'Step 3 of 4', null, false],
  ])('%s', (_name, keys, step, verdict, tried) => {
    const { onDone } = renderTour();
    press(...keys);
    expect(stepLine()).toBe(step);
    if (step === 'Step 2 of 4') {
      expect(frame()?.className).toBe(verdict ? `ob-frame ${verdict}` : 'ob-frame');
      expect(tip()?.classList.contains('is-gone')).toBe(tried);
      expect(tip()?.getAttribute('aria-hidden')).toBe(tried ? 'true' : null);
    }
    expect(onDone).not.toHaveBeenCalled();
  });

  it('prevents the default action only of the keys it handles, and finishes with Enter on the last step', () => {
    const { onDone } = renderTour();
    expect(press('Enter', '1', 'x', 'ArrowRight', 'ArrowLeft', 'ArrowRight', 'Enter')).toEqual([true, true, false, true, true, true, true]);
    expect(stepLine()).toBe('Step 4 of 4');
    expect(screen.getByRole('button', { name: 'Start ↵' })).toBeTruthy();
    press('Enter');
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  // Enter on a focused button is the button's: the browser presses it (what it does is the button's own click).
  it.each([
    ['Back', ['Enter'], 'Step 2 of 4', 'Back'],
    ['a trial key', ['Enter'], 'Step 2 of 4', '1 Reject'],
    ['sign-in on the last step', ['Enter', 'Enter', 'Enter'], 'Step 4 of 4', 'Sign in with Quorvane'],
  ])('leaves Enter on a focused %s to that button', (_name, keys, step, name) => {
    const { onDone } = renderTour();
    press(...keys);
    const focused = screen.getByRole('button', { name });
    focused.focus();
    expect(fireEvent.keyDown(focused, { key: 'Enter' })).toBe(true);
    expect(stepLine()).toBe(step);
    expect(onDone).not.toHaveBeenCalled();
  });

  it('flashes the cap of a pressed key for 320 ms, but not of a clicked one', () => {
    vi.useFakeTimers();
    renderTour();
    press('Enter', '2');
    const keep = screen.getByRole('button', { name: /Keep/ });
    expect(keep.className).toBe('ob-key is-keep is-on is-flash');
    act(() => void vi.advanceTimersByTime(319));
    expect(keep.classList.contains('is-flash')).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(keep.classList.contains('is-flash')).toBe(false);
    const reject = screen.getByRole('button', { name: /Reject/ });
    fireEvent.click(reject);
    expect(reject.className).toBe('ob-key is-reject is-on');
    expect(keep.getAttribute('aria-pressed')).toBe('false');
  });

  it('while a sign-in is pending takes every key, Escape cancelling the sign-in and nothing else', async () => {
    const wait = deferred<string>();
    const { onDone, store } = renderTour(createAccountStore(fakeAccountShell({ sign_in: () => wait.promise }).shell));
    press('Enter', 'Enter', 'Enter');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Quorvane' }));
    const cancel = screen.getByRole('button', { name: 'Cancel sign-in' });
    expect(cancel.dataset.tip).toBe(signInTip(false));
    expect(press('Enter', 'ArrowLeft', 'ArrowRight')).toEqual([false, false, false]);
    expect(stepLine()).toBe('Step 4 of 4');
    expect(onDone).not.toHaveBeenCalled();
    press('Escape');
    expect(store.get().signingIn).toBe(false);
    wait.reject('Sign-in timed out. Start it again from the app.');
    await flush();
    expect(toastTitles()).toEqual([]);
    expect(stepLine()).toBe('Step 4 of 4');
    expect(onDone).not.toHaveBeenCalled();
  });
});

describe('OnboardingTour sign-in', () => {
  async function signInOnLastStep(settle: (wait: ReturnType<typeof deferred<string>>) => void) {
    const wait = deferred<string>();
    const rendered = renderTour(createAccountStore(fakeAccountShell({ sign_in: () => wait.promise }).shell));
    press('Enter', 'Enter', 'Enter');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Quorvane' }));
    settle(wait);
    await flush();
    return rendered;
  }

  it('finishes the tour after the success toast', async () => {
    const { onDone } = await signInOnLastStep((w) => w.resolve('k1'));
    expect(toastTitles()).toEqual(['Signed in to Quorvane']);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('stays on the last step with a toast when it fails', async () => {
    const { onDone } = await signInOnLastStep((w) => w.reject(new Error("Couldn't open your browser.")));
    expect(toastTitles()).toEqual(['Sign-in didn’t complete']);
    expect(document.querySelector('.toast-desc')?.textContent).toBe("Couldn't open your browser.");
    expect(onDone).not.toHaveBeenCalled();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Sign in with Quorvane' }).disabled).toBe(false);
  });

  it('shows a signed-in account instead of the button, and Start culling finishes', async () => {
    const store = createAccountStore(fakeAccountShell({}, { secret: 'k1' }).shell);
    await store.start();
    const { onDone } = renderTour(store);
    press('Enter', 'Enter', 'Enter');
    expect(screen.getByText('Signed in to Quorvane')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sign in with Quorvane' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Start culling' }));
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});

describe('OnboardingTour footer', () => {
  it('keeps Back in its place but out of use on the first step, and marks the dots', () => {
    renderTour();
    const back = screen.getByRole<HTMLButtonElement>('button', { name: 'Back' });
    expect(back.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: /^Next/ }));
    fireEvent.click(screen.getByRole('button', { name: /^Next/ }));
    expect(back.disabled).toBe(false);
    expect([...document.querySelectorAll('.ob-dot')].map((d) => d.className)).toEqual([
      'ob-dot is-done',
      'ob-dot is-done',
      'ob-dot is-current',
      'ob-dot',
    ]);
    fireEvent.click(back);
    expect(stepLine()).toBe('Step 2 of 4');
  });

  it('shows the four flag samples with their labels on the third step', () => {
    renderTour();
    press('Enter', 'Enter');
    const samples = [...document.querySelectorAll('.ob-flag')];
    expect(samples.map((s) => [s.className, s.textContent, s.querySelectorAll('img').length])).toEqual([
      ['ob-flag is-soft', 'Soft', 1],
      ['ob-flag is-eyes_closed', 'Eyes closed', 1],
      ['ob-flag is-exposure', 'Exposure', 1],
      ['ob-flag is-duplicate', 'Duplicate', 2],
    ]);
    expect(samples.map((s) => (s as HTMLElement).style.getPropertyValue('--turn'))).toEqual(['0s', '1.75s', '3.5s', '5.25s']);
  });
});
