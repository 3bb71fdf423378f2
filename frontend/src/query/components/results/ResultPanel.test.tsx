import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({
  ...(await original<object>()),
  useTranslation: () => ({ t: (key: string) => key }),
}));

// jsdom has no layout: the grid and the menus only need the observer to exist.
globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
} as unknown as typeof ResizeObserver;

import { compactResult, RowsArriving, type StoredResult } from '../../utils/results';
import { errorResult } from '../../utils/execution';
import { ResultPanel } from './ResultPanel';

const ok = compactResult({
  results: [{ series: [{ name: 'cpu', columns: ['time', 'v'], values: [['2026-01-01T00:00:00Z', 1]] }] }],
  rowCount: 1,
  executionTime: 3,
});
const withData = compactResult({
  results: [{ series: [{ name: 'cpu', columns: ['time', 'v'], values: [['2026-01-01T00:00:00Z', 1]] }] }],
  data: [['2026-01-01T00:00:00Z', 1]],
  rowCount: 1,
  executionTime: 3,
});
const failed = (position: number) =>
  compactResult(errorResult(position, { title: '查询错误', message: 'error parsing query: bad' }));

afterEach(cleanup);

function open(id: string): void {
  const trigger = screen.getByTestId(id);
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
}

// The first render loads the canvas grid's module, which takes a while on a busy machine.
describe('ResultPanel', { timeout: 30_000 }, () => {
  const rows = [
    { name: 'a failed query', statements: ['SELECT * FROM cpu', 'SELECT bogus FROM'], tab: 'result-tab-data-1' },
    { name: 'a failed DROP', statements: ['SELECT * FROM cpu', 'DROP MEASUREMENT gone'], tab: 'result-tab-data-1' },
    { name: 'a failed write', statements: ['SELECT * FROM cpu', 'INSERT cpu v='], tab: 'result-tab-write-combined' },
  ];
  it.each(rows)('shows $name as a failure with the server text', ({ statements, tab }) => {
    render(<ResultPanel queryResults={[ok, failed(2)]} executedQueries={statements} executionTime={3} />);
    open(tab);
    const error = screen.getByTestId('result-error');
    expect(error.textContent).toContain('error parsing query: bad');
    expect(screen.queryByText('resultPanel.writeOperations.allSuccess')).toBeNull();
    expect(screen.queryByText('resultPanel.executionStatus.executionSuccess')).toBeNull();
  });

  it('lists every statement in the overview, the failed one with its error', () => {
    render(
      <ResultPanel
        queryResults={[ok, failed(2), ok]}
        executedQueries={['SELECT 1', 'SELECT 2', 'SELECT 3']}
        executionTime={6}
      />,
    );
    fireEvent.mouseDown(screen.getAllByRole('tab')[0] as HTMLElement);
    const details = screen.getAllByTestId('statement-detail');
    expect(details).toHaveLength(3);
    expect(details.map((detail) => detail.querySelector('[data-testid="result-error"]') !== null)).toEqual([
      false,
      true,
      false,
    ]);
  });

  const grouped = compactResult({
    results: [
      {
        series: [
          { name: 'temp', columns: ['time', 'mean'], values: [['2026-01-01T00:00:00Z', 20.5]], tags: { sensor: 'a' } },
          { name: 'temp', columns: ['time', 'mean'], values: [['2026-01-01T00:00:00Z', 25.5]], tags: { sensor: 'b' } },
        ],
      },
    ],
  });
  const count = compactResult({
    results: [{ series: [{ name: 'cpu', columns: ['time', 'count'], values: [['1970-01-01T00:00:00Z', 12]] }] }],
  });
  // Aggregates, GROUP BY and Flux are what users chart most: every result of data gets the views.
  it.each([
    { name: 'a SELECT', result: withData, statement: 'SELECT * FROM cpu', views: true },
    { name: 'a SELECT whose rows are only in its series', result: ok, statement: 'SELECT * FROM cpu', views: true },
    { name: 'a Flux query', result: withData, statement: 'from(bucket: "b") |> range(start: -1h)', views: true },
    { name: 'an aggregate', result: withData, statement: 'SELECT MEAN(v) FROM cpu', views: true },
    {
      name: 'a GROUP BY time and tag',
      result: grouped,
      statement: 'SELECT mean(temperature) FROM temp GROUP BY time(1h), sensor',
      views: true,
    },
    { name: 'a COUNT over all time', result: count, statement: 'SELECT count(v) FROM cpu', views: true },
    { name: 'a SHOW', result: withData, statement: 'SHOW MEASUREMENTS', views: false },
    // Its statistics and insights say there is nothing to look at; there is nothing to draw.
    { name: 'a failed SELECT', result: failed(1), statement: 'SELECT bogus FROM', views: true, chart: false },
  ])('offers the statistics, chart and insight views for $name as it should', async (row) => {
    const { result, statement, views } = row;
    render(<ResultPanel queryResults={[result]} executedQueries={[statement]} executionTime={3} />);
    expect(screen.queryByTestId('result-tab-visualization-0') !== null).toBe(row.chart ?? views);
    expect(screen.queryByTestId('result-tab-statistics') !== null).toBe(views);
    expect(screen.queryByTestId('result-tab-insights') !== null).toBe(views);
    if (views && result === withData) {
      // One row of one second's data taking 3 ms: small, fast and complete.
      await waitFor(() => expect(screen.getByTestId('result-tab-insights').textContent).toMatch(/3$/));
    }
  });

  // Rows arrive in batches of a few thousand: each batch is one render of the panel, and the first
  // shows the data view at once (not the overview, then the data view in a second pass).
  it('renders a result arriving in batches once per batch, in its data view from the first', () => {
    const arriving = new RowsArriving();
    const batch = (rows: number): StoredResult => ({
      ...compactResult({
        results: [{ series: [{ name: 'cpu', columns: ['time', 'v'], values: [] }] }],
        data: Array.from({ length: rows }, (_, index) => [`2026-01-01T00:00:0${index % 10}Z`, index]),
        rowCount: rows,
        executionTime: 3,
      }),
      receiving: arriving,
    });
    const commits: { phase: string; dataView: boolean }[] = [];
    const panel = (result: StoredResult) => (
      <Profiler
        id="panel"
        onRender={(_id, phase) =>
          commits.push({ phase, dataView: document.querySelector('[data-testid="data-view-0"]') !== null })
        }
      >
        <ResultPanel queryResults={[result]} executedQueries={['SELECT * FROM cpu']} executionTime={3} />
      </Profiler>
    );
    const { rerender } = render(panel(batch(2)));
    expect(commits[0]).toEqual({ phase: 'mount', dataView: true });
    for (const rows of [4, 6, 8]) {
      commits.length = 0;
      rerender(panel(batch(rows)));
      // Updates the tab and menu parts make in their layout effects come in the same task.
      expect(commits.filter(({ phase }) => phase !== 'nested-update')).toEqual([{ phase: 'update', dataView: true }]);
    }
  });
});
