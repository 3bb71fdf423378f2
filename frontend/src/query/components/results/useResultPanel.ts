// The result panel's own state: the tab shown, the grid's page, each result's copy form, the chart
// settings and the menu's Export Data request.
import { startTransition, useCallback, useEffect, useMemo, useState } from 'react';

import type { CopyFormat } from '@data';
import { takePageEvent } from '@core';

import { useResultInsights } from '../../hooks/useResultInsights';
import { chartColumnsOf, resultHasChart } from '../../utils/chartData';
import { QueryApi } from '../../api/queryApi';
import { CHART_TYPES, DEFAULT_CHART_SETTINGS, type ChartSettings, type ChartType } from '../../utils/chartOptions';
import { isDataStatement, type StoredResult } from '../../utils/results';
import { insightCount } from './ResultInsightsView';
import { viewsOf, type ResultView } from './resultTabs';

const NO_RESULTS: StoredResult[] = [];

/** The results to show: every statement's, else the one result, else none. */
export function useShownResults(queryResults?: StoredResult[], queryResult?: StoredResult): StoredResult[] {
  return useMemo(
    () => (queryResults && queryResults.length > 0 ? queryResults : queryResult ? [queryResult] : NO_RESULTS),
    [queryResults, queryResult],
  );
}

/** A new run (or another tab's results) opens the first result; rows still arriving keep the view.
 *  Decided while rendering, so that the first render of a new result is already the view it shows:
 *  a view set after the commit would render the panel twice, the second time in one piece. */
function useFirstViewOnNewRun(
  results: StoredResult[],
  views: ResultView[],
  statements: string[],
  reset: (view: string, selectedFields: string[]) => void,
): void {
  const firstStatement = statements[0];
  const [shown, setShown] = useState<{
    results: readonly StoredResult[];
    views: ResultView[] | null;
    firstStatement: string | undefined;
  }>({ results: NO_RESULTS, views: null, firstStatement: undefined });
  if (shown.results === results && shown.views === views && shown.firstStatement === firstStatement) return;
  setShown({ results, views, firstStatement });
  const previous = shown.results;
  if (previous[0]?.receiving && previous.length === results.length && !results[0]?.error) return;
  reset(
    results.length > 0 ? (views[0]?.id ?? 'executor') : 'executor',
    chartColumnsOf(results[0], firstStatement).valueFields.slice(0, 3),
  );
}

/** The menu's Export Data: the result shown, else the first with rows, opens its export dialog. */
function useExportRequest(
  views: ResultView[],
  results: StoredResult[],
  active: string,
  setActive: (view: string) => void,
): { exportAsked: string | null; clearExportAsked: () => void } {
  const [exportAsked, setExportAsked] = useState<string | null>(null);
  const clearExportAsked = useCallback(() => setExportAsked(null), []);
  useEffect(() => {
    const exportable = (view: ResultView) => {
      const result = results[view.indexes[0] ?? 0];
      return view.category === 'query' && result !== undefined && !result.error && result.table.rowCount > 0;
    };
    const onExport = (event: Event) => {
      const target = views.find((view) => view.id === active && exportable(view)) ?? views.find(exportable);
      if (!target) return;
      takePageEvent(event);
      setActive(target.id);
      setExportAsked(target.id);
    };
    document.addEventListener('show-export-dialog', onExport);
    return () => document.removeEventListener('show-export-dialog', onExport);
  }, [views, results, active, setActive]);
  return { exportAsked, clearExportAsked };
}

/**
 * The visualization settings' default chart type, until the user picks one (a type the charts
 * lack is left out), and the most points a chart draws per series.
 */
function useVisualizationSettings(
  setChartSettings: (change: (settings: ChartSettings) => ChartSettings) => void,
): void {
  useEffect(() => {
    let current = true;
    QueryApi.visualizationSettings()
      .then((visualization) => {
        if (!current || !visualization) return;
        const type = visualization.default_chart_type;
        const known = Boolean(type) && (CHART_TYPES as readonly string[]).includes(type);
        const limit = Number(visualization.max_data_points);
        const maxDataPoints = Number.isFinite(limit) && limit > 0 ? Math.floor(limit) : 0;
        setChartSettings((settings) => ({
          ...settings,
          maxDataPoints,
          ...(known && !settings.typeChosen ? { chartType: type as ChartType } : {}),
        }));
      })
      // Without the settings (a page outside the program) the charts keep their line and width.
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [setChartSettings]);
}

export function useResultPanel(results: StoredResult[], statements: string[], executionTime: number) {
  const [active, setActive] = useState('executor');
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(500);
  const [copyFormats, setCopyFormats] = useState<Record<number, CopyFormat>>({});
  const [chartSettings, setChartSettings] = useState<ChartSettings>(DEFAULT_CHART_SETTINGS);
  useVisualizationSettings(setChartSettings);
  const views = useMemo(() => viewsOf(results, statements), [results, statements]);
  // Statistics, insights and charts are for data: every SELECT (aggregates and GROUP BY are what
  // is charted most) and every Flux query, whatever the server.
  const selectCount = statements.filter((statement) => isDataStatement(statement)).length;
  // Results a chart can be drawn of: those rows of data with a time, a text or a number.
  const chartable = useMemo(
    () =>
      results
        .map((result, index) => ({ result, index }))
        .filter(({ result, index }) => isDataStatement(statements[index]) && resultHasChart(result))
        .map(({ index }) => index),
    [results, statements],
  );
  const insights = useResultInsights(results, statements, executionTime);
  const reset = useCallback((view: string, selectedFields: string[]) => {
    setActive(view);
    setPage(1);
    setChartSettings((settings) => ({ ...settings, selectedFields }));
  }, []);
  useFirstViewOnNewRun(results, views, statements, reset);
  const { exportAsked, clearExportAsked } = useExportRequest(views, results, active, setActive);

  const changeView = (view: string): void => {
    setActive(view);
    // Another result's chart keeps the time point inside its rows.
    if (view.startsWith('visualization-')) {
      const rows = results[Number(view.slice('visualization-'.length))]?.table.rowCount ?? 0;
      setChartSettings((settings) =>
        settings.timePoint > Math.max(0, rows - 1) ? { ...settings, timePoint: Math.max(0, rows - 1) } : settings,
      );
    }
  };
  const changePage = (next: number, size: number): void => {
    startTransition(() => {
      if (size !== pageSize) {
        setPageSize(size);
        setPage(1);
      } else setPage(next);
    });
  };
  const changeCopyFormat = (index: number, format: CopyFormat) =>
    setCopyFormats((formats) => ({ ...formats, [index]: format }));
  const changeChartSettings = (change: Partial<ChartSettings>) =>
    setChartSettings((settings) => ({ ...settings, ...change }));
  return {
    active,
    changeView,
    page,
    pageSize,
    changePage,
    copyFormats,
    changeCopyFormat,
    chartSettings,
    changeChartSettings,
    views,
    selectCount,
    chartable,
    insights,
    insightTotal: insightCount(insights),
    exportAsked,
    clearExportAsked,
  };
}

export type ResultPanelState = ReturnType<typeof useResultPanel>;
