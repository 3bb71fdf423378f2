// One visualization view of the result panel: the controls (chart type, fields and their
// aliases, title, time point) over a chart of one result, and its PNG export. Large series are
// drawn reduced; zooming redraws the visible window from the full columns.
import { BarChart3, Download, Star } from 'lucide-react';
import { useCallback, useMemo, useRef, useState, type ReactElement, type ReactNode } from 'react';

import { Badge, Button, EChart, type EChartInstance } from '@components';
import { sendPageEvent } from '@core';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { chartColumnsOf, timeMillis, timeSeriesColumns } from '../../utils/chartData';
import {
  CHART_COLORS,
  buildChartOption,
  chartInputOf,
  drawnChartType,
  isCategoryChart,
  isTimeSeriesChart,
  offeredFields,
  type ChartColors,
  type ChartSettings,
  type ChartTexts,
  type ChartType,
} from '../../utils/chartOptions';
import { dialectOfConnection, type DialectConnection } from '../../utils/dialects';
import { notify } from '../../utils/notify';
import { resultChartCard } from '../../utils/resultChartCard';
import { tableNameOf, type StoredResult } from '../../utils/results';
import {
  ChartCategoryMenu,
  ChartFieldsMenu,
  ChartSmoothToggle,
  ChartTitleControl,
  ChartTypeMenu,
  TimePointBar,
} from './ChartControls';
import { exportChartPng, useChartTexts, useChartZoom, useLocalTime } from './chartView';

export interface ResultChartViewProps {
  result: StoredResult;
  statement: string;
  index: number;
  several: boolean;
  settings: ChartSettings;
  onSettingsChange: (change: Partial<ChartSettings>) => void;
  /** Rows of the panel's first result: choosing pie or radar moves the time point to its last row. */
  firstResultRows: number;
  /** Where the result came from: a chart saved to the visualization panel runs its statement there. */
  connection?: (DialectConnection & { id?: string }) | undefined;
  database?: string | undefined;
}

/** What the visualization panel takes to keep a result's chart ("save-result-chart"). */
export interface SavedResultChart {
  title: string;
  type: 'line' | 'bar' | 'pie' | 'area';
  query: string;
  database: string;
  connectionId: string;
  language: string;
  chartSettings: ChartSettings;
  options: Record<string, unknown>;
}

/** Below this height in pixels a chart is drawn compact. */
const COMPACT_HEIGHT = 380;

/** What is drawn: the columns, the chart type, its input and the full series kept for zooming. */
function useChartModel(result: StoredResult, statement: string, settings: ChartSettings) {
  const table = result.table;
  const columns = useMemo(() => chartColumnsOf(result, statement), [result, statement]);
  const chartType = drawnChartType(columns, settings);
  const drawnSettings = useMemo(() => ({ ...settings, chartType }), [settings, chartType]);
  const input = useMemo(() => chartInputOf(table, columns, drawnSettings), [table, columns, drawnSettings]);
  const timeSeries = isTimeSeriesChart(chartType);
  const fieldsKey = input.selectedFields.join('\u0000');
  // The full series, kept for zooming; built once per result, field choice and aliases.
  const aliases = settings.fieldAliases;
  const series = useMemo(
    () =>
      timeSeries && input.timeColumn
        ? timeSeriesColumns(
            table,
            input.timeColumn,
            fieldsKey.split('\u0000'),
            columns.layout,
            (field) => aliases[field] || columns.fieldLabels[field] || field,
          )
        : null,
    [table, input.timeColumn, fieldsKey, timeSeries, columns.layout, columns.fieldLabels, aliases],
  );
  return { table, columns, chartType, input, series };
}

function ChartEmpty({ index }: { index: number }): ReactElement {
  const { t } = useTranslation('query');
  return (
    <div
      className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-sm text-muted-foreground"
      data-testid="chart-empty"
    >
      <BarChart3 className="h-10 w-10 opacity-40" />
      <div>{t('resultPanel.visualization.noChartData', { index: index + 1 })}</div>
      <div className="text-xs">{t('resultPanel.visualization.noChartHint')}</div>
    </div>
  );
}

