import { useMemo } from 'react';
import { counted } from '../../bridge/text';
import { busyButton } from '../../ui/focus/busyButton';
import { focusClaim, focusRegion } from '../../ui/focus/focusKeeper';
import { ChevronRight, Folder, Images, X } from '../../ui/icons/icons';
import { savedVerdictCounts, type RecentFolder } from '../persistence/recentFolders';
import './CullEmptyState.css';

// The workspace with no photos: the invitation to choose (or drop) a folder and the folders opened lately, each
// with how far its cull has got.

/** Recent folders listed on the empty screen; the library pane lists them all. */
export const recentShown = 4;

export interface CullEmptyStateProps {
  onImport: () => void;
  /** "Choose a folder" takes the focus as it appears (the user arrived by launching or opening). */
  invite: boolean;
  busy: boolean;
  dragging: boolean;
  canDrop: boolean;
  recent: readonly RecentFolder[];
  onOpenRecent: (path: string) => void;
  onForget: (path: string) => void;
}

/** A recent folder's line of figures, from its saved verdicts. */
export function recentFigures(count: number, kept: number, rejected: number): string {
  const reviewed = kept + rejected;
  const photos = counted(count, 'photo');
  if (reviewed === 0) return `${photos}, not started`;
  if (reviewed >= count) return `${photos}, reviewed, ${kept} kept`;
  return `${photos}, ${Math.round((reviewed / count) * 100)}% reviewed, ${kept} kept`;
}

export function CullEmptyState({ onImport, invite, busy, dragging, canDrop, recent, onOpenRecent, onForget }: CullEmptyStateProps) {
  // Read again whenever the list changes, not on every render: each row reads a saved record from storage.
  const rows = useMemo(
    () =>
      recent.slice(0, recentShown).map((folder) => {
        const { kept, rejected } = savedVerdictCounts(folder.path);
        return { folder, figures: recentFigures(folder.count, kept, rejected) };
      }),
    [recent],
  );

  return (
    // Holds the focus itself when a recent folder's row goes from under it, and when the user's own action emptied
    // the shoot.
    <div className={dragging ? 'empty is-dragging' : 'empty'} role="region" aria-label="Cull your shoot" tabIndex={-1} {...focusRegion('main')}>
      <div className="drop-zone">
        <Images className="drop-icon" />
        <h1>Cull your shoot</h1>
        <p className="drop-text">Point Quorvane at a folder of RAWs or JPEGs and cull it at keyboard speed.</p>
        {/* Busy, it keeps the focus while the folder dialog is open. */}
        <button type="button" className="btn btn-primary btn-lg" {...(invite ? focusClaim : {})} {...busyButton(busy, onImport)}>
          <Folder />
          Choose a folder
        </button>
        <p className="drop-hint">{canDrop ? 'or drop a folder anywhere in this window' : 'Photos stay on your machine.'}</p>
      </div>
      {rows.length > 0 ? (
        <section className="recent" aria-label="Recent folders">
          <h2 className="recent-title">Recent</h2>
          <ul className="recent-list">
            {rows.map(({ folder, figures }) => (
              <li key={folder.path} className="recent-row">
                <button type="button" className="recent-open" data-tip={folder.path} disabled={busy} onClick={() => onOpenRecent(folder.path)}>
                  <Folder className="recent-icon" />
                  <span className="recent-text">
                    <span className="recent-name">{folder.name}</span>
                    <span className="recent-figures num">{figures}</span>
                  </span>
                  <ChevronRight className="recent-chevron" />
                </button>
                <button
                  type="button"
                  className="recent-remove btn btn-ghost btn-icon btn-sm is-muted"
                  data-tip="Remove from recent (files on disk untouched)"
                  aria-label={`Remove ${folder.name} from recent`}
                  onClick={() => onForget(folder.path)}
                >
                  <X />
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}
