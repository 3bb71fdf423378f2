import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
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

import { compactResult } from '../../utils/results';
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

  it.each([
    { name: 'a SELECT with data', result: withData, statement: 'SELECT * FROM cpu', chart: true, insights: true },
    { name: 'a SELECT without data', result: ok, statement: 'SELECT * FROM cpu', chart: false, insights: true },
    {
      name: 'a Flux query',
      result: withData,
      statement: 'from(bucket: "b") |> range(start: -1h)',
      chart: true,
      insights: false,
    },
    { name: 'an aggregate', result: withData, statement: 'SELECT MEAN(v) FROM cpu', chart: false, insights: false },
    { name: 'a SHOW', result: withData, statement: 'SHOW MEASUREMENTS', chart: false, insights: false },
  ])('offers the chart and insight views for $name as it should', async ({ result, statement, chart, insights }) => {
    render(<ResultPanel queryResults={[result]} executedQueries={[statement]} executionTime={3} />);
    expect(screen.queryByTestId('result-tab-visualization-0') !== null).toBe(chart);
    expect(screen.queryByTestId('result-tab-insights') !== null).toBe(insights);
    if (insights) {
      // One row of one second's data taking 3 ms: small, fast and complete.
      await waitFor(() => expect(screen.getByTestId('result-tab-insights').textContent).toMatch(/3$/));
    }
  });
});
