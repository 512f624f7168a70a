import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { counted } from '../../bridge/text';
import { signInFromButton } from '../../shell/AccountMenu';
import { signInTip, useAccount, useAccountStore, useSlowSignIn } from '../../stores/accountStore';
import { ChevronRight, ExternalLink, Image, User } from '../../ui/icons/icons';
import { useModalLayer } from '../../ui/Modal/modalLayers';
import { useToast } from '../../ui/Toast/ToastProvider';
import './SendKeepersDialog.css';

export interface SendKeepersDialogProps {
  keeperCount: number;
  onPick: (galleryId: string) => void;
  onClose: () => void;
}

/** More galleries than this and the picker offers a search field. */
export const searchAbove = 6;

/**
 * Where the focus goes in the dialog: the search field when there is one, else the highlighted gallery, else what
 * the body offers (signing in, the dashboard). None while the galleries load: the dialog itself holds it then.
 */
function firstControl(dialog: HTMLElement | null): HTMLElement | null {
  return dialog?.querySelector<HTMLElement>('.picker-search input, .gallery-row.is-active, .modal-body button') ?? null;
}

function galleryRow(dialog: HTMLElement | null, index: number): HTMLElement | null {
  return dialog?.querySelectorAll<HTMLElement>('.gallery-row')[index] ?? null;
}

