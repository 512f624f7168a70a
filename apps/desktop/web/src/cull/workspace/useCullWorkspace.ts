import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import type { DataSource, OpenResult } from '../../bridge/source';
import { prefsStore, usePrefs } from '../../stores/prefsStore';
import { useModalOpen } from '../../ui/Modal/modalLayers';
import { useToast } from '../../ui/Toast/ToastProvider';
import { useAutosave } from '../persistence/autosave';
import { useRecentFolders } from '../persistence/recentFolders';
import { emptyVerdictMemory, restoreSession, type VerdictMemory } from '../persistence/restore';
import { useSendToGallery } from '../SendKeepersDialog/useSendToGallery';
import { cullReducer } from '../state/cullReducer';
import { initialCullState, nextFilter, type CullFilter, type Verdict } from '../state/cullState';
import { createPassTracker } from '../suggestionPass';
import { rankBurst } from '../Viewer/CompareView';
import { compareFramesOf, passPercent, useWorkspaceView } from './derive';
import { emptyFilterContent } from './emptyFilter';
import { readPaneOpen, writePaneOpen } from './paneOpen';
import { useCullKeys, usePaneKey, type CullKeyHandlers } from './useCullKeys';
import { canDropFolders, useFolderDrop } from './useFolderDrop';
import { useFolderOpening } from './useFolderOpening';
import { useLatest } from './useLatest';
import { usePreviewFocus } from './usePreviewFocus';
import { useSuggestionPass } from './useSuggestionPass';
import {
  keptSharpestToast,
  openedToast,
  removedToast,
  saveFailedToast,
  verdictButtonsHiddenToast,
  verdictButtonsRetiredToast,
} from './workspaceToasts';

// The cull workspace's state and behaviour, apart from how it is laid out (CullView.tsx): one session state
// changed only through the reducer, the open folder, and the flags around them (loading, dialogs, compare,
// dragging), with every handler the components and the keys call.

export interface ActiveFolder {
  name: string;
  path: string;
}

export interface WorkspaceOptions {
  source: DataSource;
  /** The Cull mode is the one shown. */
  shown: boolean;
  suspended: boolean;
}

/** Keyboard verdicts after which the on-photo buttons step aside. */
export const keyVerdictsToRetireButtons = 20;

