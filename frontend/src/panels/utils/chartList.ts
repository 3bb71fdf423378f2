// Saved charts of the visualization panel: the record, its storage in web storage, and the
// chart option built from the first series of a query's result.
import { logger } from '@core';
import { minMaxPerColumn, type ChartSettings, type QueryResult } from '@query';

export type SavedChartType = 'line' | 'bar' | 'pie' | 'area';

export const SAVED_CHART_TYPES: readonly SavedChartType[] = ['line', 'bar', 'pie', 'area'];

export interface SavedChart {
  id: string;
  title: string;
  type: SavedChartType;
  query: string;
  database: string;
  connectionId: string;
  createdAt: Date;
  updatedAt: Date;
  options?: Record<string, unknown>;
  /** A chart saved from a result: the statement's language, and the result view's settings it is drawn with. */
  language?: string;
  chartSettings?: ChartSettings;
}

export const CHART_LIST_STORAGE_KEY = 'visualization-charts';

/** Sent on the window when the stored list changed elsewhere (a result's chart was saved). */
export const CHART_LIST_CHANGED = 'visualization-charts-changed';

/** Appends a chart to the stored list; false when web storage refused it. */
export function appendChart(chart: SavedChart, storage: Storage = localStorage): boolean {
  const saved = saveCharts([...loadCharts(storage), chart], storage);
  if (saved) window.dispatchEvent(new Event(CHART_LIST_CHANGED));
  return saved;
}

/** Points kept per saved chart: the cards are small, and the whole list must fit web storage. */
export const SAVED_CHART_POINTS = 2000;

export function loadCharts(storage: Storage = localStorage): SavedChart[] {
  const text = storage.getItem(CHART_LIST_STORAGE_KEY);
  if (!text) return [];
  try {
    const list = JSON.parse(text) as unknown;
    if (!Array.isArray(list)) throw new Error('not a list');
    return list
      .filter((entry): entry is Record<string, unknown> => Boolean(entry) && typeof entry === 'object')
      .map((entry) => ({
        ...(entry as Omit<SavedChart, 'createdAt' | 'updatedAt'>),
        createdAt: new Date(String(entry.createdAt)),
        updatedAt: new Date(String(entry.updatedAt)),
      }));
  } catch (error) {
    logger.error('加载图表配置失败:', error);
    return [];
  }
}

/** Writes the list; false when web storage refused it (full), so the caller can say so. */
export function saveCharts(charts: readonly SavedChart[], storage: Storage = localStorage): boolean {
  try {
    storage.setItem(CHART_LIST_STORAGE_KEY, JSON.stringify(charts));
    return true;
  } catch (error) {
    logger.error('保存图表配置失败:', error);
    return false;
  }
}

export function visibleCharts(charts: readonly SavedChart[], search: string, typeFilter: string): SavedChart[] {
  const needle = search.trim().toLowerCase();
  return charts.filter(
    (chart) =>
      (needle === '' || chart.title.toLowerCase().includes(needle) || chart.query.toLowerCase().includes(needle)) &&
      (typeFilter === 'all' || chart.type === typeFilter),
  );
}

function timeOfDay(value: unknown): string {
  if (value === null || value === undefined || value === '') return '';
  const date = new Date(value as string | number);
  return Number.isNaN(date.getTime()) ? String(value) : date.toLocaleTimeString();
}

/** Rows of at most `limit` points keeping every bucket's extremes of the second column. */
function reducedRows(rows: readonly unknown[][], limit: number): readonly unknown[][] {
  if (rows.length <= limit) return rows;
  const positions = new Float64Array(rows.length);
  const values = new Float64Array(rows.length);
  rows.forEach((row, index) => {
    positions[index] = index;
    values[index] = typeof row[1] === 'number' ? row[1] : Number.NaN;
  });
  const { indexes } = minMaxPerColumn(positions, values, 0, rows.length, Math.floor(limit / 4));
  return Array.from(indexes, (index) => rows[index] as unknown[]);
}