export function SendKeepersDialog({ keeperCount, onPick, onClose }: SendKeepersDialogProps) {
  const store = useAccountStore();
  const { key, galleries: stored, signingIn } = useAccount();
  const slow = useSlowSignIn();
  const { toast } = useToast();
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [active, setActive] = useState(0);
  const searchField = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  // While the galleries load it has no control to offer yet: the dialog itself holds the focus, also when a dialog
  // over it closes, so that an Enter meant for a gallery never lands on Cancel.
  const isTopmost = useModalLayer(dialog, () => firstControl(dialog.current) ?? dialog.current);
  // A press that starts inside the dialog and ends on the scrim is no click on the scrim.
  const pressedScrim = useRef(false);

  const signedIn = key !== '';
  const galleries = signedIn ? stored : [];
  const waiting = signedIn && loading && galleries.length === 0;
  const needle = search.trim().toLowerCase();
  const matches = needle ? galleries.filter((g) => g.name.toLowerCase().includes(needle)) : galleries;
  const searchable = signedIn && galleries.length > searchAbove;

  // On opening, and again once the user signs in from here, fetch the galleries afresh.
  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    setLoading(true);
    void store.refresh().finally(() => {
      if (live) setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [signedIn, store]);

  // The body's content arrives after the dialog opens (the galleries, the signed-in view): the focus, still on the
  // dialog itself or lost with a control that went, moves to what it offers now, or to the dialog itself while
  // it offers nothing yet. Before paint, and so before the page's focus keeper would take it elsewhere.
  const content = !signedIn ? 'sign-in' : waiting ? 'waiting' : galleries.length === 0 ? 'none' : matches.length;
  useLayoutEffect(() => {
    if (!isTopmost()) return;
    const lost = document.activeElement === dialog.current || document.activeElement === document.body;
    if (searchable) searchField.current?.focus();
    else if (lost) (firstControl(dialog.current) ?? dialog.current)?.focus();
  }, [searchable, galleries.length, content, isTopmost]);

  // Read by the key listener, which is registered once for the dialog's life.
  const latest = useRef({ matches, active, onPick, onClose });
  latest.current = { matches, active, onPick, onClose };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // A layer over this one (Settings, the replayed tour) takes its own keys.
      if (!isTopmost()) return;
      const { matches, active, onPick, onClose } = latest.current;
      switch (e.key) {
        case 'Escape':
          e.stopImmediatePropagation();
          e.preventDefault();
          onClose();
          break;
        case 'ArrowDown':
        case 'ArrowUp': {
          e.preventDefault();
          const next = e.key === 'ArrowDown' ? Math.min(active + 1, Math.max(0, matches.length - 1)) : Math.max(active - 1, 0);
          setActive(next);
          // The focus goes along, so that Enter on it presses the row marked; typing keeps the search field.
          if (document.activeElement !== searchField.current) galleryRow(dialog.current, next)?.focus();
          break;
        }
        case 'Enter': {
          // A focused control of the dialog (a gallery row, which is the highlighted one, Cancel, the sign-in
          // button) takes its own Enter; in the search field, or with no control focused, Enter picks the
          // highlighted gallery.
          const onControl = e.target !== searchField.current && e.target !== dialog.current;
          if (onControl && e.target instanceof Node && dialog.current?.contains(e.target)) break;
          if (matches[active]) {
            e.preventDefault();
            onPick(matches[active].id);
          }
          break;
        }
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [isTopmost]);

  const title = `Send ${counted(keeperCount, 'keeper')}`;

  let body;
  if (signedIn && waiting) {
    body = (
      <p className="modal-note">
        <span className="spinner" /> Loading your galleries…
      </p>
    );
  } else if (signedIn && galleries.length === 0) {
    body = (
      <div className="modal-note picker-empty">
        <p>No galleries yet. Create one in Quorvane, then send.</p>
        <button type="button" className="btn btn-secondary" onClick={() => void store.openWeb('/dashboard').catch(() => {})}>
          <ExternalLink />
          Open Quorvane
        </button>
      </div>
    );
  } else if (signedIn && matches.length === 0) {
    body = <p className="modal-note">{`No gallery matches “${search}”.`}</p>;
  } else if (signedIn) {
    body = (
      <div className="gallery-list">
        {matches.map((g, i) => (
          <button
            key={g.id}
            type="button"
            className={`gallery-row${i === active ? ' is-active' : ''}`}
            aria-current={i === active ? 'true' : undefined}
            // The list is one stop for Tab, at the highlighted row; the arrows move within it.
            tabIndex={i === active ? 0 : -1}
            onClick={() => onPick(g.id)}
            onFocus={() => setActive(i)}
            onMouseEnter={(e) => {
              setActive(i);
              // A focused row and the highlight are one: Enter must press the row that shows as marked.
              if (document.activeElement?.classList.contains('gallery-row')) e.currentTarget.focus();
            }}
          >
            <span className="gallery-tile">
              <Image />
            </span>
            <span className="gallery-name">{g.name}</span>
            <ChevronRight className="gallery-chevron" />
          </button>
        ))}
      </div>
    );
  } else {
    body = (
      <div className="modal-note picker-signin">
        <p>Keepers go to a gallery in your Quorvane account.</p>
        {signingIn ? (
          <button type="button" className="btn btn-primary" data-tip={signInTip(slow)} onClick={() => store.cancelSignIn()}>
            <span className="spinner" />
            Cancel sign-in
          </button>
        ) : (
          <button type="button" className="btn btn-primary" onClick={() => void signInFromButton(store, toast)}>
            <User />
            Sign in with Quorvane
          </button>
        )}
      </div>
    );
  }

  return (
    <div
      className="modal-scrim"
      onMouseDown={(e) => {
        pressedScrim.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedScrim.current) onClose();
      }}
    >
      <div ref={dialog} className="modal send-dialog" role="dialog" aria-modal="true" aria-label="Send keepers" tabIndex={-1}>
        <div className="modal-head">
          <h2>{title}</h2>
          <p className="modal-sub">Only the keepers upload, straight into the gallery you pick.</p>
        </div>
        {searchable ? (
          <div className="picker-search">
            <input
              ref={searchField}
              className="input"
              type="text"
              name="gallery-search"
              placeholder="Find a gallery…"
              autoComplete="off"
              spellCheck={false}
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                setActive(0);
              }}
            />
          </div>
        ) : null}
        <div className="modal-body">{body}</div>
        <div className="modal-foot">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
