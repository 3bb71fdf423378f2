// One visualization view of the result panel: the controls (chart type, fields and their
// aliases, title, time point) over a chart of one result, and its PNG export. Large series are
// drawn reduced; zooming redraws the visible window from the full columns.
import { BarChart3, Check, ChevronDown, Download, Pencil, Type } from 'lucide-react';
import { useCallback, useMemo, useRef, useState, type KeyboardEvent, type ReactElement } from 'react';

import {
  Badge,
  Button,
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  EChart,
  Input,
  Slider,
  markDrawn,
  type EChartInstance,
  type ZoomWindow,
} from '@components';
import { chooseSaveTarget, deliverSavedFile, FileApi, logger, userErrorText } from '@core';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { chartColumnsOf, timeMillis, timeSeriesColumns } from '../../utils/chartData';
import {
  CATEGORY_CHART_TYPES,
  CHART_COLORS,
  CHART_TYPES,
  buildChartOption,
  chartInputOf,
  drawnChartType,
  isCategoryChart,
  isTimeSeriesChart,
  offeredFields,
  seriesPoints,
  type ChartSettings,
  type ChartTexts,
  type ChartType,
} from '../../utils/chartOptions';
import { notify } from '../../utils/notify';
import { tableNameOf, type StoredResult } from '../../utils/results';

export interface ResultChartViewProps {
  result: StoredResult;
  statement: string;
  index: number;
  several: boolean;
  settings: ChartSettings;
  onSettingsChange: (change: Partial<ChartSettings>) => void;
  /** Rows of the panel's first result: choosing pie or radar moves the time point to its last row. */
  firstResultRows: number;
}

const CHART_TYPE_KEYS: Record<ChartType, string> = {
  line: 'resultPanel.visualization.chartTypes.line',
  area: 'resultPanel.visualization.chartTypes.area',
  bar: 'resultPanel.visualization.chartTypes.bar',
  scatter: 'resultPanel.visualization.chartTypes.scatter',
  heatmap: 'resultPanel.visualization.chartTypes.heatmap',
  radar: 'resultPanel.visualization.chartTypes.radar',
  pie: 'resultPanel.visualization.chartTypes.pie',
  'category-bar': 'resultPanel.visualization.chartTypes.categoryBar',
  'category-pie': 'resultPanel.visualization.chartTypes.categoryPie',
};

function pngFileName(): string {
  return `chart_${new Date().toISOString().slice(0, 19).replace(/:/g, '-')}.png`;
}

/** Enter keeps the text, Escape clears it. */
function editKeys(event: KeyboardEvent<HTMLInputElement>, keep: (text: string) => void, clear: () => void): void {
  if (event.key === 'Enter') keep(event.currentTarget.value);
  else if (event.key === 'Escape') clear();
}

