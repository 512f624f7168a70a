import { inShell, serviceBaseUrl } from '../bridge/platform';
import { errorText } from '../bridge/text';
import { useSignInButton } from '../shell/AccountMenu';
import { useAccount, useAccountStore } from '../stores/accountStore';
import { focusPlace } from '../ui/focus/focusKeeper';
import { Check, ExternalLink, LogOut, Pencil, User } from '../ui/icons/icons';
import { useToast } from '../ui/Toast/ToastProvider';
import { SettingsRow, SettingsSection } from './controls';

export const deviceNameMaxLength = 120;

/** The service's host name as the page shows it ("quorvane.com"). */
export function serviceDomain(baseUrl: string = serviceBaseUrl): string {
  try {
    return new URL(baseUrl).host;
  } catch {
    return baseUrl;
  }
}

export interface AccountTabProps {
  /** The text of a rename in progress, or null while not renaming; the dialog holds it. */
  pendingName: string | null;
  onPendingName: (name: string | null) => void;
}

// The account's controls stand in for each other, as the toolbar's do: signing in or out, or a rename done or
// cancelled, leaves the focus on the one that takes their place.
export function AccountTab({ pendingName, onPendingName }: AccountTabProps) {
  const { key } = useAccount();
  return key ? <SignedIn pendingName={pendingName} onPendingName={onPendingName} /> : <SignedOut />;
}

function SignedOut() {
  const { signingIn, cancelTip, signIn, cancel } = useSignInButton();

  return (
    <SettingsSection>
      <SettingsRow label="Quorvane account" help="Connects this computer to your account in your browser. Nothing to copy or paste.">
        {signingIn ? (
          <button type="button" className="btn btn-primary" data-tip={cancelTip} {...focusPlace('account')} onClick={cancel}>
            <span className="spinner" />
            Cancel sign-in
          </button>
        ) : (
          <button type="button" className="btn btn-primary" {...focusPlace('account')} onClick={() => void signIn()}>
            <User />
            Sign in with Quorvane
          </button>
        )}
      </SettingsRow>
      {inShell ? null : (
        <SettingsRow
          label="Browser preview"
          help="Signing in here only makes up a local sample account. Nothing reaches a server."
        />
      )}
    </SettingsSection>
  );
}

function SignedIn({ pendingName, onPendingName }: AccountTabProps) {
  const store = useAccountStore();
  const { deviceName, target } = useAccount();
  const { toast } = useToast();
  const domain = serviceDomain();

  const save = async () => {
    const name = pendingName;
    onPendingName(null);
    if (name === null) return;
    try {
      await store.rename(name);
    } catch (failure) {
      toast({ tone: 'error', title: 'Couldn’t rename this device', description: errorText(failure) });
    }
  };

  return (
    <>
      <SettingsSection title="This device">
        <SettingsRow label="Name" help="How this computer shows up in your account.">
          {pendingName === null ? (
            <div className="s-inline">
              <span className="s-value" data-selectable="">
                {deviceName || 'This computer'}
              </span>
              <button
                type="button"
                className="btn btn-ghost btn-icon btn-sm is-muted"
                aria-label="Rename device"
                data-tip="Rename"
                {...focusPlace('account')}
                onClick={() => onPendingName(deviceName)}
              >
                <Pencil />
              </button>
            </div>
          ) : (
            <form
              className="s-inline"
              onSubmit={(e) => {
                e.preventDefault();
                void save();
              }}
            >
              <input
                className="input s-input"
                autoFocus
                maxLength={deviceNameMaxLength}
                name="device-name"
                autoComplete="off"
                spellCheck={false}
                aria-label="Device name"
                {...focusPlace('account')}
                value={pendingName}
                // maxLength binds typing only; text that arrives any other way is held to the same limit.
                onChange={(e) => onPendingName(e.target.value.slice(0, deviceNameMaxLength))}
              />
              <button type="submit" className="btn btn-ghost btn-icon btn-sm" aria-label="Save name" data-tip="Save" {...focusPlace('account')}>
                <Check />
              </button>
            </form>
          )}
        </SettingsRow>
        <SettingsRow label="Sends to" help="The gallery this device is pointed at.">
          <span className="s-value muted">{target ?? 'No gallery yet'}</span>
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Quorvane">
        <SettingsRow label="Your account on the web" help={`Galleries, devices and billing live at ${domain}.`}>
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => void store.openWeb('/dashboard').catch(() => {})}>
            <ExternalLink />
            Open Quorvane
          </button>
        </SettingsRow>
        <SettingsRow label="Sign out" help="Disconnects this computer. Photos on disk are untouched.">
          <button type="button" className="btn btn-danger btn-sm" {...focusPlace('account')} onClick={() => void store.signOut()}>
            <LogOut />
            Sign out
          </button>
        </SettingsRow>
      </SettingsSection>
    </>
  );
}
