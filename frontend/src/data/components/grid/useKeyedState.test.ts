import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { useKeyedState } from './useKeyedState';

describe('useKeyedState', () => {
  it('starts again in the render that sees a new key, and a change holds for its own key only', () => {
    let renders = 0;
    const { result, rerender } = renderHook(
      ({ key }: { key: string }) => {
        renders += 1;
        return useKeyedState(key, () => `fresh ${key}`);
      },
      { initialProps: { key: 'a' } },
    );
    expect(result.current[0]).toBe('fresh a');
    act(() => result.current[1]('changed'));
    expect(result.current[0]).toBe('changed');

    const before = renders;
    rerender({ key: 'b' });
    expect(result.current[0]).toBe('fresh b');
    // No second render to reset it.
    expect(renders).toBe(before + 1);

    // An update works from the new key's value, not the old key's change.
    act(() => result.current[1]((value) => `${value}, then changed`));
    expect(result.current[0]).toBe('fresh b, then changed');
    rerender({ key: 'b' });
    expect(result.current[0]).toBe('fresh b, then changed');
  });

  it('makes the initial value once per key and keeps its setter', () => {
    let made = 0;
    const { result, rerender } = renderHook(
      ({ key }: { key: number }) =>
        useKeyedState(key, () => {
          made += 1;
          return { key };
        }),
      { initialProps: { key: 1 } },
    );
    const setter = result.current[1];
    rerender({ key: 1 });
    rerender({ key: 1 });
    expect(made).toBe(1);
    rerender({ key: 2 });
    expect(made).toBe(2);
    expect(result.current[1]).toBe(setter);
  });
});
