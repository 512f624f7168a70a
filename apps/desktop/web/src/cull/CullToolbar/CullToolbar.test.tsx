import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CullCounts, PassState } from '../state/cullState';
import { CullToolbar, type CullToolbarProps } from './CullToolbar';

const counts = (extra: Partial<CullCounts> = {}): CullCounts => ({ total: 48, keep: 0, reject: 0, undecided: 48, flagged: 0, ...extra });

function setup(extra: Partial<CullToolbarProps> = {}) {
  const props: CullToolbarProps = {
    paneOpen: true,
    onTogglePane: vi.fn(),
    counts: counts(),
    filter: 'all',
    onFilter: vi.fn(),
    cullStatus: 'idle',
    cullProgress: { status: 'idle', done: 0, total: 0 },
    onSuggest: vi.fn(),
    onSend: vi.fn(),
    sending: null,
    ...extra,
  };
  const view = render(<CullToolbar {...props} />);
  return { props, view };
}

const sendButton = (view: ReturnType<typeof render>) => view.container.querySelector<HTMLButtonElement>('.btn-primary')!;
const passButton = (view: ReturnType<typeof render>) => view.container.querySelector<HTMLButtonElement>('.btn-secondary')!;

describe('CullToolbar: filter tabs', () => {
  it.each([
    ['nothing flagged', 0, 'all', ['All48', 'Keepers2', 'Rejects1']],
    ['nothing flagged, filter still on Flagged', 0, 'flagged', ['All48', 'Flagged0', 'Keepers2', 'Rejects1']],
    ['some flagged', 5, 'all', ['All48', 'Flagged5', 'Keepers2', 'Rejects1']],
  ] as const)('%s', (_, flagged, filter, tabs) => {
    setup({ counts: counts({ flagged, keep: 2, reject: 1 }), filter });
    const list = screen.getByRole('tablist', { name: 'Filter' });
    expect(list.className).toBe('seg filters');
    expect(list.hasAttribute('data-fit')).toBe(true);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(tabs);
    expect(screen.getAllByRole('tab', { selected: true }).map((t) => t.textContent)).toEqual([tabs[filter === 'flagged' ? 1 : 0]]);
  });

  it('selects a filter by its key', () => {
    const onFilter = vi.fn();
    setup({ counts: counts({ flagged: 1 }), onFilter });
    fireEvent.click(screen.getByRole('tab', { name: /Rejects/ }));
    fireEvent.click(screen.getByRole('tab', { name: /Flagged/ }));
    expect(onFilter.mock.calls).toEqual([['rejects'], ['flagged']]);
  });
});

describe('CullToolbar: pass button', () => {
  it.each<[PassState, string, string]>([
    [{ status: 'idle', done: 0, total: 0 }, 'Suggest throwaways', 'Suggest'],
    [{ status: 'running', done: 12, total: 48 }, 'Analysing 12/48', '12/48'],
    [{ status: 'done', done: 48, total: 48 }, 'Re-run suggestions', 'Re-run'],
  ])('%o reads %j, compacted %j', (pass, long, short) => {
    const { view, props } = setup({ cullStatus: pass.status, cullProgress: pass });
    const button = passButton(view);
    expect(button.querySelector('.label-opt-lg')!.textContent).toBe(long);
    expect(button.querySelector('.label-short.label-opt')!.textContent).toBe(short);
    expect(button.getAttribute('aria-label')).toBe(long);
    const running = pass.status === 'running';
    // Running, it is busy rather than disabled, so that it keeps the focus.
    expect([button.disabled, button.getAttribute('aria-disabled')]).toEqual([false, running ? 'true' : null]);
    expect(button.querySelector('.spinner') !== null).toBe(running);
    expect(button.parentElement!.className).toBe('tip-host');
    fireEvent.click(button);
    expect(props.onSuggest).toHaveBeenCalledTimes(running ? 0 : 1);
  });
});

describe('CullToolbar: send button', () => {
  // Sending, it is busy rather than disabled, so that it keeps the focus through the send.
  it.each<[number, { done: number; total: number } | null, string, boolean, boolean, string]>([
    [1, null, 'Send 1 keeper', false, false, 'Upload only the keepers to a Quorvane gallery'],
    [4, null, 'Send 4 keepers', false, false, 'Upload only the keepers to a Quorvane gallery'],
    [0, null, 'Send keepers', true, false, 'Mark some keepers first'],
    [12, { done: 3, total: 12 }, 'Sending 3/12', false, true, 'Upload only the keepers to a Quorvane gallery'],
  ])('with %d keepers and sending %o reads %j', (keep, sending, text, disabled, busy, tip) => {
    const { view, props } = setup({ counts: counts({ keep }), sending });
    const button = sendButton(view);
    expect(button.textContent).toBe(text);
    expect(button.getAttribute('aria-label')).toBe(text);
    expect([button.disabled, button.getAttribute('aria-disabled')]).toEqual([disabled, busy ? 'true' : null]);
    expect(button.querySelector('.spinner') !== null).toBe(sending !== null);
    expect(button.parentElement!.getAttribute('data-tip')).toBe(tip);
    fireEvent.click(button);
    expect(props.onSend).toHaveBeenCalledTimes(disabled || busy ? 0 : 1);
  });

  it('lets compaction drop the word first and every text at last', () => {
    const { view } = setup({ counts: counts({ keep: 4 }) });
    const opt = sendButton(view).querySelector('.label-opt')!;
    expect(opt.textContent).toBe('Send 4 keepers');
    expect(opt.querySelector('.label-opt-lg')!.textContent).toBe(' keepers');
  });
});

describe('CullToolbar: slots', () => {
  it('offers the folders only while the pane is closed, and ends with the trailing items', () => {
    const { view, props } = setup({ trailing: <button type="button">Account</button> });
    expect(screen.queryByRole('button', { name: 'Show your folders' })).toBeNull();
    view.rerender(<CullToolbar {...props} paneOpen={false} trailing={<button type="button">Account</button>} />);
    const show = screen.getByRole('button', { name: 'Show your folders' });
    expect(show.closest('.toolbar-start')).not.toBeNull();
    fireEvent.click(show);
    expect(props.onTogglePane).toHaveBeenCalledTimes(1);
    const end = view.container.querySelector('.toolbar-end')!;
    expect(end.lastElementChild!.textContent).toBe('Account');
  });
});
