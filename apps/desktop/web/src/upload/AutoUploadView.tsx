import { useEffect, useReducer, useRef, useState, type ReactNode } from 'react';
import { callCommand, listen, type Unlisten } from '../bridge/commands';
import { inShell, serviceBaseUrl } from '../bridge/platform';
import { errorText, withoutSecret } from '../bridge/text';
import { signInFromButton } from '../shell/AccountMenu';
import { ModeTabs, type Mode } from '../shell/ModeTabs';
import { Toolbar } from '../shell/Toolbar';
import { signInTip, useAccount, useAccountStore, useSlowSignIn } from '../stores/accountStore';
import { prefsStore } from '../stores/prefsStore';
import { focusRegion } from '../ui/focus/focusKeeper';
import { Alert, Check, ChevronDown, Folder, FolderSync, Play, Stop, User } from '../ui/icons/icons';
import { useToast } from '../ui/Toast/ToastProvider';
import { emptyUploadLog, shortenHome, uploadLogReducer, type UploadEvent, type UploadRow } from './uploadLog';
import './AutoUploadView.css';

export const folderKey = 'quorvane.folder';

export interface AutoUploadViewProps {
  mode: Mode;
  onMode: (mode: Mode) => void;
  account: ReactNode;
}

function rememberedFolder(): string {
  if (!prefsStore.get().rememberFolder) return '';
  try {
    return localStorage.getItem(folderKey) ?? '';
  } catch {
    return '';
  }
}

function guideLine(target: string | null, folder: string, running: boolean, rows: number): string {
  if (!target) return 'Pick the gallery new photos should land in.';
  if (!folder) return 'Choose the folder your camera or card reader saves into.';
  if (!running) return 'Press Start, then shoot. Anything that lands in that folder uploads on its own.';
  if (rows === 0) return 'Waiting for photos. Drop them into the watch folder and they upload automatically.';
  return '';
}

/**
 * The screen of mode "upload". It stays mounted for the page's life, so its "upload" listener and its log go on
 * while Cull shows; it never starts the watcher by itself.
 */
