import { describe, expect, it } from 'vitest';
import type { CullSuggestion } from '../bridge/source';
import { burstTip } from './Filmstrip/Filmstrip';
import { restoredToast } from './persistence/restore';
import { sentToast } from './SendKeepersDialog/useSendToGallery';
import { recentFigures } from './workspace/CullEmptyState';
import { openedToast, passDoneToast } from './workspace/workspaceToasts';

// Every text the page builds around a count, at 0, 1 and more: the noun is singular for exactly one.

const flaggedOf = (flagged: number, total: number): CullSuggestion[] =>
  Array.from({ length: total }, (_, i) => ({ id: String(i), flag: i < flagged ? 'soft' : null, group: null, quality: 1 }));

describe('counted texts', () => {
  it.each<[string, string | undefined, string]>([
    ['opened, one photo', openedToast('Card', 1).description, '1 photo, sorted by capture time.'],
    ['opened, more', openedToast('Card', 48).description, '48 photos, sorted by capture time.'],
    ['restored, one', restoredToast(1).title, 'Restored 1 verdict from your last session'],
    ['restored, more', restoredToast(31).title, 'Restored 31 verdicts from your last session'],
    ['sent, one keeper', sentToast(1, 0).title, 'Sent 1 keeper to your gallery'],
    ['sent, more', sentToast(12, 0).title, 'Sent 12 keepers to your gallery'],
    ['sent none of one', sentToast(1, 1).title, 'Sent 0 of 1 keeper'],
    ['sent some of more', sentToast(12, 2).title, 'Sent 10 of 12 keepers'],
    ['flagged one', passDoneToast(flaggedOf(1, 12), () => {}).title, 'Flagged 1 of 12 as a likely throwaway'],
    ['flagged more', passDoneToast(flaggedOf(3, 12), () => {}).title, 'Flagged 3 of 12 as likely throwaways'],
    ['flagged the only one', passDoneToast(flaggedOf(1, 1), () => {}).title, 'Flagged 1 of 1 as a likely throwaway'],
    ['a recent folder of one, not started', recentFigures(1, 0, 0), '1 photo, not started'],
    ['a recent folder of one, reviewed', recentFigures(1, 1, 0), '1 photo, reviewed, 1 kept'],
    ['a recent folder of more, part reviewed', recentFigures(6, 2, 1), '6 photos, 50% reviewed, 2 kept'],
    ['a burst', burstTip(3, 2), 'Burst 3: 2 frames'],
  ])('%s', (_name, text, expected) => {
    expect(text).toBe(expected);
  });
});
