import { FolderSync, Images } from '../ui/icons/icons';

export type Mode = 'cull' | 'upload';

export interface ModeProps {
  mode: Mode;
  onMode: (mode: Mode) => void;
}

const tabs = [
  { mode: 'cull', label: 'Cull', Icon: Images },
  { mode: 'upload', label: 'Auto-upload', Icon: FolderSync },
] as const;

export function ModeTabs({ mode, onMode }: ModeProps) {
  return (
    <div className="seg mode-tabs" role="tablist" aria-label="Mode">
      {tabs.map(({ mode: tabMode, label, Icon }) => (
        <button
          key={tabMode}
          type="button"
          role="tab"
          aria-selected={mode === tabMode}
          onClick={() => onMode(tabMode)}
        >
          <Icon />
          {label}
        </button>
      ))}
    </div>
  );
}
