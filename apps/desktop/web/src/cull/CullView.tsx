import type { ReactNode } from 'react';
import type { DataSource } from '../bridge/source';
import { ModeSwapButton } from '../shell/ModeSwapButton';
import { ModeTabs, type Mode } from '../shell/ModeTabs';
import { Toolbar } from '../shell/Toolbar';
import { ShortcutSheet } from '../ui/ShortcutSheet/ShortcutSheet';
import { CullToolbar } from './CullToolbar/CullToolbar';
import { Filmstrip } from './Filmstrip/Filmstrip';
import { LibraryPane } from './LibraryPane/LibraryPane';
import { SendKeepersDialog } from './SendKeepersDialog/SendKeepersDialog';
import { StatusBar } from './StatusBar/StatusBar';
import { CompareView } from './Viewer/CompareView';
import { Viewer } from './Viewer/Viewer';
import { CullEmptyState } from './workspace/CullEmptyState';
import { LoadingScreen } from './workspace/LoadingScreen';
import { useCullWorkspace } from './workspace/useCullWorkspace';
import './CullView.css';

export interface CullViewProps {
  source: DataSource;
  mode: Mode;
  onMode: (mode: Mode) => void;
  /** The account control at the toolbar's end. */
  account?: ReactNode;
  /** Set while the first-run tour replays over the workspace. */
  suspended?: boolean;
}

/** The Cull mode's screen: a folder's photos to judge, or, without one, the way to open one. */
export function CullView({ source, mode, onMode, account, suspended = false }: CullViewProps) {
  const w = useCullWorkspace({ source, shown: mode === 'cull', suspended });
  const { session, view } = w;
  const sheet = w.sheetOpen ? <ShortcutSheet onClose={w.closeSheet} /> : null;

  if (w.loadingName !== null || session.photos.length === 0) {
    return (
      <div className="app is-empty">
        <Toolbar
          end={
            <>
              <ModeTabs mode={mode} onMode={onMode} />
              <span className="tb-sep" />
              {account}
            </>
          }
        />
        {w.loadingName !== null ? (
          <LoadingScreen name={w.loadingName} />
        ) : (
          <>
            <CullEmptyState
              onImport={w.chooseFolder}
              invite={w.inviteFolder}
              busy={w.busy}
              dragging={w.dragging}
              canDrop={w.canDrop}
              recent={w.canOpenPath ? w.recent : []}
              onOpenRecent={w.openBin}
              onForget={w.forgetRecent}
            />
            {sheet}
          </>
        )}
      </div>
    );
  }

  const appClass = ['app', w.dragging ? 'is-dragging' : '', w.paneOpen ? 'has-pane' : ''].filter(Boolean).join(' ');
  return (
    <div className="cull-layout">
      <LibraryPane
        open={w.paneOpen}
        onToggle={w.togglePane}
        bins={w.recent}
        activePath={w.activeFolder?.path ?? null}
        onOpenBin={(folder) => w.openBin(folder.path)}
        onRemoveBin={w.forgetRecent}
        onAddFolder={w.chooseFolder}
        saveState={w.saveState}
        onHelp={w.openSheet}
        busy={w.busy}
        counts={view.counts}
        photos={session.photos}
        verdicts={session.verdicts}
        cursor={session.cursor}
        onPick={w.goto}
      />
      <div className={appClass}>
        <CullToolbar
          trailing={
            <>
              <span className="tb-sep" />
              <ModeSwapButton mode={mode} onMode={onMode} />
              {account}
            </>
          }
          paneOpen={w.paneOpen}
          onTogglePane={w.togglePane}
          counts={view.counts}
          filter={session.filter}
          onFilter={w.setFilter}
          cullStatus={session.cull.status}
          cullProgress={session.cull}
          onSuggest={w.runPass}
          onSend={w.openSend}
          sending={w.sending}
        />
        {session.cull.status === 'running' ? (
          <div className="cull-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={w.passPercent} aria-label="Analysing">
            <span style={{ transform: `scaleX(${w.passPercent / 100})` }} />
          </div>
        ) : null}
        {w.compareShown ? (
          <CompareView
            frames={w.compareFrames}
            cursor={session.cursor}
            verdicts={session.verdicts}
            onPick={w.gotoFrame}
            onOpen={w.openFromCompare}
            onResolve={w.keepSharpest}
            onExit={w.leaveCompare}
          />
        ) : (
          <Viewer
            photo={view.focused}
            verdict={view.focusedVerdict}
            zoom={session.zoom}
            onToggleZoom={w.toggleZoom}
            emptyMessage={w.emptyMessage}
            emptyAction={w.emptyAction}
            zoomFactor={w.prefs.peekZoom === 3 ? 3 : 2}
            groupFrames={view.groupFrames}
            groupCount={view.groupCount}
            onJump={w.goto}
            onVerdict={w.onViewerVerdict}
            showVerdictButtons={w.prefs.verdictButtons}
            onDismissVerdictButtons={w.hideVerdictButtons}
            onCompare={w.toggleCompare}
          />
        )}
        <StatusBar
          photo={view.focused}
          position={view.position}
          visibleTotal={view.visible.length}
          counts={view.counts}
          zoom={session.zoom}
          onUndo={w.undo}
          canUndo={session.history.length > 0}
          onToggleZoom={w.toggleZoom}
          onRemoveRejected={w.removeRejected}
        />
        <Filmstrip photos={session.photos} visible={view.visible} cursor={session.cursor} verdicts={session.verdicts} onPick={w.goto} />
        {w.sendOpen ? <SendKeepersDialog keeperCount={view.keepers.length} onPick={w.pickGallery} onClose={w.closeSend} /> : null}
        {sheet}
        {w.dragging ? (
          <div className="drop-overlay" aria-hidden="true">
            <div className="drop-card">Drop to open this folder</div>
          </div>
        ) : null}
      </div>
    </div>
  );
}
