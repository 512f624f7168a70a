import { render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { useFocusFollowsCurrent } from './followCurrent';

// A list of photos as the strip, the pane and compare draw it: one option per drawn photo, the current one selected.
// Each case focuses something, then renders the list anew for each step (a photo further on, the options drawn
// then), and names where the focus rests after the last.

interface ListState {
  /** The current photo, or null when the list has no option for it. */
  current: string | null;
  /** The photos whose options are drawn. */
  drawn: string[];
}

function List({ current, drawn }: ListState) {
  const list = useRef<HTMLDivElement>(null);
  useFocusFollowsCurrent(list, current);
  return (
    <>
      <button type="button">Undo</button>
      <div ref={list} role="listbox" aria-label="Filmstrip" tabIndex={-1}>
        {drawn.map((id) => (
          <button key={id} type="button" role="option" aria-selected={id === current} tabIndex={-1}>
            {id}
          </button>
        ))}
      </div>
    </>
  );
}

const all = ['IMG_1', 'IMG_2', 'IMG_3', 'IMG_4'];
const focusedName = () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent;

interface Case {
  start: ListState;
  /** What takes the focus first: an option's name, the list's, or the control outside it. */
  focus: string;
  steps: ListState[];
  /** Before the last step the user moves the focus to this control. */
  movedTo?: string;
  rests: string;
}

const cases: Array<[string, Case]> = [
  [
    'a focus on an option moves to the option of the photo now current',
    { start: { current: 'IMG_1', drawn: all }, focus: 'IMG_1', steps: [{ current: 'IMG_4', drawn: all }], rests: 'IMG_4' },
  ],
  [
    'a focus on the list itself moves to the current photo’s option',
    { start: { current: 'IMG_1', drawn: all }, focus: 'Filmstrip', steps: [{ current: 'IMG_2', drawn: all }], rests: 'IMG_2' },
  ],
  [
    'a focus outside the list stays there',
    { start: { current: 'IMG_1', drawn: all }, focus: 'Undo', steps: [{ current: 'IMG_2', drawn: all }], rests: 'Undo' },
  ],
  [
    'the option drawn a render later, the focused one no longer drawn: the focus follows once it is there',
    {
      start: { current: 'IMG_1', drawn: ['IMG_1', 'IMG_2'] },
      focus: 'IMG_1',
      steps: [
        { current: 'IMG_4', drawn: ['IMG_1', 'IMG_2'] },
        { current: 'IMG_4', drawn: ['IMG_3', 'IMG_4'] },
      ],
      rests: 'IMG_4',
    },
  ],
  [
    'the user moved the focus elsewhere before the option was drawn: it stays where they put it',
    {
      start: { current: 'IMG_1', drawn: ['IMG_1', 'IMG_2'] },
      focus: 'IMG_1',
      steps: [
        { current: 'IMG_4', drawn: ['IMG_1', 'IMG_2'] },
        { current: 'IMG_4', drawn: ['IMG_3', 'IMG_4'] },
      ],
      movedTo: 'Undo',
      rests: 'Undo',
    },
  ],
  [
    'a current photo with no option here (the filter hides it): the list itself, not an option of another photo',
    { start: { current: 'IMG_1', drawn: all }, focus: 'IMG_1', steps: [{ current: null, drawn: all }], rests: 'Filmstrip' },
  ],
];

describe('useFocusFollowsCurrent', () => {
  it.each(cases)('%s', (_name, { start, focus, steps, movedTo, rests }) => {
    const view = render(<List {...start} />);
    const named = (name: string) => (name === 'Filmstrip' ? screen.getByRole('listbox') : screen.getByRole(name === 'Undo' ? 'button' : 'option', { name }));
    named(focus).focus();
    steps.forEach((step, i) => {
      if (movedTo && i === steps.length - 1) named(movedTo).focus();
      view.rerender(<List {...step} />);
    });
    expect(focusedName()).toBe(rests);
  });
});
