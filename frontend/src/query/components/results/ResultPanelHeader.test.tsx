import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({
  ...(await original<object>()),
  useTranslation: () => ({
    t: (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key),
  }),
}));

import { TooltipProvider } from '@components';

import { ResultPanelHeader } from './ResultPanelHeader';

afterEach(cleanup);

describe('ResultPanelHeader', () => {
  it('shows the title and the row count, and only the entries it is given', () => {
    render(<ResultPanelHeader title="cpu" rowCount={3} />);
    expect(screen.getByText('cpu')).toBeTruthy();
    expect(screen.getByText('rows_count {"count":3}')).toBeTruthy();
    for (const id of ['result-refresh', 'copy-format', 'result-export', 'result-columns'])
      expect(screen.queryByTestId(id)).toBeNull();
  });

  it('refreshes, and waits while loading', () => {
    const refresh = vi.fn();
    const { rerender } = render(<ResultPanelHeader title="t" rowCount={1} showRefresh onRefresh={refresh} />, {
      wrapper: TooltipProvider,
    });
    fireEvent.click(screen.getByTestId('result-refresh'));
    expect(refresh).toHaveBeenCalledOnce();
    rerender(<ResultPanelHeader title="t" rowCount={1} showRefresh onRefresh={refresh} loading />);
    expect((screen.getByTestId('result-refresh') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByLabelText('refresh_data')).toBeTruthy();
  });

  it('offers export only with rows, and counts the chosen columns', () => {
    const { rerender } = render(<ResultPanelHeader title="t" rowCount={0} onQuickExportCSV={() => undefined} />);
    expect((screen.getByTestId('result-export') as HTMLButtonElement).disabled).toBe(true);
    const choose = vi.fn();
    rerender(
      <ResultPanelHeader
        title="t"
        rowCount={2}
        onQuickExportCSV={() => undefined}
        showColumnSelector
        selectedColumnsCount={2}
        totalColumnsCount={5}
        onColumnSelectorClick={choose}
      />,
    );
    expect((screen.getByTestId('result-export') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByTestId('result-columns'));
    expect(choose).toHaveBeenCalledOnce();
    expect(screen.getByText('columns_selector {"selected":2,"total":5}')).toBeTruthy();
  });
});
