import { useEffect, type ReactNode } from 'react';
import type { DataSource } from '../bridge/source';
import { CullView } from '../cull/CullView';
import { AutoUploadView } from '../upload/AutoUploadView';
import { useToast } from '../ui/Toast/ToastProvider';
import type { Mode } from './ModeTabs';
import { checkForUpdatesOnce } from './updates';
import './AppShell.css';

export interface AppShellProps {
  mode: Mode;
  onMode: (mode: Mode) => void;
  source: DataSource;
  onSettings: () => void;
  suspended: boolean;
  /** The account control both views show; absent until the account menu exists. */
  account?: ReactNode;
}

/**
 * Both working screens stay mounted and only the current one shows, so an open cull session and the upload log
 * survive mode switches. While suspended (the tour replays over it) nothing inside takes focus or input.
 */
export function AppShell({ mode, onMode, source, onSettings, suspended, account }: AppShellProps) {
  const { toast } = useToast();

  useEffect(() => {
    checkForUpdatesOnce(toast);
  }, [toast]);

  const inert = suspended ? { inert: '' } : {};
  return (
    <>
      <div className={`mode-host${mode === 'cull' ? '' : ' is-hidden'}`} {...inert}>
        <CullView source={source} mode={mode} onMode={onMode} account={account} onSettings={onSettings} suspended={suspended} />
      </div>
      <div className={`mode-host${mode === 'upload' ? '' : ' is-hidden'}`} {...inert}>
        <AutoUploadView mode={mode} onMode={onMode} account={account} onSettings={onSettings} />
      </div>
    </>
  );
}
