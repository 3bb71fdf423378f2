// State that starts again whenever what it belongs to changes (a new result, other columns).
import { useMemo, useRef, useState, type Dispatch, type SetStateAction } from 'react';

/**
 * Like `useState`, but back at `initial()` in the very render that sees a new `key`. Reset from an
 * effect, the grid would be drawn a second time after every new result.
 */
export function useKeyedState<T>(key: unknown, initial: () => T): [T, Dispatch<SetStateAction<T>>] {
  // The initial value is made once per key.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const fresh = useMemo(initial, [key]);
  const [held, setHeld] = useState<{ key: unknown; value: T } | null>(null);
  const latest = useRef({ key, fresh });
  latest.current = { key, fresh };
  const set = useRef<Dispatch<SetStateAction<T>>>((action) =>
    setHeld((current) => {
      const { key: now, fresh: start } = latest.current;
      const before = current !== null && Object.is(current.key, now) ? current.value : start;
      const value = typeof action === 'function' ? (action as (previous: T) => T)(before) : action;
      return current !== null && Object.is(current.key, now) && Object.is(current.value, value)
        ? current
        : { key: now, value };
    }),
  ).current;
  return [held !== null && Object.is(held.key, key) ? held.value : fresh, set];
}