function ChartHeader(props: {
  title: string;
  tableName: string | null;
  onExport: () => void;
  onSave: (() => void) | null;
  children: ReactNode;
}): ReactElement {
  const { t } = useTranslation('query');
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-3 py-0.5 text-sm">
      <BarChart3 className="h-4 w-4 text-primary" />
      <span className="font-medium">{props.title}</span>
      {props.tableName && (
        <Badge variant="outline">
          {t('resultPanel.visualization.dataSource')}: {props.tableName}
        </Badge>
      )}
      <div className="ml-auto flex flex-wrap items-center gap-2">
        {props.children}
        {props.onSave && (
          <Button
            size="sm"
            variant="outline"
            data-testid="chart-save"
            title={t('resultPanel.visualization.saveToPanel')}
            onClick={props.onSave}
          >
            <Star className="h-4 w-4 xl:mr-1" />
            <span className="sr-only xl:not-sr-only">{t('resultPanel.visualization.saveToPanel')}</span>
          </Button>
        )}
        <Button
          size="sm"
          variant="outline"
          data-testid="chart-export"
          title={t('resultPanel.visualization.exportChart')}
          onClick={props.onExport}
        >
          <Download className="h-4 w-4 xl:mr-1" />
          <span className="sr-only xl:not-sr-only">{t('resultPanel.visualization.exportChart')}</span>
        </Button>
      </div>
    </div>
  );
}

/** The chart's option in the theme's colours, the drawn instance, and its zoom handler. */
function useChartPlot(
  chartType: ChartType,
  input: ReturnType<typeof useChartModel>['input'],
  series: ReturnType<typeof useChartModel>['series'],
  localTime: ReturnType<typeof useLocalTime>,
) {
  const { resolvedTheme } = useTheme();
  const colors = CHART_COLORS[resolvedTheme === 'dark' ? 'dark' : 'light'];
  const texts = useChartTexts(localTime);
  const chartRef = useRef<EChartInstance | null>(null);
  const [plotWidth, setPlotWidth] = useState(1000);
  // A short chart (the window's default size) draws its title beside the legend and no slider.
  const [compact, setCompact] = useState(false);
  const option = useMemo(
    () => buildChartOption(chartType, { ...input, series, plotWidth, compact }, colors, texts),
    [chartType, input, series, plotWidth, compact, colors, texts],
  );
  const onResize = useCallback((instance: EChartInstance) => {
    setCompact(instance.getHeight() < COMPACT_HEIGHT);
  }, []);
  const onReady = useCallback(
    (instance: EChartInstance | null) => {
      chartRef.current = instance;
      if (!instance) return;
      setPlotWidth(Math.max(200, instance.getWidth() * 0.93));
      onResize(instance);
    },
    [onResize],
  );
  const onZoom = useChartZoom(series, chartType, plotWidth, input.maxPoints ?? 0);
  return { option, chartRef, onReady, onResize, onZoom, colors, texts };
}

/** The time of a row in milliseconds, or NaN where the result has no time column. */
function timeAtRow(table: StoredResult['table'], timeColumn: string | null | undefined, row: number): number {
  const column = timeColumn ? table.columnIndex(timeColumn) : -1;
  return column >= 0 ? timeMillis(table.cell(row, column)) : Number.NaN;
}

