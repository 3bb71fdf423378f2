import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useConnectionStore, type StoredConnection } from '@connections';

const warm = vi.hoisted(() => ({ reader: vi.fn(), views: vi.fn(() => new Promise<void>(() => undefined)) }));
vi.mock('../utils/answerPieces', () => ({ warmAnswerReader: warm.reader }));
vi.mock('./deferred', () => ({
  ResultPanel: () => null,
  DefaultResultChart: () => null,
  resultViewsReady: warm.views,
}));

const { ResultWarmUp } = await import('./ResultWarmUp');

describe('ResultWarmUp', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    warm.reader.mockClear();
    warm.views.mockClear();
    useConnectionStore.setState({ connections: [] });
  });
  afterEach(() => vi.useRealTimers());

  it('loads nothing on a page without a connection, and warms once one is saved', () => {
    const { unmount } = render(<ResultWarmUp />);
    act(() => void vi.advanceTimersByTime(10_000));
    expect(warm.reader).not.toHaveBeenCalled();
    expect(warm.views).not.toHaveBeenCalled();

    act(() => useConnectionStore.setState({ connections: [{ id: 'a', name: 'a' } as StoredConnection] }));
    act(() => void vi.advanceTimersByTime(2_000));
    expect(warm.reader).toHaveBeenCalledTimes(1);
    expect(warm.views).toHaveBeenCalledTimes(1);
    unmount();
  });

  it('warms at idle where the page starts with a connection, and not after it has gone', () => {
    useConnectionStore.setState({ connections: [{ id: 'a', name: 'a' } as StoredConnection] });
    render(<ResultWarmUp />).unmount();
    act(() => void vi.advanceTimersByTime(10_000));
    expect(warm.reader).not.toHaveBeenCalled();

    render(<ResultWarmUp />);
    act(() => void vi.advanceTimersByTime(2_000));
    expect(warm.reader).toHaveBeenCalledTimes(1);
  });
});
