import type { Flag } from '../bridge/source';
import { flagIcons, type IconComponent } from '../ui/icons/icons';

// What each suggestion flag is called on screen. The viewer, filmstrip, library pane and the pass's toast all
// read from here so that a flag reads the same everywhere.

export interface FlagInfo {
  label: string;
  tip: string;
  Icon: IconComponent;
}

/** The order in which flags are listed wherever several are counted together. */
export const flagOrder: readonly Flag[] = ['soft', 'eyes_closed', 'exposure', 'duplicate'];

export const flagInfo: Readonly<Record<Flag, FlagInfo>> = {
  soft: { label: 'Soft', tip: 'Looks soft or out of focus', Icon: flagIcons.soft },
  eyes_closed: { label: 'Eyes closed', tip: 'Subject’s eyes are closed', Icon: flagIcons.eyes_closed },
  exposure: { label: 'Exposure', tip: 'Highlights or shadows are clipped', Icon: flagIcons.exposure },
  duplicate: { label: 'Duplicate', tip: 'Near-identical to other shots', Icon: flagIcons.duplicate },
};