/** Hands the result's chart to the visualization panel, which keeps it with its statement. */
function useSaveToPanel(args: {
  result: StoredResult;
  statement: string;
  settings: ChartSettings;
  colors: ChartColors;
  texts: ChartTexts;
  tableName: string | null;
  connection?: ResultChartViewProps['connection'];
  database?: string | undefined;
}): () => void {
  const { t } = useTranslation('query');
  return () => {
    const { result, statement, settings, connection, database } = args;
    const card = resultChartCard(result, statement, settings, args.colors, args.texts);
    if (!card || !connection?.id || !database) {
      notify('error', t('resultPanel.visualization.saveToPanelFailed'));
      return;
    }
    const chart: SavedResultChart = {
      title: card.title || args.tableName || t('resultPanel.visualization.title'),
      type: card.type,
      query: statement,
      database,
      connectionId: connection.id,
      language: dialectOfConnection(connection),
      chartSettings: settings,
      options: card.options,
    };
    // The panel keeps it; a page without the panel (a detached tab's window) says it cannot.
    if (sendPageEvent('save-result-chart', chart) === 'none') {
      notify('error', t('resultPanel.visualization.saveToPanelFailed'));
    }
  };
}

export function ResultChartView(props: ResultChartViewProps): ReactElement {
  const { result, statement, index, several, settings, onSettingsChange, firstResultRows } = props;
  const { t, i18n } = useTranslation('query');
  const { table, columns, chartType, input, series } = useChartModel(result, statement, settings);
  const localTime = useLocalTime(i18n.language);
  const { option, chartRef, onReady, onResize, onZoom, colors, texts } = useChartPlot(
    chartType,
    input,
    series,
    localTime,
  );
  const chooseType = (chosen: ChartType): void => {
    const change: Partial<ChartSettings> = { chartType: chosen, typeChosen: true };
    if (chosen === 'pie' || chosen === 'radar') change.timePoint = Math.max(0, firstResultRows - 1);
    onSettingsChange(change);
  };
  const tableName = tableNameOf(statement);
  const savable = Boolean(option && props.connection?.id && props.database);
  const save = useSaveToPanel({ ...props, settings, colors, texts, tableName });
  const lines = chartType === 'line' || chartType === 'area';
  const category = isCategoryChart(chartType);
  const offered = offeredFields(columns, chartType);
  const rows = table.rowCount;
  const timeRow = Math.min(rows - 1, Math.max(0, settings.timePoint));
  const timeAtPoint = timeAtRow(table, columns.timeColumn, timeRow);
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid={`visualization-view-${index}`}>
      <ChartHeader
        title={`${t('resultPanel.visualization.title')}${several ? ` ${index + 1}` : ''}`}
        tableName={tableName}
        onExport={() => void exportChartPng(chartRef.current, Boolean(option), t)}
        onSave={savable ? save : null}
      >
        <ChartTitleControl settings={settings} onSettingsChange={onSettingsChange} />
        <ChartTypeMenu chartType={chartType} chooseType={chooseType} />
        {!category && offered.length > 0 && (
          <ChartFieldsMenu
            offered={offered}
            selected={input.selectedFields}
            settings={settings}
            onSettingsChange={onSettingsChange}
          />
        )}
        {lines && <ChartSmoothToggle settings={settings} onSettingsChange={onSettingsChange} />}
        {category && (
          <ChartCategoryMenu
            textFields={columns.textFields}
            categoryField={input.categoryField}
            onSettingsChange={onSettingsChange}
          />
        )}
      </ChartHeader>
      {series && series.total > series.series.length && (
        <div className="shrink-0 border-b px-3 py-1 text-xs text-muted-foreground" data-testid="chart-series-capped">
          {t('resultPanel.visualization.seriesCapped', { shown: series.series.length, total: series.total })}
        </div>
      )}
      {(chartType === 'pie' || chartType === 'radar') && rows > 1 && (
        <TimePointBar
          rows={rows}
          timeRow={timeRow}
          label={Number.isNaN(timeAtPoint) ? `#${timeRow + 1}` : localTime(timeAtPoint)}
          onSettingsChange={onSettingsChange}
        />
      )}
      {option ? (
        <EChart
          option={option}
          className="min-h-0 flex-1"
          onReady={onReady}
          onResize={onResize}
          onZoom={onZoom}
          testId="result-chart"
        />
      ) : (
        <ChartEmpty index={index} />
      )}
    </div>
  );
}
