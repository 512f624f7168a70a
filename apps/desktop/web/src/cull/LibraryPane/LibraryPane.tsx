import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { dragRegionAttribute, isMacShell, modKeyLabel } from '../../bridge/platform';
import type { CullPhoto } from '../../bridge/source';
import { prefsStore, usePrefs } from '../../stores/prefsStore';
import { busyButton } from '../../ui/focus/busyButton';
import { focusClaim, focusPlace } from '../../ui/focus/focusKeeper';
import { useFocusFollowsCurrent } from '../../ui/focus/followCurrent';
import { Check, CheckCircle, Folder, FolderOpen, Grid, Keyboard, ListIcon, PanelLeft, X } from '../../ui/icons/icons';
import { flagInfo } from '../flags';
import { PreviewImage } from '../PreviewImage/PreviewImage';
import type { SaveState } from '../persistence/autosave';
import type { RecentFolder } from '../persistence/recentFolders';
import { reviewedPercent } from '../reviewed';
import { verdictOf, type CullCounts, type Verdict, type Verdicts } from '../state/cullState';
import { entriesWithin, entryBox, paneGeometry, scrollToShow, trackHeight } from './paneLayout';
import './LibraryPane.css';

export interface LibraryPaneProps {
  open: boolean;
  onToggle: () => void;
  /** The recent folders, most recent first. */
  bins: readonly RecentFolder[];
  /** The open folder's path, or null. */
  activePath: string | null;
  onOpenBin: (folder: RecentFolder) => void;
  onRemoveBin: (path: string) => void;
  onAddFolder: () => void;
  saveState: SaveState;
  onHelp: () => void;
  /** A folder is being opened; the open buttons wait. */
  busy: boolean;
  counts: CullCounts;
  photos: readonly CullPhoto[];
  verdicts: Verdicts;
  cursor: number;
  onPick: (index: number) => void;
}

const drag = { [dragRegionAttribute]: '' };
/** Entries are drawn this far above and below the list's view, at least. */
const minOverscan = 300;

interface FileEntryProps {
  photo: CullPhoto;
  index: number;
  count: number;
  active: boolean;
  verdict: Verdict | null;
  thumbs: boolean;
  /** Place on the list's track; a cell also takes its width. */
  top: number;
  left: number;
  width: number;
  onPick: (index: number) => void;
}

// Entries re-render only when their own props change: moving the cursor touches two of them.
const FileEntry = memo(function FileEntry({ photo, index, count, active, verdict, thumbs, top, left, width, onPick }: FileEntryProps) {
  const common = {
    type: 'button' as const,
    role: 'option',
    'aria-selected': active,
    'aria-current': active ? ('true' as const) : undefined,
    'aria-posinset': index + 1,
    'aria-setsize': count,
    tabIndex: -1,
    onClick: () => onPick(index),
  };
  if (thumbs) {
    return (
      <button
        {...common}
        style={{ top, left, width }}
        className={`pane-cell${active ? ' is-active' : ''}${verdict ? ` ${verdict}` : ''}`}
        aria-label={photo.name}
        data-tip={photo.name}
      >
        <PreviewImage src={photo.thumbUrl} lazy />
        {verdict ? <span className={`vdot ${verdict}`} /> : null}
      </button>
    );
  }
  const FlagIcon = photo.flag ? flagInfo[photo.flag].Icon : null;
  return (
    <button {...common} style={{ top }} className={`pane-row is-file${active ? ' is-active' : ''}`}>
      <span className="pane-file" data-selectable="">
        {photo.name}
      </span>
      {FlagIcon ? <FlagIcon className={`pane-flag ${photo.flag}`} /> : null}
      <span className={verdict ? `vdot ${verdict}` : 'vdot'} />
    </button>
  );
});