export function AutoUploadView({ mode, onMode, account }: AutoUploadViewProps) {
  const store = useAccountStore();
  const { key, target, galleries } = useAccount();
  const { toast } = useToast();
  const [folder, setFolder] = useState(rememberedFolder);
  const [running, setRunning] = useState(false);
  const [log, dispatch] = useReducer(uploadLogReducer, emptyUploadLog);
  // A start or stop still waiting for its answer; a second press meanwhile is ignored.
  const busy = useRef(false);

  const signedIn = key !== '';
  const selectedId = galleries.find((g) => g.name === target)?.id ?? '';

  useEffect(() => {
    if (signedIn) void store.refresh();
  }, [signedIn, store]);

  useEffect(() => {
    if (!inShell) return;
    let live = true;
    let unlisten: Unlisten | null = null;
    listen<UploadEvent>('upload', (e) => dispatch({ type: 'event', event: e.payload })).then(
      (remove) => {
        if (live) unlisten = remove;
        else remove();
      },
      () => {},
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  // Signing out while watching stops the watcher: it would go on uploading with the key just given up.
  useEffect(() => {
    if (signedIn || !running) return;
    setRunning(false);
    callCommand('stop_uploader').catch(() => {});
  }, [signedIn, running]);

  const chooseFolder = async () => {
    let path: string | null;
    try {
      const { openFolderDialog } = await import('../bridge/shell/dialog');
      path = await openFolderDialog('Choose the folder to watch');
    } catch {
      return;
    }
    if (path === null) return;
    setFolder(path);
    if (!prefsStore.get().rememberFolder) return;
    try {
      localStorage.setItem(folderKey, path);
    } catch {
      // Without storage the folder is simply not remembered.
    }
  };

  const changeGallery = (galleryId: string) => {
    store.setGallery(galleryId).catch((failure: unknown) => {
      toast({ tone: 'error', title: 'Couldn’t change the gallery', description: errorText(failure) });
    });
  };

  const startOrStop = async () => {
    if (busy.current) return;
    if (running) {
      busy.current = true;
      await callCommand('stop_uploader').catch(() => {});
      busy.current = false;
      setRunning(false);
      return;
    }
    if (!key || !folder) return;
    busy.current = true;
    try {
      await callCommand('start_uploader', { config: { server: serviceBaseUrl, key, folder } });
    } catch (failure) {
      toast({ tone: 'error', title: 'Couldn’t start watching', description: errorText(withoutSecret(failure, key)) });
      return;
    } finally {
      busy.current = false;
    }
    setRunning(true);
    dispatch({ type: 'started' });
    void store.refresh();
  };

  const guide = guideLine(target, folder, running, log.rows.length);

  return (
    <div className="upload-mode">
      <Toolbar
        end={
          <>
            {signedIn ? (
              <span className={`status-pill${running ? ' is-live' : ''}`}>
                <span className="live-dot" />
                {running ? 'Watching' : 'Paused'}
              </span>
            ) : null}
            <ModeTabs mode={mode} onMode={onMode} />
            <span className="tb-sep" />
            {account}
          </>
        }
      />
      {/* The screen's main part, where Enter and Space do nothing: it holds the focus when a control goes with no
          stand-in (the Cull screen's switch that brought the user here, the folder button that Start disables). */}
      <div className="u-body" role="region" aria-label="Auto-upload" tabIndex={-1} {...focusRegion('main')}>
        <div className={`u-page${signedIn ? '' : ' is-hero'}`}>
          <header className="u-header">
            <span className="u-mark">
              <FolderSync />
            </span>
            <h1>Auto-upload</h1>
            <p className="muted">Watches a folder and sends every new photo to your gallery as you shoot.</p>
          </header>
          {signedIn ? (
            <>
              <div className="u-group">
                <div className="u-row">
                  <div className="u-label">
                    <div className="u-title">Send to</div>
                    <div className="u-help">New photos land in this gallery.</div>
                  </div>
                  <span className={`select-wrap u-select${selectedId ? '' : ' is-placeholder'}`}>
                    <select aria-label="Send photos to" value={selectedId} onChange={(e) => changeGallery(e.target.value)}>
                      {selectedId ? null : (
                        <option value="" disabled>
                          {target ?? 'Choose a gallery'}
                        </option>
                      )}
                      {galleries.map((g) => (
                        <option key={g.id} value={g.id}>
                          {g.name}
                        </option>
                      ))}
                    </select>
                    <ChevronDown />
                  </span>
                </div>
                <div className="u-row">
                  <div className="u-label">
                    <div className="u-title">Watch folder</div>
                    {folder ? (
                      <div className="u-help u-path num" data-tip={folder}>
                        {shortenHome(folder)}
                      </div>
                    ) : (
                      <div className="u-help is-empty">The folder your camera or card reader saves into.</div>
                    )}
                  </div>
                  <button type="button" className="btn btn-secondary" disabled={running} onClick={() => void chooseFolder()}>
                    <Folder />
                    {folder ? 'Change' : 'Choose'}
                  </button>
                </div>
              </div>
              <div className="u-actions">
                {running ? (
                  <button type="button" className="btn btn-secondary btn-lg" onClick={() => void startOrStop()}>
                    <Stop />
                    Stop watching
                  </button>
                ) : (
                  <button type="button" className="btn btn-primary btn-lg" disabled={!folder} onClick={() => void startOrStop()}>
                    <Play />
                    Start watching
                  </button>
                )}
                {guide ? <p className="guide muted">{guide}</p> : null}
              </div>
              {running || log.rows.length > 0 ? <Activity rows={log.rows} sent={log.sent} failed={log.failed} /> : null}
            </>
          ) : (
            <SignInCall />
          )}
        </div>
      </div>
    </div>
  );
}

function SignInCall() {
  const store = useAccountStore();
  const { signingIn } = useAccount();
  const slow = useSlowSignIn();
  const { toast } = useToast();
  return (
    <div className="u-hero-cta">
      {signingIn ? (
        <button type="button" className="btn btn-primary btn-lg" data-tip={signInTip(slow)} onClick={() => store.cancelSignIn()}>
          <span className="spinner" />
          Cancel sign-in
        </button>
      ) : (
        <button type="button" className="btn btn-primary btn-lg" onClick={() => void signInFromButton(store, toast)}>
          <User />
          Sign in with Quorvane
        </button>
      )}
      <p className="u-hint">It sends to your Quorvane galleries, so it needs your account.</p>
    </div>
  );
}

const rowIcon = {
  start: () => <span className="spinner" />,
  done: () => <Check />,
  error: () => <Alert />,
} as const;

function Activity({ rows, sent, failed }: { rows: UploadRow[]; sent: number; failed: number }) {
  return (
    <section className="u-group activity" aria-label="Uploads">
      <div className="activity-head">
        <span className="activity-title">Uploads</span>
        <span className="activity-counts num" aria-live="polite">
          {failed > 0 ? <span className="is-failed">{`${failed} failed`}</span> : null}
          <span>{`${sent} sent`}</span>
        </span>
      </div>
      {rows.length === 0 ? (
        <p className="activity-empty muted">Waiting for photos…</p>
      ) : (
        <ul className="log">
          {rows.map((row) => {
            const Icon = rowIcon[row.status] ?? rowIcon.start;
            return (
              <li key={row.id} className={`upload-row ${row.status}`}>
                <Icon />
                <span className="upload-text">{row.text}</span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
