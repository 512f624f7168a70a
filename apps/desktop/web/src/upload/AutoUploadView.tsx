import type { ReactNode } from 'react';
import { ModeTabs, type Mode } from '../shell/ModeTabs';
import { Toolbar } from '../shell/Toolbar';
import { FolderSync } from '../ui/icons/icons';
import './AutoUploadView.css';

export interface AutoUploadViewProps {
  mode: Mode;
  onMode: (mode: Mode) => void;
  account: ReactNode;
}

// A stand-in for the auto-upload screen until it is built.
export function AutoUploadView({ mode, onMode, account }: AutoUploadViewProps) {
  return (
    <div className="upload-mode">
      <Toolbar
        center={<ModeTabs mode={mode} onMode={onMode} />}
        end={account}
      />
      <div className="u-page">
        <FolderSync className="u-icon" />
        <h1>Auto-upload</h1>
        <p className="muted">Pick a gallery and a folder; every new photo in it goes to that gallery as it lands.</p>
      </div>
    </div>
  );
}
