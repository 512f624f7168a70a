import { useCallback, useRef, useState } from 'react';
import type { DataSource, OpenResult } from '../../bridge/source';
import { baseName, errorText } from '../../bridge/text';
import type { ToastApi } from '../../ui/Toast/ToastProvider';
import { decodeImage, preloadFirstFrames, warmAfterOpen, warmDisplayPreviews, type ImageLoader } from './preload';
import { useLatest } from './useLatest';
import { openFailedToast } from './workspaceToasts';

// Opening a folder, by the folder dialog or by a known path (a recent folder, a pane row, a drop). While it is
// under way the open buttons wait and, once the folder's name is known, the loading screen stands in for the
// workspace; the folder open until then stays as it was until the new photos are ready to show, and stays
// untouched when the open fails or the dialog is cancelled.

export interface FolderOpening {
  /** An open is under way. */
  busy: boolean;
  /** The name of the folder being opened, while the loading screen shows. */
  loadingName: string | null;
  chooseFolder(): void;
  /** Does nothing when the source cannot open a known path. */
  openKnownPath(path: string): void;
}

/**
 * `apply` takes the opened folder once its first frames are in (or their wait ran out). It runs in the same turn
 * that ends the loading screen, so the new photos replace it in one render.
 */
export function useFolderOpening(
  source: DataSource,
  apply: (result: OpenResult) => void,
  toast: ToastApi['toast'],
  load: ImageLoader = decodeImage,
): FolderOpening {
  const [busy, setBusy] = useState(false);
  const [loadingName, setLoadingName] = useState<string | null>(null);
  // Read synchronously: two opens started in one turn (a double click, a drop during a dialog) must not race.
  const busyRef = useRef(false);
  const applyLatest = useLatest(apply);

  const open = useCallback(
    async (start: () => Promise<OpenResult | null>, name: string | null) => {
      if (busyRef.current) return;
      busyRef.current = true;
      setBusy(true);
      if (name !== null) setLoadingName(name);
      let result: OpenResult | null = null;
      let failure: { error: string } | null = null;
      try {
        result = await start();
        if (result) {
          await preloadFirstFrames(result.photos, load);
          warmDisplayPreviews(result.photos.slice(1, 1 + warmAfterOpen), load);
        }
      } catch (thrown) {
        failure = { error: errorText(thrown) };
      }
      try {
        if (failure) toast(openFailedToast(failure.error));
        else if (result) applyLatest.current(result);
      } finally {
        busyRef.current = false;
        setBusy(false);
        setLoadingName(null);
      }
    },
    [applyLatest, load, toast],
  );

  const chooseFolder = useCallback(() => {
    const openFolder = source.openFolder?.bind(source);
    if (!openFolder) return;
    void open(() => openFolder((name) => setLoadingName(name)), null);
  }, [open, source]);

  const openKnownPath = useCallback(
    (path: string) => {
      const openPath = source.openPath?.bind(source);
      if (!openPath) return;
      void open(() => openPath(path), baseName(path));
    },
    [open, source],
  );

  return { busy, loadingName, chooseFolder, openKnownPath };
}
