import { useEffect, useMemo } from 'react';
import type { DataSource } from '../bridge/source';
import { CullView } from '../cull/CullView';
import { slowSignInMs, useAccount, useAccountStore } from '../stores/accountStore';
import { AutoUploadView } from '../upload/AutoUploadView';
import { focusScreen } from '../ui/focus/focusKeeper';
import { useToast } from '../ui/Toast/ToastProvider';
import { AccountMenu } from './AccountMenu';
import type { Mode } from './ModeTabs';
import { checkForUpdatesOnce } from './updates';
import './AppShell.css';

export interface AppShellProps {
  mode: Mode;
  onMode: (mode: Mode) => void;
  source: DataSource;
  onSettings: () => void;
  suspended: boolean;
}

/**
 * Both working screens stay mounted and only the current one shows, so an open cull session and the upload log
 * survive mode switches. While suspended the tour replays over it: the tour, a modal layer, makes both inert. Each
 * is a screen of its own to the focus keeper: a control of the screen a mode switch hides has no stand-in on the
 * other, whose own main part takes the focus.
 */
export function AppShell({ mode, onMode, source, onSettings, suspended }: AppShellProps) {
  const { toast } = useToast();

  useEffect(() => {
    checkForUpdatesOnce(toast);
  }, [toast]);

  useSlowSignInNotice();

  const account = useMemo(() => <AccountMenu onSettings={onSettings} />, [onSettings]);
  return (
    <>
      <div className={`mode-host${mode === 'cull' ? '' : ' is-hidden'}`} {...focusScreen}>
        <CullView source={source} mode={mode} onMode={onMode} account={account} suspended={suspended} />
      </div>
      <div className={`mode-host${mode === 'upload' ? '' : ' is-hidden'}`} {...focusScreen}>
        <AutoUploadView mode={mode} onMode={onMode} account={account} />
      </div>
    </>
  );
}

/** A sticky notice once a browser sign-in has been pending for 45 s; it goes when the attempt ends. */
function useSlowSignInNotice(): void {
  const store = useAccountStore();
  const { signingIn, signingInSince } = useAccount();
  const { toast, dismiss } = useToast();

  useEffect(() => {
    if (!signingIn) return;
    let shown: number | null = null;
    const timer = setTimeout(() => {
      shown = toast({
        tone: 'info',
        duration: 0,
        title: 'Still waiting for your browser',
        description: 'If you closed it, cancel and sign in again. This gives up on its own after 10 minutes.',
        action: { label: 'Cancel sign-in', onClick: () => store.cancelSignIn() },
      });
    }, slowSignInMs);
    return () => {
      clearTimeout(timer);
      if (shown !== null) dismiss(shown);
    };
    // A new attempt has a new start time, so it counts afresh even when the cancel of the old one and its own
    // start land in one render.
  }, [signingIn, signingInSince, store, toast, dismiss]);
}
