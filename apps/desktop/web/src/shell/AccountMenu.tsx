import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { modKeyLabel } from '../bridge/platform';
import { errorText } from '../bridge/text';
import { signInTip, useAccount, useAccountStore, useSlowSignIn, type AccountStore } from '../stores/accountStore';
import { focusPlace } from '../ui/focus/focusKeeper';
import { ExternalLink, LogOut, Settings, User } from '../ui/icons/icons';
import { useToast, type ToastApi } from '../ui/Toast/ToastProvider';
import { isSettingsKey } from './settingsKey';
import './AccountMenu.css';

/**
 * Signs in from a button: a failure becomes the error toast every sign-in button shows. Answers whether a key came
 * back; an attempt cancelled on the page ends without one, and without a word.
 */
export async function signInFromButton(store: AccountStore, toast: ToastApi['toast']): Promise<boolean> {
  try {
    await store.signIn();
  } catch (failure) {
    toast({ tone: 'error', title: 'Sign-in didn’t complete', description: errorText(failure) });
    return false;
  }
  return store.get().key !== '';
}

/**
 * What a standing sign-in button needs: whether an attempt is under way, the cancel button's tip, and the two
 * presses. A sign-in that completes says so.
 */
export function useSignInButton() {
  const store = useAccountStore();
  const { signingIn } = useAccount();
  const slow = useSlowSignIn();
  const { toast } = useToast();
  return {
    signingIn,
    cancelTip: signInTip(slow),
    signIn: async () => {
      if (await signInFromButton(store, toast)) toast({ tone: 'success', title: 'Signed in to Quorvane' });
    },
    cancel: () => store.cancelSignIn(),
  };
}

/**
 * The account control at the end of every toolbar: sign in while signed out, the account menu once signed in. Each
 * stands in for the other: signing in or out leaves the focus on the one that takes its place.
 */
export function AccountMenu({ onSettings }: { onSettings: () => void }) {
  const { key } = useAccount();
  return key ? <SignedInMenu onSettings={onSettings} /> : <SignInButton />;
}

function SignInButton() {
  const { signingIn, cancelTip, signIn, cancel } = useSignInButton();
  if (signingIn) {
    return (
      <button type="button" className="btn btn-ghost is-muted" data-tip={cancelTip} {...focusPlace('account')} onClick={cancel}>
        <span className="spinner" />
        Cancel sign-in
      </button>
    );
  }
  return (
    <button
      type="button"
      className="btn btn-ghost is-muted"
      data-tip="Connects this computer to your Quorvane account in your browser"
      {...focusPlace('account')}
      onClick={() => void signIn()}
    >
      <User />
      Sign in
    </button>
  );
}

function SignedInMenu({ onSettings }: { onSettings: () => void }) {
  const store = useAccountStore();
  const { deviceName } = useAccount();
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  // Opened from the keyboard, the menu takes the focus at its first item.
  const openedByKey = useRef(false);

  useLayoutEffect(() => {
    if (open && openedByKey.current) menu.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus();
  }, [open]);

  useEffect(() => {
    const within = anchor.current;
    if (!open || !within) return;
    const onPress = (e: globalThis.MouseEvent) => {
      if (!within.contains(e.target as Node)) setOpen(false);
    };
    // The focus leaving for a control outside (Tab past the items) closes it too, so it never stays open over
    // the photo with nothing of it focused.
    const onFocusOut = (e: FocusEvent) => {
      if (e.relatedTarget instanceof Node && !within.contains(e.relatedTarget)) setOpen(false);
    };
    // Captured ahead of every other key handler, so Escape closes the menu and nothing behind it, and gives the
    // focus back to its button. The Settings chord closes it too and goes on to open Settings, as the menu's own
    // item would: a menu left open beneath the dialog would take the Escape meant for the dialog. Up and Down move
    // among the items, round at either end; every other key goes on to the page (the verdict keys still work).
    const onKey = (e: KeyboardEvent) => {
      if (isSettingsKey(e)) {
        setOpen(false);
        return;
      }
      if (e.key === 'Escape') {
        e.stopImmediatePropagation();
        e.preventDefault();
        setOpen(false);
        trigger.current?.focus();
        return;
      }
      if ((e.key !== 'ArrowDown' && e.key !== 'ArrowUp') || !within.contains(document.activeElement)) return;
      e.preventDefault();
      const items = [...within.querySelectorAll<HTMLElement>('[role=menuitem]')];
      const at = items.indexOf(document.activeElement as HTMLElement);
      const step = e.key === 'ArrowDown' ? 1 : -1;
      const next = at < 0 ? (step === 1 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
      items[next]?.focus();
    };
    document.addEventListener('mousedown', onPress);
    within.addEventListener('focusout', onFocusOut);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress);
      within.removeEventListener('focusout', onFocusOut);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  const toggle = (e: MouseEvent) => {
    // A click that a key made (Enter, Space) has no pointer behind it.
    openedByKey.current = e.detail === 0;
    setOpen((o) => !o);
  };

  // A chosen item leaves the focus on the menu's button, as a closing menu does, and not on an item about to go:
  // a dialog the item opens gives the focus back there when it closes.
  const choose = (action: () => void) => () => {
    setOpen(false);
    trigger.current?.focus();
    action();
  };
  // Signing out takes the menu's button away too: the item, one of the account's place, hands the focus on to the
  // "Sign in" that takes that place.
  const signOut = () => {
    setOpen(false);
    void store.signOut();
  };

  return (
    <div className="menu-anchor" ref={anchor}>
      <button
        ref={trigger}
        type="button"
        className={`btn btn-icon btn-ghost is-muted${open ? ' is-open' : ''}`}
        aria-label="Account"
        data-tip={deviceName || 'Account'}
        aria-haspopup="menu"
        aria-expanded={open}
        {...focusPlace('account')}
        onClick={toggle}
      >
        <User />
      </button>
      {open ? (
        <div ref={menu} className="menu account-menu" role="menu" aria-label="Account">
          <div className="account-head">
            <span className="avatar is-large">
              <User />
            </span>
            <div className="account-who">
              <div className="account-name">{deviceName || 'This computer'}</div>
              <div className="account-sub">Signed in to Quorvane</div>
            </div>
          </div>
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item" onClick={choose(() => void store.openWeb('/dashboard').catch(() => {}))}>
            <ExternalLink />
            Open Quorvane
          </button>
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item" onClick={choose(onSettings)}>
            <Settings />
            Settings…
            <kbd className="kbd menu-kbd">{`${modKeyLabel},`}</kbd>
          </button>
          <div className="menu-sep" role="separator" />
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item" {...focusPlace('account')} onClick={signOut}>
            <LogOut />
            Sign out
          </button>
        </div>
      ) : null}
    </div>
  );
}
