import { backspaceKeyLabel, modKeyLabel } from '../../bridge/platform';

export interface ShortcutRow {
  keys: string[];
  description: string;
}

export interface ShortcutGroup {
  title: string;
  rows: ShortcutRow[];
}

/** The sheet only lists keys; the cull workspace and the app root act on them. */
export function shortcutGroupsFor(mod: string, backspace: string): ShortcutGroup[] {
  return [
    {
      title: 'Verdict',
      rows: [
        { keys: ['1', 'X'], description: 'Reject, then advance' },
        { keys: ['2', 'P'], description: 'Keep, then advance' },
        { keys: ['0'], description: 'Clear verdict' },
        { keys: ['U', backspace], description: 'Undo last verdict' },
      ],
    },
    {
      title: 'Navigate',
      rows: [
        { keys: ['←', '→'], description: 'Previous / next frame' },
        { keys: ['A', 'D'], description: 'Previous / next frame' },
        { keys: ['Home', 'End'], description: 'First / last frame' },
        { keys: ['F'], description: 'Cycle filter' },
        { keys: ['C'], description: 'Compare the frames of a burst' },
        { keys: ['K'], description: 'In compare: keep the sharpest, reject the rest' },
      ],
    },
    {
      title: 'View',
      rows: [
        { keys: ['Z', 'Space'], description: 'Peek at 100% (pans with the mouse)' },
        { keys: ['Esc'], description: 'Back to fit' },
        { keys: [mod, '\\'], description: 'Show or hide the library pane' },
        { keys: [mod, ','], description: 'Settings' },
        { keys: ['?'], description: 'This sheet' },
      ],
    },
  ];
}

export const shortcutGroups: ShortcutGroup[] = shortcutGroupsFor(modKeyLabel, backspaceKeyLabel);
