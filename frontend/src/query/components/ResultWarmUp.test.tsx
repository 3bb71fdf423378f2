import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useConnectionStore, type StoredConnection } from '@connections';

const warm = vi.hoisted(() => ({
  reader: vi.fn(),
  views: vi.fn(() => new Promise<void>(() => undefined)),
  chart: vi.fn(),
}));
vi.mock('../utils/answerPieces', () => ({ warmAnswerReader: warm.reader }));
vi.mock('./deferred', () => ({
  ResultPanel: () => null,
  // A chart that has drawn at once.
  DefaultResultChart: () => {
    warm.chart();
    return (
      <div data-testid="result-chart" data-chart-state="painted">
        <canvas />
      </div>
    );
  },
  resultViewsReady: warm.views,
}));

const { ResultWarmUp } = await import('./ResultWarmUp');
const { beginResultWork } = await import('../utils/pageQuiet');
const { useTabStore } = await import('../state/useTabStore');

describe('ResultWarmUp', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    warm.reader.mockClear();
    warm.views.mockClear();
    warm.chart.mockClear();
    useConnectionStore.setState({ connections: [] });
    useTabStore.setState({ tabs: [] });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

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

  it('begins a chart warm-up that a run cut short again only after a long quiet spell', async () => {
    vi.stubGlobal('requestIdleCallback', undefined);
    warm.views.mockImplementationOnce(() => Promise.resolve());
    useConnectionStore.setState({ connections: [{ id: 'a', name: 'a' } as StoredConnection] });
    useTabStore.setState({
      tabs: [{ id: 't', type: 'query', queryResults: [{ columns: [], rows: [] }] } as never],
    });
    const passing = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
    const { unmount } = render(<ResultWarmUp />);
    await passing(2_700);
    expect(warm.chart).toHaveBeenCalled();
    const drawn = warm.chart.mock.calls.length;

    // A run starts while the chart is being zoomed: the chart goes at once.
    const endRun = beginResultWork();
    await passing(200);
    expect(document.querySelectorAll('[aria-hidden="true"][inert]')).toHaveLength(0);
    endRun();
    await passing(2_000);
    expect(warm.chart).toHaveBeenCalledTimes(drawn);
    await passing(4_000);
    expect(warm.chart.mock.calls.length).toBeGreaterThan(drawn);
    unmount();
  });
});
