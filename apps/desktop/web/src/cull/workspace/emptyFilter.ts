import type { CullFilter, PassState } from '../state/cullState';
import type { ViewerAction } from '../Viewer/Viewer';

// What the viewer says when the filter leaves nothing to show, and the way out it offers.

export interface EmptyFilterActions {
  chooseFolder(): void;
  suggest(): void;
  showAll(): void;
}

export function emptyFilterContent(filter: CullFilter, pass: PassState['status'], act: EmptyFilterActions): { message: string; action: ViewerAction } {
  const showAll = { label: 'Show all photos', onClick: act.showAll };
  switch (filter) {
    case 'all':
      return { message: 'This folder has no photos.', action: { label: 'Choose another folder', onClick: act.chooseFolder } };
    case 'flagged':
      return {
        message: 'Nothing flagged yet. The pass flags soft, eyes-closed, clipped and duplicate frames.',
        action: pass === 'idle' ? { label: 'Suggest throwaways', onClick: act.suggest } : showAll,
      };
    case 'keepers':
      return { message: 'No keepers yet. Press 2 (or Keep) on a frame to keep it.', action: showAll };
    case 'rejects':
      return { message: 'No rejects yet. Press 1 (or Reject) on a frame to reject it.', action: showAll };
  }
}
