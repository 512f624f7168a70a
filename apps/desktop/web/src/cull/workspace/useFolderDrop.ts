import { useEffect, useState } from 'react';
import type { DataSource } from '../../bridge/source';
import { folderOfDrop } from './dropPath';
import { useLatest } from './useLatest';

// Dropping a folder (or a file of it) anywhere on the window opens it. The source reports the shell's own
// drag-and-drop events; there is none in the browser preview, and then dropping is off.

export function canDropFolders(source: DataSource): boolean {
  return Boolean(source.onDrop && source.openPath);
}

/** Whether something is being dragged over the window; `active` is false while the workspace is not shown. */
export function useFolderDrop(source: DataSource, active: boolean, open: (path: string) => void): boolean {
  const [dragging, setDragging] = useState(false);
  const latest = useLatest({ active, open });

  useEffect(() => {
    if (!source.onDrop || !source.openPath) return;
    let gone = false;
    const unsubscribe = source.onDrop((paths, phase) => {
      if (gone) return;
      // Ending a drag always clears the overlay, so none is left behind by a drag that began in the workspace.
      if (phase !== 'over') setDragging(false);
      if (!latest.current.active) return;
      if (phase === 'over') setDragging(true);
      if (phase !== 'drop') return;
      const first = paths[0];
      if (first) latest.current.open(folderOfDrop(first));
    });
    return () => {
      gone = true;
      unsubscribe();
    };
  }, [latest, source]);

  return dragging && active;
}
