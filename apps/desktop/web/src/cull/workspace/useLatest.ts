import { useLayoutEffect, useRef, type MutableRefObject } from 'react';

/**
 * A ref that holds the value of the last committed render. Listeners, timers and awaited work read it when they
 * run, so they act on the state of that moment instead of the state they were created with.
 */
export function useLatest<T>(value: T): MutableRefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