export function LibraryPane({
  open,
  onToggle,
  bins,
  activePath,
  onOpenBin,
  onRemoveBin,
  onAddFolder,
  saveState,
  onHelp,
  busy,
  counts,
  photos,
  verdicts,
  cursor,
  onPick,
}: LibraryPaneProps) {
  const { paneView } = usePrefs();
  const thumbs = paneView === 'thumbs';
  const listRef = useRef<HTMLDivElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const [trackWidth, setTrackWidth] = useState(0);
  const geometry = useMemo(() => paneGeometry(thumbs, trackWidth), [thumbs, trackWidth]);
  // Only the entries near the list's scroll position are drawn: a folder can hold thousands of photos.
  const [range, setRange] = useState({ first: 0, end: 0 });

  const pickRef = useRef(onPick);
  const shapeRef = useRef({ geometry, count: photos.length });
  useLayoutEffect(() => {
    pickRef.current = onPick;
    shapeRef.current = { geometry, count: photos.length };
  });
  const pick = useCallback((index: number) => pickRef.current(index), []);

  const updateRange = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const { geometry: g, count } = shapeRef.current;
    const overscan = Math.max(minOverscan, list.clientHeight);
    const from = list.scrollTop - g.top - overscan;
    const next = entriesWithin(g, count, from, from + list.clientHeight + 2 * overscan);
    setRange((prev) => (prev.first === next.first && prev.end === next.end ? prev : next));
  }, []);

  useLayoutEffect(updateRange, [geometry, photos.length, updateRange]);

  useLayoutEffect(() => {
    const list = listRef.current;
    const track = trackRef.current;
    if (!list || !track) return;
    const measure = () => {
      setTrackWidth(track.clientWidth);
      updateRange();
    };
    measure();
    list.addEventListener('scroll', updateRange, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(list);
    return () => {
      list.removeEventListener('scroll', updateRange);
      observer?.disconnect();
    };
  }, [updateRange]);

  // Only the file list scrolls, and only as far as needed to show the entry.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || cursor >= shapeRef.current.count) return;
    const next = scrollToShow(geometry, cursor, list.scrollTop, list.clientHeight);
    if (next !== list.scrollTop) {
      list.scrollTop = next;
      updateRange();
    }
  }, [cursor, geometry, updateRange]);

  useFocusFollowsCurrent(listRef, photos[cursor]?.id ?? null);

  const saving = saveState === 'saving';

  return (
    // Closed, nothing in it takes the focus or a click; the toolbar's button to show it stands in for its own.
    <aside className={open ? 'pane' : 'pane is-closed'} {...(open ? {} : { inert: '' })}>
      <div className={isMacShell ? 'pane-strip is-mac' : 'pane-strip'} {...drag}>
        <button
          type="button"
          className="btn btn-ghost btn-icon btn-sm is-muted"
          data-tip="Hide the pane"
          data-kbd={`${modKeyLabel}\\`}
          aria-label="Hide the pane"
          {...focusPlace('pane')}
          onClick={onToggle}
        >
          <PanelLeft />
        </button>
      </div>

      <section className="pane-section pane-folders">
        <h2 className="pane-title">Folders</h2>
        {bins.map((bin) => {
          const active = bin.path === activePath;
          return (
            <div key={bin.path} className="pane-bin">
              <button
                type="button"
                className={active ? 'pane-row is-active' : 'pane-row'}
                data-tip={bin.path}
                disabled={busy}
                // The open folder is already here; opening it again would only reset the view. A folder just
                // opened takes the focus that went with the screen before it.
                {...(active ? focusClaim : {})}
                onClick={active ? undefined : () => onOpenBin(bin)}
              >
                <Folder />
                <span className="pane-name">{bin.name}</span>
                <span className="pane-count num">{bin.count}</span>
              </button>
              {active ? (
                <div className="pane-stats" data-tip="Reviewed / kept / rejected">
                  <span className="pane-reviewed">
                    Reviewed <span className="num">{`${reviewedPercent(counts)}%`}</span>
                  </span>
                  <span className="pane-stat keep num">
                    <Check />
                    {counts.keep}
                  </span>
                  <span className="pane-stat reject num">
                    <X />
                    {counts.reject}
                  </span>
                  {saveState === 'idle' ? null : (
                    <span
                      className={saving ? 'pane-save is-saving' : 'pane-save'}
                      role="img"
                      aria-label={saving ? 'Saving' : 'Saved'}
                      data-tip={saving ? 'Saving your progress on this computer' : 'Progress saved on this computer; it restores when the folder reopens'}
                    >
                      <CheckCircle />
                    </span>
                  )}
                </div>
              ) : (
                <button
                  type="button"
                  className="pane-remove btn btn-ghost btn-icon btn-sm is-muted"
                  data-tip="Remove from this list (files on disk untouched)"
                  aria-label={`Remove ${bin.name} from the list`}
                  onClick={() => onRemoveBin(bin.path)}
                >
                  <X />
                </button>
              )}
            </div>
          );
        })}
        {/* Busy, it keeps the focus while the folder dialog is open. */}
        <button type="button" className="pane-row is-quiet" {...busyButton(busy, onAddFolder)}>
          <FolderOpen />
          <span className="pane-name">Add a folder</span>
        </button>
      </section>

      <section className="pane-section pane-files-section">
        <div className="pane-files-head">
          <h2 className="pane-title">
            Files <span className="num">{counts.total}</span>
          </h2>
          <div className="seg pane-switch" role="group" aria-label="File list view">
            <button
              type="button"
              className={thumbs ? undefined : 'is-on'}
              aria-pressed={!thumbs}
              aria-label="List view"
              onClick={() => prefsStore.set({ paneView: 'list' })}
            >
              <ListIcon />
            </button>
            <button
              type="button"
              className={thumbs ? 'is-on' : undefined}
              aria-pressed={thumbs}
              aria-label="Thumbnail view"
              onClick={() => prefsStore.set({ paneView: 'thumbs' })}
            >
              <Grid />
            </button>
          </div>
        </div>
        <div ref={listRef} className={thumbs ? 'pane-files is-thumbs' : 'pane-files'} role="listbox" aria-label="Files">
          <div ref={trackRef} className="pane-files-track" style={{ height: trackHeight(geometry, photos.length) }}>
            {photos.slice(range.first, range.end).map((photo, k) => {
              const index = range.first + k;
              const box = entryBox(geometry, index);
              return (
                <FileEntry
                  key={photo.id}
                  photo={photo}
                  index={index}
                  count={photos.length}
                  active={index === cursor}
                  verdict={verdictOf(verdicts, photo.id)}
                  thumbs={thumbs}
                  top={box.top}
                  left={box.left}
                  width={box.width}
                  onPick={pick}
                />
              );
            })}
          </div>
        </div>
      </section>

      <button type="button" className="pane-row pane-foot" onClick={onHelp}>
        <Keyboard />
        <span className="pane-name">Keyboard shortcuts</span>
        <kbd className="kbd">?</kbd>
      </button>
    </aside>
  );
}
