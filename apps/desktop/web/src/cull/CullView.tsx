import { useEffect, useState, type ReactNode } from 'react';
import type { DataSource, OpenResult } from '../bridge/source';
import { errorText } from '../bridge/text';
import { ModeSwapButton } from '../shell/ModeSwapButton';
import { ModeTabs, type Mode } from '../shell/ModeTabs';
import { Toolbar } from '../shell/Toolbar';
import { FolderOpen, Keyboard } from '../ui/icons/icons';
import { ShortcutSheet } from '../ui/ShortcutSheet/ShortcutSheet';
import { useToast } from '../ui/Toast/ToastProvider';
import './CullView.css';

export interface CullViewProps {
  source: DataSource;
  mode: Mode;
  onMode: (mode: Mode) => void;
  account?: ReactNode;
  suspended: boolean;
}

// A stand-in for the cull workspace: it opens a folder through the data source and lays out its thumbnails.
export function CullView({ source, mode, onMode, account, suspended }: CullViewProps) {
  const { toast } = useToast();
  const [opened, setOpened] = useState<OpenResult | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  const [sheetOpen, setSheetOpen] = useState(false);
  const active = mode === 'cull' && !suspended;

  useEffect(() => {
    if (!active || sheetOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== '?' || e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement) return;
      e.preventDefault();
      setSheetOpen(true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active, sheetOpen]);

  const open = async () => {
    if (!source.openFolder) return;
    try {
      const result = await source.openFolder((name) => setOpening(name));
      if (result) setOpened(result);
    } catch (failure) {
      toast({ tone: 'error', title: 'Couldn’t open the folder', description: errorText(failure) });
    } finally {
      setOpening(null);
    }
  };

  const end = (
    <>
      <button type="button" className="btn btn-ghost btn-icon is-muted" data-tip="Keyboard shortcuts" data-kbd="?" aria-label="Keyboard shortcuts" onClick={() => setSheetOpen(true)}>
        <Keyboard />
      </button>
      {account}
    </>
  );

  return (
    <div className={`cull-layout${opened ? '' : ' is-empty'}`}>
      <Toolbar
        start={opened ? <span className="cull-folder">{opened.name}</span> : null}
        center={opened ? null : <ModeTabs mode={mode} onMode={onMode} />}
        end={
          <>
            {opened ? <ModeSwapButton mode={mode} onMode={onMode} /> : null}
            {end}
          </>
        }
      />
      {opened ? (
        <div className="cull-grid">
          {opened.photos.map((photo) => (
            <figure key={photo.id} className="cull-cell">
              <img src={photo.thumbUrl} alt="" loading="lazy" />
              <figcaption data-selectable="">{photo.name}</figcaption>
            </figure>
          ))}
        </div>
      ) : (
        <div className="empty">
          <img className="empty-logo" src="/logo.png" alt="" width={56} height={56} />
          <h1>{opening ? `Opening ${opening}…` : 'Open a shoot to start culling'}</h1>
          <button type="button" className="btn btn-primary btn-lg" onClick={() => void open()} disabled={opening !== null}>
            {opening ? <span className="spinner" /> : <FolderOpen />}
            Open folder
          </button>
        </div>
      )}
      {sheetOpen ? <ShortcutSheet onClose={() => setSheetOpen(false)} /> : null}
    </div>
  );
}