/** The option of a saved chart from the first series of the first result; null without one. */
export function buildSavedChartOption(
  type: SavedChartType,
  result: QueryResult | null | undefined,
  dark: boolean,
): Record<string, unknown> | null {
  const series = result?.results?.[0]?.series?.[0];
  if (!series) return null;
  const rows = (series.values ?? []) as unknown[][];
  const valueName = series.columns?.[1] ?? 'Value';
  const text = dark ? '#ffffff' : '#000000';
  const common = {
    backgroundColor: 'transparent',
    textStyle: { color: text },
    tooltip: {
      trigger: type === 'pie' ? 'item' : 'axis',
      backgroundColor: dark ? '#1f1f1f' : '#ffffff',
      borderColor: dark ? '#404040' : '#d9d9d9',
      textStyle: { color: text },
    },
    legend: { textStyle: { color: text } },
  };
  if (type === 'pie') {
    return {
      ...common,
      series: [
        {
          name: 'Data',
          type: 'pie',
          radius: ['30%', '70%'],
          center: ['50%', '50%'],
          data: rows.map((row) => ({ name: String(row[0] ?? ''), value: row[1] })),
          label: { color: text },
        },
      ],
    };
  }
  const drawn = reducedRows(rows, SAVED_CHART_POINTS);
  const axisLine = { lineStyle: { color: dark ? '#404040' : '#d9d9d9' } };
  return {
    ...common,
    grid: { left: '10%', right: '10%', top: '15%', bottom: '15%' },
    xAxis: {
      type: 'category',
      data: drawn.map((row) => (type === 'bar' ? String(row[0] ?? '') : timeOfDay(row[0]))),
      axisLine,
      axisLabel: { color: text },
    },
    yAxis: {
      type: 'value',
      axisLine,
      axisLabel: { color: text },
      splitLine: { lineStyle: { color: dark ? '#404040' : '#f0f0f0' } },
    },
    series: [
      type === 'bar'
        ? { name: valueName, type: 'bar', data: drawn.map((row) => row[1]) }
        : {
            name: valueName,
            type: 'line',
            smooth: true,
            data: drawn.map((row) => row[1]),
            ...(type === 'area' ? { areaStyle: {} } : {}),
          },
    ],
  };
}

/** A stored option in the current theme's colours: the list may have been made in the other one. */
export function themedOption(option: Record<string, unknown>, dark: boolean): Record<string, unknown> {
  const text = dark ? '#ffffff' : '#000000';
  const line = dark ? '#404040' : '#d9d9d9';
  const recolour = (axis: unknown, split: boolean): unknown =>
    Array.isArray(axis)
      ? // Several value axes are drawn in their series' colours, whatever the theme.
        axis.length > 1
        ? axis
        : axis.map((one) => recolour(one, split))
      : axis && typeof axis === 'object'
        ? {
            ...(axis as Record<string, unknown>),
            axisLine: { lineStyle: { color: line } },
            axisLabel: { ...((axis as { axisLabel?: object }).axisLabel ?? {}), color: text },
            ...(split ? { splitLine: { lineStyle: { color: dark ? '#404040' : '#f0f0f0' } } } : {}),
          }
        : axis;
  const tooltip = (option.tooltip ?? {}) as Record<string, unknown>;
  return {
    ...option,
    textStyle: { color: text },
    tooltip: {
      ...tooltip,
      backgroundColor: dark ? '#1f1f1f' : '#ffffff',
      borderColor: line,
      textStyle: { color: text },
    },
    legend: { ...((option.legend ?? {}) as object), textStyle: { color: text } },
    ...(option.xAxis ? { xAxis: recolour(option.xAxis, false) } : {}),
    ...(option.yAxis ? { yAxis: recolour(option.yAxis, true) } : {}),
    ...(Array.isArray(option.series)
      ? {
          series: option.series.map((entry: Record<string, unknown>) =>
            entry.type === 'pie' ? { ...entry, label: { ...((entry.label ?? {}) as object), color: text } } : entry,
          ),
        }
      : {}),
  };
}
