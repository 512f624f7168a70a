import type { ReactNode } from 'react';
import { modKeyLabel } from '../../bridge/platform';
import { Toolbar } from '../../shell/Toolbar';
import { busyButton } from '../../ui/focus/busyButton';
import { focusClaim, focusPlace } from '../../ui/focus/focusKeeper';
import { Folder, Scan, Send } from '../../ui/icons/icons';
import type { CullCounts, CullFilter, PassState } from '../state/cullState';
import './CullToolbar.css';

export interface CullToolbarProps {
  /** Items for the end of the toolbar, after the send button. */
  trailing?: ReactNode;
  paneOpen: boolean;
  onTogglePane: () => void;
  counts: CullCounts;
  filter: CullFilter;
  onFilter: (filter: CullFilter) => void;
  cullStatus: PassState['status'];
  cullProgress: PassState;
  onSuggest: () => void;
  onSend: () => void;
  /** Progress of a send under way, or null. */
  sending: { done: number; total: number } | null;
}

const filterTabs: readonly { key: CullFilter; label: string; count: (c: CullCounts) => number }[] = [
  { key: 'all', label: 'All', count: (c) => c.total },
  { key: 'flagged', label: 'Flagged', count: (c) => c.flagged },
  { key: 'keepers', label: 'Keepers', count: (c) => c.keep },
  { key: 'rejects', label: 'Rejects', count: (c) => c.reject },
];

/** The pass button's labels: the long one for a roomy toolbar, the short one once it compacts. */
export function passLabels(status: PassState['status'], progress: PassState): { long: string; short: string } {
  if (status === 'running') {
    const fraction = `${progress.done}/${progress.total}`;
    return { long: `Analysing ${fraction}`, short: fraction };
  }
  return status === 'done' ? { long: 'Re-run suggestions', short: 'Re-run' } : { long: 'Suggest throwaways', short: 'Suggest' };
}

export function CullToolbar({
  trailing,
  paneOpen,
  onTogglePane,
  counts,
  filter,
  onFilter,
  cullStatus,
  cullProgress,
  onSuggest,
  onSend,
  sending,
}: CullToolbarProps) {
  const running = cullStatus === 'running';
  const pass = passLabels(cullStatus, cullProgress);
  const keep = counts.keep;
  const sendText = sending
    ? `Sending ${sending.done}/${sending.total}`
    : `Send${keep > 0 ? ` ${keep}` : ''}${keep === 1 ? ' keeper' : ' keepers'}`;

  const start = paneOpen ? null : (
    <button
      type="button"
      className="btn btn-ghost btn-icon is-muted"
      data-tip="Show your folders"
      data-kbd={`${modKeyLabel}\\`}
      aria-label="Show your folders"
      // It stands in for the pane, closed: the focus goes here when the pane hides, or a folder opens meanwhile.
      {...focusPlace('pane')}
      {...focusClaim}
      onClick={onTogglePane}
    >
      <Folder />
    </button>
  );

  const center = (
    <div className="seg filters" role="tablist" aria-label="Filter" data-fit="">
      {filterTabs
        .filter((tab) => tab.key !== 'flagged' || counts.flagged > 0 || filter === 'flagged')
        .map((tab) => (
          <button key={tab.key} type="button" role="tab" aria-selected={filter === tab.key} onClick={() => onFilter(tab.key)}>
            {tab.label}
            <span className="n">{tab.count(counts)}</span>
          </button>
        ))}
    </div>
  );

  // Every text sits in a part that compaction may hide, so each button names itself for assistive technology.
  const end = (
    <>
      <span className="tip-host" data-tip="Flag soft, eyes-closed, clipped and duplicate frames. On your machine; nothing uploads.">
        {/* Busy, it keeps the focus while the pass runs. */}
        <button type="button" className="btn btn-secondary" aria-label={pass.long} {...busyButton(running, onSuggest)}>
          {running ? <span className="spinner" /> : <Scan />}
          <span className="label-opt-lg">{pass.long}</span>
          <span className="label-short label-opt">{pass.short}</span>
        </button>
      </span>
      <span className="tip-host" data-tip={keep === 0 ? 'Mark some keepers first' : 'Upload only the keepers to a Quorvane gallery'}>
        {/* Busy, it keeps the focus while the keepers go up. */}
        <button type="button" className="btn btn-primary" disabled={keep === 0} aria-label={sendText} {...busyButton(sending !== null, onSend)}>
          {sending ? (
            <>
              <span className="spinner" />
              <span className="label-opt">{`Sending ${sending.done}/${sending.total}`}</span>
            </>
          ) : (
            <>
              <Send />
              <span className="label-opt">
                {`Send${keep > 0 ? ` ${keep}` : ''}`}
                <span className="label-opt-lg">{keep === 1 ? ' keeper' : ' keepers'}</span>
              </span>
            </>
          )}
        </button>
      </span>
      {trailing}
    </>
  );

  return <Toolbar start={start} center={center} end={end} />;
}
