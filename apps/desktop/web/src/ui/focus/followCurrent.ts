import { useLayoutEffect, useRef, type RefObject } from 'react';
import { canHoldFocus } from '../Modal/tabStops';
import { moveFocus } from './focusKeeper';

// The lists of photos (the filmstrip, the library pane's files, compare's frames) hold one option per photo, the
// current photo's selected. A focus put in one by a click would otherwise stay on the photo clicked while the keys
// move on: its Enter would take the user back there, and a verdict key would judge a photo they no longer see. As a
// list box's focus moves with its selection, the focus inside such a list moves with the current photo.

/**
 * While the focus is inside `list`, moves it to the list's selected option each time `current` (the current photo's
 * id, or null when the list has no option for it) changes; with no option for the photo, to the list itself. A list
 * that draws only the entries near its scroll position may draw the option a render later: the focus follows once
 * it is there, unless the user has put it elsewhere meanwhile.
 */
export function useFocusFollowsCurrent(list: RefObject<HTMLElement>, current: string | null): void {
  const seen = useRef(current);
  const following = useRef(false);
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const active = document.activeElement;
    if (seen.current !== current) {
      seen.current = current;
      following.current = element.contains(active);
    }
    if (!following.current) return;
    // Gone from the list in between (the old option no longer drawn) the focus is on the page body: still ours.
    if (active && active !== document.body && !element.contains(active)) {
      following.current = false;
      return;
    }
    const target = current === null ? element : element.querySelector<HTMLElement>('[role="option"][aria-selected="true"]');
    if (!target) return;
    following.current = false;
    if (target !== active && canHoldFocus(target)) moveFocus(target);
  });
}
