import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openNextFolder, previewUrl } from '../state/testPhotos';
import { askForPreviewAgain, isPreviewFailed, noteFailedPreview, usePreviewFailed } from './failedPreviews';
import { fakeAsks } from './testPreview';

// The record of failed previews holds one folder's: the addresses of the folder opened anew carry another
// generation, and the first of them let the earlier failures and asks go.

type Address = 'a' | 'b' | "a'";
type Step = [action: 'note' | 'ask', address: Address] | [action: 'answer', address: Address, loaded: boolean];

describe('failedPreviews: a folder opened anew', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('lets the earlier folder’s failures and asks go at its first address noted or asked for, and only then', () => {
    const cases: { name: string; steps: Step[]; failed: Address[]; asked: Address[] }[] = [
      { name: 'a failure in the folder opened anew', steps: [['note', 'a'], ['note', 'b'], ['note', "a'"]], failed: ["a'"], asked: [] },
      { name: 'an ask in the folder opened anew', steps: [['note', 'a'], ['ask', "a'"]], failed: [], asked: [] },
      {
        name: 'an ask under way goes with its folder',
        steps: [['note', 'a'], ['ask', 'a'], ['note', "a'"], ['answer', 'a', true], ['ask', "a'"], ['answer', "a'", false]],
        failed: ["a'"],
        asked: ['a', "a'"],
      },
      { name: 'addresses of one folder', steps: [['note', 'a'], ['note', 'b'], ['ask', 'b'], ['answer', 'b', false]], failed: ['a', 'b'], asked: ['b'] },
    ];
    for (const c of cases) {
      openNextFolder();
      const asks = fakeAsks();
      const url: Record<Address, string> = { a: previewUrl(1, 't'), b: previewUrl(2, 'd'), "a'": previewUrl(1, 't', true) };
      const views = (['a', 'b', "a'"] as const).map((address) => ({ address, hook: renderHook(() => usePreviewFailed(url[address])) }));
      for (const step of c.steps) {
        const [action, address] = step;
        if (action === 'answer') asks.answer(url[address], step[2]);
        else act(() => (action === 'note' ? noteFailedPreview : askForPreviewAgain)(url[address]));
      }
      const failed = (Object.keys(url) as Address[]).filter((address) => isPreviewFailed(url[address]));
      expect(failed, c.name).toEqual(c.failed);
      // Every view shows what the record holds.
      for (const { address, hook } of views) expect(hook.result.current, `${c.name}: the view of ${address}`).toBe(c.failed.includes(address));
      expect(asks.asked(), c.name).toEqual(c.asked.map((address) => url[address]));
      for (const { hook } of views) hook.unmount();
      vi.unstubAllGlobals();
    }
  });
});
