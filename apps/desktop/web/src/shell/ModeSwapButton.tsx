import { FolderSync, Images } from '../ui/icons/icons';
import type { ModeProps } from './ModeTabs';

export function ModeSwapButton({ mode, onMode }: ModeProps) {
  const label = mode === 'cull' ? 'Switch to Auto-upload' : 'Back to Cull & send';
  return (
    <button
      type="button"
      className="btn btn-ghost btn-icon is-muted"
      data-tip={label}
      aria-label={label}
      onClick={() => onMode(mode === 'cull' ? 'upload' : 'cull')}
    >
      <span className="ic-swap">
        <FolderSync className={mode === 'cull' ? undefined : 'is-hidden'} />
        <Images className={mode === 'upload' ? undefined : 'is-hidden'} />
      </span>
    </button>
  );
}