export function ResultChartView({
  result,
  statement,
  index,
  several,
  settings,
  onSettingsChange,
  firstResultRows,
}: ResultChartViewProps): ReactElement {
  const { t, i18n } = useTranslation('query');
  const { resolvedTheme } = useTheme();
  const colors = CHART_COLORS[resolvedTheme === 'dark' ? 'dark' : 'light'];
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
            (field) => aliases[field] || field,
          )
        : null,
    [table, input.timeColumn, fieldsKey, timeSeries, columns.layout, aliases],
  );
  const localTime = useMemo(() => {
    const format = new Intl.DateTimeFormat(i18n.language || 'en-US', {
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
      hour12: false,
    });
    return (milliseconds: number) => format.format(new Date(milliseconds));
  }, [i18n.language]);
  const texts = useMemo<ChartTexts>(
    () => ({
      titles: {
        line: t('resultPanel.visualization.defaultTitles.line'),
        area: t('resultPanel.visualization.defaultTitles.area'),
        bar: t('resultPanel.visualization.defaultTitles.bar'),
        scatter: t('resultPanel.visualization.defaultTitles.scatter'),
        pie: t('resultPanel.visualization.defaultTitles.pie'),
        radar: t('resultPanel.visualization.defaultTitles.radar'),
        heatmap: t('resultPanel.visualization.defaultTitles.heatmap'),
      },
      timeAxis: t('resultPanel.visualization.axis.time'),
      valueAxis: t('resultPanel.visualization.axis.value'),
      pieSeries: t('resultPanel.visualization.series.distribution'),
      timePrefix: t('resultPanel.visualization.series.timePrefix'),
      radarSeries: t('resultPanel.visualization.series.radar'),
      radarArea: t('resultPanel.visualization.series.currentValue'),
      heatmapSeries: t('resultPanel.visualization.axis.value'),
      unknown: t('resultPanel.visualization.series.unknown'),
      count: t('resultPanel.visualization.series.count'),
      countPrefix: t('resultPanel.visualization.series.countPrefix'),
      sharePrefix: t('resultPanel.visualization.series.sharePrefix'),
      categoryBarSuffix: t('resultPanel.visualization.series.categoryBarSuffix'),
      categoryPieSuffix: t('resultPanel.visualization.series.categoryPieSuffix'),
      formatTime: localTime,
    }),
    [t, localTime],
  );
  const chartRef = useRef<EChartInstance | null>(null);
  const [plotWidth, setPlotWidth] = useState(1000);
  const option = useMemo(
    () => buildChartOption(chartType, { ...input, series, plotWidth }, colors, texts),
    [chartType, input, series, plotWidth, colors, texts],
  );

  const onReady = useCallback((instance: EChartInstance | null) => {
    chartRef.current = instance;
    if (instance) setPlotWidth(Math.max(200, instance.getWidth() * 0.93));
  }, []);

  // The zoomed window drawn again from the full columns, so that zooming in shows every point;
  // once per frame, however many zoom events the wheel sent meanwhile.
  const pendingZoom = useRef<{ instance: EChartInstance; window: ZoomWindow } | null>(null);
  const onZoom = useCallback(
    (instance: EChartInstance, window: ZoomWindow) => {
      if (!series?.extent) return;
      const scheduled = pendingZoom.current !== null;
      // A window moved by the pointer must still be set if the slider moved it again since.
      const fromPointer = Boolean(window.fromPointer || pendingZoom.current?.window.fromPointer);
      pendingZoom.current = { instance, window: { ...window, fromPointer } };
      if (scheduled) return;
      requestAnimationFrame(() => {
        const pending = pendingZoom.current;
        pendingZoom.current = null;
        if (!pending || !series.extent) return;
        const [first, last] = series.extent;
        const span = last - first;
        const from = first + (span * pending.window.start) / 100;
        const to = first + (span * pending.window.end) / 100;
        const points = seriesPoints(series, chartType, from, to, plotWidth);
        const { start, end } = pending.window;
        pending.instance.setOption(
          {
            series: points.map((data) => (chartType === 'line' ? { data, showSymbol: data.length <= 400 } : { data })),
            // After the wheel or a drag the window moves with its points, in the same update.
            ...(pending.window.fromPointer
              ? {
                  dataZoom: [
                    { start, end },
                    { start, end },
                  ],
                }
              : {}),
          },
          { lazyUpdate: true, silent: true },
        );
        markDrawn(
          pending.instance.getDom(),
          points.map((data, index) => ({ name: series.series[index]?.name, data })),
          pending.window,
        );
      });
    },
    [series, chartType, plotWidth],
  );

  const [editingTitle, setEditingTitle] = useState(false);
  const [editingAlias, setEditingAlias] = useState<string | null>(null);

  const chooseType = (chosen: ChartType): void => {
    const change: Partial<ChartSettings> = { chartType: chosen, typeChosen: true };
    if (chosen === 'pie' || chosen === 'radar') change.timePoint = Math.max(0, firstResultRows - 1);
    onSettingsChange(change);
  };

  const toggleField = (field: string, checked: boolean): void => {
    const current = input.selectedFields;
    if (!checked && current.length <= 1) return;
    onSettingsChange({
      selectedFields: checked ? [...current, field] : current.filter((name) => name !== field),
    });
  };

  const setAlias = (field: string, alias: string): void => {
    const aliases = { ...settings.fieldAliases };
    if (alias.trim()) aliases[field] = alias.trim();
    else delete aliases[field];
    onSettingsChange({ fieldAliases: aliases });
    setEditingAlias(null);
  };

  const exportPng = async (): Promise<void> => {
    if (!option) {
      notify('error', t('resultPanel.chartNotFound'));
      return;
    }
    const instance = chartRef.current;
    if (!instance) {
      notify('error', t('resultPanel.echartsNotFound'));
      return;
    }
    try {
      const url = instance.getDataURL({ type: 'png', pixelRatio: 2, backgroundColor: '#fff' });
      // A dialog that cannot be shown is a failure shown to the user, not a cancel.
      const answer = await chooseSaveTarget(pngFileName(), [
        { name: t('resultPanel.visualization.pngFilter'), extensions: ['png'] },
      ]);
      if (!answer) return;
      // The data URL already carries the PNG's bytes as Base64.
      await FileApi.writeBinary(answer.path, url.slice(url.indexOf(',') + 1));
      deliverSavedFile(answer);
      notify('success', t('resultPanel.chartExported'));
    } catch (error) {
      logger.error('❌ [ResultChartView] 图表导出失败:', error);
      notify('error', `${t('resultPanel.chartExportFailed')}: ${userErrorText(error, 'plain')}`);
    }
  };

  const tableName = tableNameOf(statement);
  const category = isCategoryChart(chartType);
  const offered = offeredFields(columns, chartType);
  const rows = table.rowCount;
  const timeRow = Math.min(rows - 1, Math.max(0, settings.timePoint));
  const timeColumnIndex = columns.timeColumn ? table.columnIndex(columns.timeColumn) : -1;
  const timeAtPoint = timeColumnIndex >= 0 ? timeMillis(table.cell(timeRow, timeColumnIndex)) : Number.NaN;

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid={`visualization-view-${index}`}>
      <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-3 py-2 text-sm">
        <BarChart3 className="h-4 w-4 text-primary" />
        <span className="font-medium">
          {t('resultPanel.visualization.title')}
          {several ? ` ${index + 1}` : ''}
        </span>
        {tableName && (
          <Badge variant="outline">
            {t('resultPanel.visualization.dataSource')}: {tableName}
          </Badge>
        )}
        <div className="ml-auto flex flex-wrap items-center gap-2">
          {editingTitle ? (
            <Input
              autoFocus
              className="h-8 w-48"
              defaultValue={settings.customTitle}
              placeholder={t('resultPanel.visualization.enterChartTitle')}
              data-testid="chart-title-input"
              onKeyDown={(event) =>
                editKeys(
                  event,
                  (text) => {
                    onSettingsChange({ customTitle: text });
                    setEditingTitle(false);
                  },
                  () => {
                    onSettingsChange({ customTitle: '' });
                    setEditingTitle(false);
                  },
                )
              }
              onBlur={() => setEditingTitle(false)}
            />
          ) : (
            <Button size="sm" variant="outline" data-testid="chart-title" onClick={() => setEditingTitle(true)}>
              <Type className="mr-1 h-4 w-4" />
              <span className="max-w-40 truncate">
                {settings.customTitle || t('resultPanel.visualization.editTitle')}
              </span>
            </Button>
          )}
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button size="sm" variant="outline" data-testid="chart-type">
                {t(CHART_TYPE_KEYS[chartType])}
                <ChevronDown className="ml-1 h-4 w-4" />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              {CHART_TYPES.map((choice) => (
                <DropdownMenuItem key={choice} data-chart-type={choice} onSelect={() => chooseType(choice)}>
                  {choice === chartType ? <Check className="mr-2 h-4 w-4" /> : <span className="mr-6" />}
                  {t(CHART_TYPE_KEYS[choice])}
                </DropdownMenuItem>
              ))}
              <DropdownMenuSeparator />
              <DropdownMenuLabel>{t('resultPanel.visualization.categoricalFieldStats')}</DropdownMenuLabel>
              {CATEGORY_CHART_TYPES.map((choice) => (
                <DropdownMenuItem key={choice} data-chart-type={choice} onSelect={() => chooseType(choice)}>
                  {choice === chartType ? <Check className="mr-2 h-4 w-4" /> : <span className="mr-6" />}
                  {t(CHART_TYPE_KEYS[choice])}
                </DropdownMenuItem>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
          {!category && offered.length > 0 && (
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="sm" variant="outline" data-testid="chart-fields">
                  {t('resultPanel.visualization.fieldsSelected', {
                    selected: input.selectedFields.length,
                    total: offered.length,
                  })}
                  <ChevronDown className="ml-1 h-4 w-4" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end" className="max-h-80 w-64 overflow-auto">
                <DropdownMenuLabel>{t('resultPanel.visualization.selectFields')}</DropdownMenuLabel>
                <DropdownMenuSeparator />
                {offered.map((field) =>
                  editingAlias === field ? (
                    <div key={field} className="px-2 py-1">
                      <Input
                        autoFocus
                        className="h-7"
                        defaultValue={settings.fieldAliases[field] ?? ''}
                        placeholder={field}
                        data-testid="chart-alias-input"
                        onKeyDown={(event) => {
                          event.stopPropagation();
                          editKeys(
                            event,
                            (text) => setAlias(field, text),
                            () => setAlias(field, ''),
                          );
                        }}
                      />
                    </div>
                  ) : (
                    <div key={field} className="flex items-center">
                      <DropdownMenuCheckboxItem
                        className="flex-1"
                        data-field={field}
                        checked={input.selectedFields.includes(field)}
                        onSelect={(event) => event.preventDefault()}
                        onCheckedChange={(checked) => toggleField(field, checked === true)}
                      >
                        <span className="truncate">
                          {settings.fieldAliases[field] ? `${settings.fieldAliases[field]} (${field})` : field}
                        </span>
                      </DropdownMenuCheckboxItem>
                      <Button
                        size="icon-sm"
                        variant="ghost"
                        aria-label={t('resultPanel.visualization.editAlias')}
                        title={t('resultPanel.visualization.editAlias')}
                        onClick={() => setEditingAlias(field)}
                      >
                        <Pencil className="h-3 w-3" />
                      </Button>
                    </div>
                  ),
                )}
              </DropdownMenuContent>
            </DropdownMenu>
          )}
          {category && (
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="sm" variant="outline" data-testid="chart-category-field">
                  {input.categoryField ?? t('resultPanel.visualization.selectCategoryField')}
                  <ChevronDown className="ml-1 h-4 w-4" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end" className="max-h-80 overflow-auto">
                <DropdownMenuLabel>{t('resultPanel.visualization.chooseCategoryField')}</DropdownMenuLabel>
                <DropdownMenuSeparator />
                {columns.textFields.map((field) => (
                  <DropdownMenuItem key={field} onSelect={() => onSettingsChange({ categoryField: field })}>
                    {input.categoryField === field ? <Check className="mr-2 h-4 w-4" /> : <span className="mr-6" />}
                    {field}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuContent>
            </DropdownMenu>
          )}
          <Button size="sm" variant="outline" data-testid="chart-export" onClick={() => void exportPng()}>
            <Download className="mr-1 h-4 w-4" />
            {t('resultPanel.visualization.exportChart')}
          </Button>
        </div>
      </div>
      {series && series.total > series.series.length && (
        <div className="shrink-0 border-b px-3 py-1 text-xs text-muted-foreground" data-testid="chart-series-capped">
          {t('resultPanel.visualization.seriesCapped', { shown: series.series.length, total: series.total })}
        </div>
      )}
      {(chartType === 'pie' || chartType === 'radar') && rows > 1 && (
        <div className="flex shrink-0 items-center gap-3 border-b px-3 py-2 text-sm" data-testid="chart-time-point">
          <span className="shrink-0 text-muted-foreground">{t('resultPanel.visualization.timePoint')}</span>
          <Slider
            className="max-w-md"
            min={0}
            max={rows - 1}
            step={1}
            value={[timeRow]}
            onValueChange={([value]) => onSettingsChange({ timePoint: value ?? 0 })}
          />
          <span className="shrink-0 font-mono text-xs">
            {Number.isNaN(timeAtPoint) ? `#${timeRow + 1}` : localTime(timeAtPoint)}
          </span>
        </div>
      )}
      {option ? (
        <EChart
          option={option}
          className="min-h-[200px] flex-1"
          onReady={onReady}
          onZoom={onZoom}
          testId="result-chart"
        />
      ) : (
        <div
          className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-sm text-muted-foreground"
          data-testid="chart-empty"
        >
          <BarChart3 className="h-10 w-10 opacity-40" />
          <div>{t('resultPanel.visualization.noChartData', { index: index + 1 })}</div>
          <div className="text-xs">{t('resultPanel.visualization.noChartHint')}</div>
        </div>
      )}
    </div>
  );
}
