import { renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const monitor = vi.hoisted(() => ({ available: vi.fn<() => Promise<boolean>>() }));
vi.mock('@panels', () => ({ monitoringAvailable: monitor.available }));

// One page: the answer is asked for once and kept, so the cases run in the page's order.
const { beginMonitoringCheck, useRightFunctions } = await import('./useWorkbenchLayout');

describe('useRightFunctions', () => {
  it('adds the monitor when the answer comes after the first render, then draws it at once', async () => {
    let answer: (value: boolean) => void = () => undefined;
    monitor.available.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const first = renderHook(() => useRightFunctions());
    expect(first.result.current).not.toContain('monitoring');
    answer(true);
    await waitFor(() => expect(first.result.current).toContain('monitoring'));

    // A workbench drawn once the answer is known has the entry in its first render.
    const shown: (readonly string[])[] = [];
    const again = renderHook(() => {
      const functions = useRightFunctions();
      shown.push(functions);
      return functions;
    });
    expect(shown[0]).toContain('monitoring');
    expect(again.result.current).toBe(shown[0]);
    expect(await beginMonitoringCheck()).toBe(true);
    expect(monitor.available).toHaveBeenCalledTimes(1);
  });
});
