import { useEffect, useRef, useState } from 'react';
import { modKeyLabel } from '../bridge/platform';
import { errorText } from '../bridge/text';
import { signInTip, useAccount, useAccountStore, useSlowSignIn, type AccountStore } from '../stores/accountStore';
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

/** The account control at the end of every toolbar: sign in while signed out, the account menu once signed in. */
export function AccountMenu({ onSettings }: { onSettings: () => void }) {
  const { key } = useAccount();
  return key ? <SignedInMenu onSettings={onSettings} /> : <SignInButton />;
}

function SignInButton() {
  const { signingIn, cancelTip, signIn, cancel } = useSignInButton();
  if (signingIn) {
    return (
      <button type="button" className="btn btn-ghost is-muted" data-tip={cancelTip} onClick={cancel}>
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

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (!anchor.current?.contains(e.target as Node)) setOpen(false);
    };
    // Captured ahead of every other key handler, so Escape closes the menu and nothing behind it. The Settings
    // chord closes it too and goes on to open Settings, as the menu's own item would: a menu left open beneath
    // the dialog would take the Escape meant for the dialog.
    const onKey = (e: KeyboardEvent) => {
      if (isSettingsKey(e)) {
        setOpen(false);
        return;
      }
      if (e.key !== 'Escape') return;
      e.stopImmediatePropagation();
      e.preventDefault();
      setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  // A chosen item leaves the focus on the menu's button, as a closing menu does, and not on an item about to go:
  // a dialog the item opens gives the focus back there when it closes.
  const choose = (action: () => void) => () => {
    setOpen(false);
    trigger.current?.focus();
    action();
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
        onClick={() => setOpen((o) => !o)}
      >
        <User />
      </button>
      {open ? (
        <div className="menu account-menu" role="menu" aria-label="Account">
          <div className="account-head">
            <span className="avatar is-large">
              <User />
            </span>
            <div className="account-who">
              <div className="account-name">{deviceName || 'This computer'}</div>
              <div className="account-sub">Signed in to Quorvane</div>
            </div>
          </div>
          <button type="button" role="menuitem" className="menu-item" onClick={choose(() => void store.openWeb('/dashboard').catch(() => {}))}>
            <ExternalLink />
            Open Quorvane
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={choose(onSettings)}>
            <Settings />
            Settings…
            <kbd className="kbd menu-kbd">{`${modKeyLabel},`}</kbd>
          </button>
          <div className="menu-sep" role="separator" />
          <button type="button" role="menuitem" className="menu-item" onClick={choose(() => void store.signOut())}>
            <LogOut />
            Sign out
          </button>
        </div>
      ) : null}
    </div>
  );
}