export function useCullWorkspace({ source, shown, suspended }: WorkspaceOptions) {
  const { toast } = useToast();
  const prefs = usePrefs();
  const [session, dispatch] = useReducer(cullReducer, initialCullState);
  const [activeFolder, setActiveFolder] = useState<ActiveFolder | null>(null);
  const [paneOpen, setPaneOpen] = useState(readPaneOpen);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [sendOpen, setSendOpen] = useState(false);
  const [compareGroup, setCompareGroup] = useState<number | null>(null);
  const memory = useRef<VerdictMemory>(emptyVerdictMemory);
  const passes = useRef(createPassTracker()).current;
  const sessionRef = useLatest(session);
  const activeRef = useLatest(activeFolder);

  const view = useWorkspaceView(session);
  const { photos, cursor, filter } = session;
  const compareShown = compareGroup !== null && view.focused?.group === compareGroup && view.visible.length > 0;
  const compareFrames = useMemo(() => compareFramesOf(photos, compareShown ? compareGroup : null), [photos, compareShown, compareGroup]);

  const recent = useRecentFolders(Boolean(source.openPath));
  const { saveState, flush } = useAutosave(activeFolder?.path ?? null, session, {
    onFailure: (error) => toast(saveFailedToast(error)),
  });
  const { runPass, setPassDue } = useSuggestionPass(source, session, sessionRef, dispatch, passes, toast);
  const { sending, sendToGallery } = useSendToGallery(source, view.keepers, toast);

  // Steps after the first frames are in; all in one turn, so that the folder and its photos change together.
  const applyOpen = useCallback(
    (result: OpenResult) => {
      flush();
      passes.invalidate();
      const previous = activeRef.current;
      const restored = restoreSession({
        previous: previous ? { path: previous.path, session: sessionRef.current } : null,
        path: result.path,
        photos: result.photos,
        memory: memory.current,
        autoSuggest: prefsStore.get().autoSuggest,
      });
      memory.current = restored.memory;
      setActiveFolder({ name: result.name, path: result.path });
      restored.actions.forEach(dispatch);
      // Group numbers belong to one folder's pass; the next folder starts with no burst open and no dialog.
      setCompareGroup(null);
      setSendOpen(false);
      setPassDue(restored.passDue);
      if (restored.toast) toast(restored.toast);
      recent.remember({ path: result.path, name: result.name, count: result.photos.length });
      toast(openedToast(result.name, result.photos.length));
    },
    [activeRef, flush, passes, recent, sessionRef, setPassDue, toast],
  );

  const opening = useFolderOpening(source, applyOpen, toast);
  const { chooseFolder, openKnownPath } = opening;
  const loading = opening.loadingName !== null;
  const dragging = useFolderDrop(source, shown && !suspended, openKnownPath);
  usePreviewFocus(source, photos, cursor);

  // The screen shown, and the one before it. The empty screen straight after the working one means the user's own
  // action (every photo removed) emptied the shoot: "Choose a folder" leaves the focus alone then, rather than take
  // it for a folder dialog that their next Enter would open. Arriving by launching or opening, it invites a folder.
  const screen = loading ? 'loading' : photos.length === 0 ? 'empty' : 'working';
  const [arrival, setArrival] = useState<{ screen: typeof screen; from: typeof screen | null }>({ screen, from: null });
  if (arrival.screen !== screen) setArrival({ screen, from: arrival.screen });
  const inviteFolder = !(screen === 'empty' && arrival.from === 'working');

  useEffect(() => {
    const root = document.documentElement;
    if (prefs.stripSize === 's' || prefs.stripSize === 'l') root.setAttribute('data-strip', prefs.stripSize);
    else root.removeAttribute('data-strip');
  }, [prefs.stripSize]);

  const openBin = useCallback(
    (path: string) => {
      if (path !== activeRef.current?.path) {
        openKnownPath(path);
        return;
      }
      // The open folder's row on the empty screen: "Remove rejected" took out every photo. They are still the
      // session's, with their verdicts, pass results and undo history, so they come back as they were (every
      // batch, last first) rather than through a new scan that would drop all of that.
      const { photos: left, removed } = sessionRef.current;
      if (left.length > 0) return;
      for (let i = 0; i < removed.length; i++) dispatch({ type: 'restoreRemoved' });
    },
    [activeRef, openKnownPath, sessionRef],
  );

  const giveVerdict = useCallback(
    (verdict: Verdict | null, advance: boolean) => {
      if (view.visible.length > 0) dispatch({ type: 'setVerdict', verdict, advance });
    },
    [view.visible.length],
  );

  const onViewerVerdict = useCallback(
    (verdict: Verdict | null) => giveVerdict(verdict, verdict !== null && prefsStore.get().autoAdvance),
    [giveVerdict],
  );

  const countKeyboardVerdict = useCallback(() => {
    const current = prefsStore.get();
    if (!current.verdictButtons) return;
    const n = (Number(current.kbVerdicts) || 0) + 1;
    if (n >= keyVerdictsToRetireButtons) {
      prefsStore.set({ kbVerdicts: n, verdictButtons: false });
      toast(verdictButtonsRetiredToast());
    } else {
      prefsStore.set({ kbVerdicts: n });
    }
  }, [toast]);

  const hideVerdictButtons = useCallback(() => {
    prefsStore.set({ verdictButtons: false });
    toast(verdictButtonsHiddenToast());
  }, [toast]);

  const goto = useCallback((index: number) => dispatch({ type: 'goto', index }), []);
  const setFilter = useCallback((next: CullFilter) => dispatch({ type: 'setFilter', filter: next }), []);
  const toggleZoom = useCallback(() => dispatch({ type: 'toggleZoom' }), []);
  const undo = useCallback(() => dispatch({ type: 'undo' }), []);

  const toggleCompare = useCallback(() => {
    const group = view.focused?.group ?? null;
    if (group === null || view.groupCount < 2) return;
    setCompareGroup((current) => (current === group ? null : group));
  }, [view.focused, view.groupCount]);

  const leaveCompare = useCallback(() => setCompareGroup(null), []);

  // Compare shows every frame of the burst whatever the filter, so its steps, clicks and double clicks reach
  // each of them: a frame that the filter hides is still one to compare and judge.
  const gotoFrame = useCallback((index: number) => dispatch({ type: 'goto', index, ignoreFilter: true }), []);

  const stepCompare = (direction: 1 | -1) => {
    const at = compareFrames.findIndex((frame) => frame.index === cursor);
    const target = at < 0 ? undefined : compareFrames[at + direction];
    if (target) gotoFrame(target.index);
  };

  const keepSharpest = useCallback(() => {
    if (!compareShown) return;
    const { ranked, sharpest } = rankBurst(compareFrames);
    if (!ranked || !sharpest) return;
    dispatch({ type: 'resolveGroup', keepId: sharpest.photo.id, ids: compareFrames.map((frame) => frame.photo.id) });
    toast(keptSharpestToast(sharpest.photo.name, compareFrames.length - 1, () => dispatch({ type: 'undo' })));
  }, [compareFrames, compareShown, toast]);

  const openFromCompare = useCallback(
    (index: number) => {
      gotoFrame(index);
      setCompareGroup(null);
    },
    [gotoFrame],
  );

  const removeRejected = useCallback(() => {
    const before = view.counts.reject;
    if (before === 0) return;
    dispatch({ type: 'removeRejected' });
    toast(removedToast(before, () => dispatch({ type: 'restoreRemoved' })));
  }, [toast, view.counts.reject]);

  const togglePane = useCallback(() => {
    setPaneOpen((open) => !open);
  }, []);
  // Written after the change rather than inside the state update, which React may run twice.
  const paneWritten = useRef(paneOpen);
  useEffect(() => {
    if (paneWritten.current === paneOpen) return;
    paneWritten.current = paneOpen;
    writePaneOpen(paneOpen);
  }, [paneOpen]);

  const openSheet = useCallback(() => setSheetOpen(true), []);
  const closeSheet = useCallback(() => setSheetOpen(false), []);
  const openSend = useCallback(() => setSendOpen(true), []);
  const closeSend = useCallback(() => setSendOpen(false), []);
  const pickGallery = useCallback(
    (galleryId: string) => {
      setSendOpen(false);
      void sendToGallery(galleryId);
    },
    [sendToGallery],
  );

  const keyHandlers: CullKeyHandlers = {
    reject: () => {
      giveVerdict('reject', prefsStore.get().autoAdvance);
      countKeyboardVerdict();
    },
    keep: () => {
      giveVerdict('keep', prefsStore.get().autoAdvance);
      countKeyboardVerdict();
    },
    clear: () => giveVerdict(null, false),
    next: () => (compareShown ? stepCompare(1) : dispatch({ type: 'move', delta: 1 })),
    prev: () => (compareShown ? stepCompare(-1) : dispatch({ type: 'move', delta: -1 })),
    first: () => goto(0),
    last: () => goto(photos.length - 1),
    toggleZoom: () => {
      if (!compareShown) toggleZoom();
    },
    exitZoom: () => (compareShown ? leaveCompare() : dispatch({ type: 'clearZoom' })),
    undo,
    cycleFilter: () => setFilter(nextFilter(filter, view.counts.flagged)),
    compare: toggleCompare,
    keepSharpest,
    help: openSheet,
  };
  // Off while a folder opens, and while any dialog is open (Settings, the send dialog, the shortcut sheet): the
  // loading screen or the dialog stands in for photos that keys must not change unseen, and the dialog's own
  // controls take their keys.
  const dialogOpen = useModalOpen();
  const keysActive = shown && !suspended && photos.length > 0 && !sendOpen && !sheetOpen && !dialogOpen && !loading;
  useCullKeys(keysActive, keyHandlers);
  usePaneKey(shown && !suspended && !dialogOpen, togglePane);

  const empty = emptyFilterContent(filter, session.cull.status, {
    chooseFolder,
    suggest: runPass,
    showAll: () => setFilter('all'),
  });

  return {
    session,
    view,
    activeFolder,
    loadingName: opening.loadingName,
    inviteFolder,
    busy: opening.busy,
    recent: recent.folders,
    forgetRecent: recent.forget,
    saveState,
    paneOpen,
    togglePane,
    sheetOpen,
    openSheet,
    closeSheet,
    sendOpen,
    openSend,
    closeSend,
    pickGallery,
    sending,
    dragging,
    canDrop: canDropFolders(source),
    canOpenPath: Boolean(source.openPath),
    compareShown,
    compareFrames,
    passPercent: passPercent(session.cull),
    emptyMessage: view.visible.length === 0 ? empty.message : undefined,
    emptyAction: view.visible.length === 0 ? empty.action : undefined,
    chooseFolder,
    openBin,
    runPass,
    goto,
    gotoFrame,
    setFilter,
    toggleZoom,
    undo,
    onViewerVerdict,
    hideVerdictButtons,
    toggleCompare,
    leaveCompare,
    openFromCompare,
    keepSharpest,
    removeRejected,
    prefs,
  };
}

export type CullWorkspace = ReturnType<typeof useCullWorkspace>;
