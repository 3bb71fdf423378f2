// The performance monitor: for every data source open in the explorer, the figures the back end's
// performance service measured, a health ring, trend charts of one source and a card per source.
// It refreshes every 30 seconds while auto refresh is on.
import { Activity, Database } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import {
  Area,
  AreaChart,
  Bar,
  BarChart,
  CartesianGrid,
  Cell,
  Legend,
  Line,
  LineChart,
  Pie,
  PieChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';

import { Badge, Button, Switch } from '@components';
import { cn, logger, showMessage, type KeyedText } from '@core';
import { useConnectionStore, useOpenedDatabasesStore } from '@connections';
import { useI18nStore, useTranslation } from '@i18n';

import { call, failureMessage } from '../api/call';
import {
  CHART_COLORS,
  chartPoints,
  durationScale,
  figure,
  formatLatency,
  formatBytes,
  healthDistribution,
  keyedText,
  latencyKnown,
  sourceKey,
  splitQualifier,
  summarize,
  type DatasourcePerformance,
  type HistoryPoint,
  type TimeRange,
  type Translate,
} from './performanceModel';
import type { OwnResources } from '@core';

const REFRESH_MS = 30_000;

/** The back end's reason for a figure it could not measure, shown on hover. */
function reason(entry: DatasourcePerformance, field: string, t: Translate): string | undefined {
  const text = entry.reasons?.[field];
  return text ? keyedText('reasons', text, entry.reasonKeys?.[field], t) : undefined;
}

/** A source's issues or recommendations, each worded from its key. */
function findings(texts: string[] | undefined, keys: KeyedText[] | undefined, t: Translate): string[] {
  return (texts ?? []).map((text, index) => keyedText('findings', text, keys?.[index], t));
}
const RANGES: readonly TimeRange[] = ['1h', '6h', '24h'];
const AXIS = { fontSize: 10 };

export function DatasourcePerformanceMonitor({ className }: { className?: string }): ReactElement {
  const { t } = useTranslation('menu');
  const language = useI18nStore((state) => state.currentLanguage);
  const opened = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  // A connected connection counts though nothing of it is open in the tree: the back end adds it.
  const connectedCount = useConnectionStore(
    (state) => Object.values(state.connectionStatuses ?? {}).filter((entry) => entry.status === 'connected').length,
  );
  const watched = opened.length > 0 || connectedCount > 0;
  const [list, setList] = useState<DatasourcePerformance[]>([]);
  const [history, setHistory] = useState<HistoryPoint[]>([]);
  const [resources, setResources] = useState<OwnResources | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [range, setRange] = useState<TimeRange>('24h');
  const [autoRefresh, setAutoRefresh] = useState(true);
  const [loading, setLoading] = useState(false);
  // The last history request wins: an earlier answer arriving late is dropped.
  const historyRequest = useRef(0);
  const latest = useRef({ selected, range, list });
  latest.current = { selected, range, list };

  const loadHistory = useCallback(async (key: string, chosen: TimeRange) => {
    const request = ++historyRequest.current;
    try {
      const answer = await call('get_datasource_performance_history', {
        datasourceKey: key,
        timeRange: chosen,
      });
      if (request === historyRequest.current) {
        setHistory(answer?.history ?? []);
        setResources(answer?.resources ?? null);
      }
    } catch (error) {
      logger.error('获取历史数据失败:', error);
    }
  }, []);

  const load = useCallback(async () => {
    if (!watched) {
      setList([]);
      setHistory([]);
      return;
    }
    setLoading(true);
    try {
      const answer =
        (await call('get_opened_datasources_performance', {
          openedDatasources: opened,
        })) ?? [];
      setList(answer);
      const first = answer[0];
      const key = latest.current.selected ?? (first ? sourceKey(first) : null);
      if (key) await loadHistory(key, latest.current.range);
    } catch (error) {
      logger.error('获取性能数据失败:', error);
      showMessage.error(t('monitor.load_failed', { error: failureMessage(error) }));
    } finally {
      setLoading(false);
    }
  }, [opened, watched, loadHistory, t]);

  useEffect(() => {
    void load();
    if (!autoRefresh) return undefined;
    const timer = setInterval(() => void load(), REFRESH_MS);
    return () => clearInterval(timer);
    // A connection that connects or goes is shown at once, not at the next refresh.
  }, [load, autoRefresh, connectedCount]);

  const chooseRange = (next: TimeRange): void => {
    setRange(next);
    const first = list[0];
    const key = selected ?? (first ? sourceKey(first) : null);
    if (key) void loadHistory(key, next);
  };

  const choose = (entry: DatasourcePerformance): void => {
    const key = sourceKey(entry);
    if (selected === key) {
      setSelected(null);
      return;
    }
    setSelected(key);
    void loadHistory(key, range);
  };

  const summary = useMemo(() => summarize(list), [list]);
  const slices = useMemo(() => healthDistribution(list), [list]);
  // Statement times are drawn in the unit their largest value reads best in.
  const latencyScale = useMemo(
    () => durationScale(Math.max(0, ...history.map((point) => figure(point.latency) ?? 0))),
    [history],
  );
  const points = useMemo(() => chartPoints(history, language, latencyScale.factor), [history, language, latencyScale]);
  // Whose statements the charts show: the selected source, else the first.
  const charted = list.find((entry) => sourceKey(entry) === selected) ?? list[0];
  const chartedName = charted ? `${charted.connectionName} / ${charted.databaseName}` : '';
  const number = useMemo(() => new Intl.NumberFormat(language), [language]);
  const shown = (value: number | null, digits?: number): string => {
    const measured = figure(value);
    if (measured === null) return 'N/A';
    return digits === undefined ? number.format(measured) : measured.toFixed(digits);
  };

  // A label and its qualifier ("Statements today", "this program") on lines of their own, so that a
  // narrow tile breaks between them and never inside a word.
  const tile = (label: string, value: string, testId: string): ReactElement => {
    const [main, qualifier] = splitQualifier(label);
    return (
      <div className="min-w-0 rounded-md border p-2" data-testid={testId}>
        <div className="text-[11px] leading-tight text-muted-foreground" data-testid="monitor-tile-label">
          <span className="inline-block whitespace-nowrap">{main}</span>
          {qualifier && <span className="block truncate text-[10px]">{qualifier}</span>}
        </div>
        <div className="text-sm font-semibold tabular-nums">{value}</div>
      </div>
    );
  };
  const percent = (value: number | null | undefined): string => {
    const measured = figure(value);
    return measured === null ? 'N/A' : `${measured.toFixed(1)}%`;
  };
  const memoryOf = (used: number | null, total?: number | null): string =>
    figure(total) === null ? formatBytes(used) : `${formatBytes(used)} / ${formatBytes(total ?? null)}`;

  // Every chart says whose figures it shows: this computer's, or this program's statements on a
  // server.
  const chartFrame = (title: string, owner: string, chart: ReactElement, testId: string): ReactElement => (
    <div className="rounded-md border p-2" data-testid={testId}>
      <div className="text-xs font-medium" data-testid="monitor-chart-title">
        {title}
      </div>
      <div className="mb-1 text-[10px] text-muted-foreground" data-testid="monitor-chart-owner">
        {owner}
      </div>
      <div className="h-44">
        <ResponsiveContainer width="100%" height="100%">
          {chart}
        </ResponsiveContainer>
      </div>
    </div>
  );

  const tooltipStyle = {
    contentStyle: { fontSize: 11, background: 'hsl(var(--popover))', border: '1px solid hsl(var(--border))' },
  };
  // A figure without a value (a source's first point has no rates yet) shows as not measured.
  const valueOr = (value: unknown, shown: (value: number) => string): string =>
    typeof value === 'number' && Number.isFinite(value) ? shown(value) : 'N/A';
  const xAxis = <XAxis dataKey="time" tick={AXIS} interval="preserveStartEnd" />;
  // The series' names carry their units.
  const legend = { iconSize: 8, wrapperStyle: { fontSize: 10 } };
  const grid = <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />;

  return (
    <div className={cn('flex h-full min-h-0 flex-col', className)} data-testid="performance-monitor">
      <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-3 py-2">
        <Badge variant="secondary" data-testid="monitor-active-badge">
          {summary.active}/{summary.total} {t('monitor.active')}
        </Badge>
        <div className="flex rounded-md border">
          {RANGES.map((value) => (
            <Button
              key={value}
              size="sm"
              variant={range === value ? 'default' : 'ghost'}
              className="h-6 rounded-none px-2 text-xs first:rounded-l-md last:rounded-r-md"
              onClick={() => chooseRange(value)}
              data-testid={`monitor-range-${value}`}
            >
              {t(`monitor.time_range_${value}`)}
            </Button>
          ))}
        </div>
        <label className="ml-auto flex items-center gap-1.5 text-xs text-muted-foreground">
          <Switch checked={autoRefresh} onCheckedChange={setAutoRefresh} data-testid="monitor-auto-refresh" />
          {t('monitor.auto_refresh')}
        </label>
        {loading && <Activity className="h-3.5 w-3.5 animate-pulse text-muted-foreground" />}
      </div>
      {!watched ? (
        <div className="flex flex-1 flex-col items-center justify-center p-6 text-center" data-testid="monitor-empty">
          <Database className="mb-2 h-8 w-8 text-muted-foreground/50" />
          <p className="text-sm font-medium">{t('monitor.no_datasource')}</p>
          <p className="mt-1 text-xs text-muted-foreground">{t('monitor.no_datasource_desc')}</p>
        </div>
      ) : (
        <div className="min-h-0 flex-1 space-y-3 overflow-auto p-3">
          <div className="grid grid-cols-2 gap-2">
            {tile(t('monitor.queries_today'), number.format(summary.totalQueries), 'monitor-total-queries')}
            {tile(
              t('monitor.average_latency'),
              list.some((entry) => latencyKnown(entry.connectionLatency))
                ? formatLatency(summary.averageLatency)
                : 'N/A',
              'monitor-average-latency',
            )}
            {tile(t('monitor.error_rate'), `${summary.errorRate.toFixed(3)}%`, 'monitor-error-rate')}
            {tile(t('monitor.active_connections'), `${summary.active}/${summary.total}`, 'monitor-active')}
          </div>
          {resources && (
            <div className="rounded-md border p-2 text-xs" data-testid="monitor-resources">
              <div className="mb-1 font-medium">{t('monitor.resources_now')}</div>
              {/* Each figure wraps as a whole: a narrow panel breaks between figures, never inside one. */}
              <div className="grid grid-cols-[auto_1fr] items-baseline gap-x-3 gap-y-0.5 tabular-nums">
                <span className="whitespace-nowrap text-muted-foreground">{t('monitor.resources_program')}</span>
                <span className="flex flex-wrap gap-x-3">
                  <span className="whitespace-nowrap" data-testid="monitor-program-memory">
                    {t('monitor.resources_memory')}: {formatBytes(resources.program.memoryBytes)}
                  </span>
                  <span className="whitespace-nowrap" data-testid="monitor-program-cpu">
                    {t('monitor.resources_cpu')}: {percent(resources.program.cpuPercent)}
                  </span>
                </span>
                <span className="whitespace-nowrap text-muted-foreground">{t('monitor.resources_computer')}</span>
                <span className="flex flex-wrap gap-x-3">
                  <span className="whitespace-nowrap" data-testid="monitor-computer-memory">
                    {t('monitor.resources_memory')}:{' '}
                    {memoryOf(resources.computer.memoryUsedBytes, resources.computer.memoryTotalBytes)}
                  </span>
                  <span className="whitespace-nowrap" data-testid="monitor-computer-cpu">
                    {t('monitor.resources_cpu')}: {percent(resources.computer.cpuPercent)}
                  </span>
                </span>
              </div>
            </div>
          )}
          {slices.length > 0 && (
            <div className="rounded-md border p-2" data-testid="monitor-health">
              <div className="mb-1 text-xs font-medium">{t('monitor.health_distribution')}</div>
              <div className="flex justify-center">
                <PieChart width={120} height={110}>
                  <Pie
                    data={slices}
                    dataKey="value"
                    nameKey="key"
                    innerRadius={20}
                    outerRadius={50}
                    isAnimationActive={false}
                  >
                    {slices.map((slice) => (
                      <Cell key={slice.key} fill={slice.color} />
                    ))}
                  </Pie>
                  <Tooltip {...tooltipStyle} formatter={(value, name) => [value, t(`monitor.${String(name)}`)]} />
                </PieChart>
              </div>
              <div className="flex justify-center gap-3 text-xs">
                {slices.map((slice) => (
                  <span key={slice.key} className="flex items-center gap-1">
                    <span className="h-2 w-2 rounded-full" style={{ background: slice.color }} />
                    {t(`monitor.${slice.key}`)} ({slice.value})
                  </span>
                ))}
              </div>
            </div>
          )}
          {points.length > 0 && (
            <>
              {chartFrame(
                t('monitor.latency_trend'),
                t('monitor.owner_program', { source: chartedName }),
                <LineChart data={points}>
                  {grid}
                  {xAxis}
                  <YAxis tick={AXIS} width={36} />
                  <Tooltip
                    {...tooltipStyle}
                    formatter={(value, name) => [valueOr(value, (number) => number.toFixed(1)), name]}
                  />
                  <Legend {...legend} />
                  {(
                    [
                      ['latency', t('monitor.latency_unit', { unit: latencyScale.unit }), CHART_COLORS.primary],
                      ['queries', t('monitor.query_count'), CHART_COLORS.success],
                    ] as const
                  ).map(([key, label, colour]) => (
                    <Line
                      key={key}
                      type="monotone"
                      dataKey={key}
                      name={label}
                      stroke={colour}
                      dot={false}
                      connectNulls={false}
                      isAnimationActive={false}
                    />
                  ))}
                </LineChart>,
                'monitor-latency-chart',
              )}
              {chartFrame(
                t('monitor.resource_usage'),
                t('monitor.owner_computer'),
                <AreaChart data={points}>
                  {grid}
                  {xAxis}
                  <YAxis tick={AXIS} width={36} domain={[0, 100]} unit="%" />
                  <Tooltip
                    {...tooltipStyle}
                    formatter={(value, name) => [valueOr(value, (number) => `${number.toFixed(1)}%`), name]}
                  />
                  <Legend {...legend} />
                  {(
                    [
                      ['cpu', 'monitor.cpu_usage', CHART_COLORS.warning],
                      ['memory', 'monitor.memory_usage', CHART_COLORS.info],
                    ] as const
                  ).map(([key, label, colour]) => (
                    <Area
                      key={key}
                      type="monotone"
                      dataKey={key}
                      name={t(label)}
                      stroke={colour}
                      fill={colour}
                      fillOpacity={0.3}
                      isAnimationActive={false}
                    />
                  ))}
                </AreaChart>,
                'monitor-resource-chart',
              )}
              {chartFrame(
                t('monitor.error_stats'),
                t('monitor.owner_program', { source: chartedName }),
                <BarChart data={points}>
                  {grid}
                  {xAxis}
                  <YAxis tick={AXIS} width={36} allowDecimals={false} />
                  <Tooltip {...tooltipStyle} formatter={(value, name) => [valueOr(value, String), name]} />
                  <Legend {...legend} />
                  <Bar
                    dataKey="errors"
                    name={t('monitor.error_count')}
                    fill={CHART_COLORS.danger}
                    radius={[4, 4, 0, 0]}
                    isAnimationActive={false}
                  />
                </BarChart>,
                'monitor-error-chart',
              )}
            </>
          )}
          <div className="space-y-2">
            <div className="text-xs font-medium">{t('monitor.datasource_list')}</div>
            {list.map((entry) => {
              const key = sourceKey(entry);
              const isSelected = selected === key;
              const latency = entry.connectionLatency;
              return (
                <div
                  key={key}
                  role="button"
                  tabIndex={0}
                  onClick={() => choose(entry)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' || event.key === ' ') choose(entry);
                  }}
                  data-testid="monitor-source"
                  data-selected={isSelected ? 'true' : 'false'}
                  className={cn(
                    'cursor-pointer rounded-md border p-2 text-xs transition-colors hover:bg-muted/50',
                    isSelected && 'border-primary bg-primary/5',
                  )}
                >
                  <div className="flex items-center gap-2">
                    <span
                      className="h-2 w-2 shrink-0 rounded-full"
                      style={{ background: entry.isConnected ? CHART_COLORS.success : 'hsl(var(--muted-foreground))' }}
                    />
                    <span className="min-w-0 truncate text-sm font-medium">{entry.connectionName}</span>
                    <Badge
                      variant="outline"
                      className="ml-auto h-5 px-1.5 text-[10px]"
                      style={{
                        color:
                          entry.healthScore === 'good'
                            ? CHART_COLORS.success
                            : entry.healthScore === 'warning'
                              ? CHART_COLORS.warning
                              : CHART_COLORS.danger,
                      }}
                      data-testid="monitor-health-badge"
                    >
                      {entry.healthScore === 'good'
                        ? t('monitor.health_good')
                        : entry.healthScore === 'warning'
                          ? t('monitor.health_warning')
                          : t('monitor.health_critical')}
                    </Badge>
                  </div>
                  <div className="mt-0.5 text-muted-foreground">
                    {entry.databaseName} •{' '}
                    {entry.dbType === 'ObjectStorage' ? t('connections:dialog.object_storage_name') : entry.dbType}
                    {' • '}
                    <span data-testid="monitor-source-version" title={reason(entry, 'dbVersion', t)}>
                      {t('monitor.server_version', { version: entry.dbVersion ?? 'N/A' })}
                    </span>
                  </div>
                  <div className="mt-1 grid grid-cols-2 gap-x-3 gap-y-0.5 tabular-nums">
                    <span data-testid="monitor-source-latency">
                      {t('monitor.latency')}:{' '}
                      {latencyKnown(latency) ? (
                        <span style={{ color: latency > 500 ? CHART_COLORS.danger : CHART_COLORS.success }}>
                          {formatLatency(latency)}
                        </span>
                      ) : (
                        'N/A'
                      )}
                    </span>
                    <span data-testid="monitor-source-queries" title={reason(entry, 'totalQueriesToday', t)}>
                      {t('monitor.queries')}: {shown(entry.totalQueriesToday)}
                    </span>
                    <span data-testid="monitor-source-size" title={reason(entry, 'databaseSize', t)}>
                      {t('monitor.size')}: {formatBytes(entry.databaseSize)}
                    </span>
                    <span data-testid="monitor-source-tables" title={reason(entry, 'tableCount', t)}>
                      {t('monitor.tables', { count: figure(entry.tableCount) ?? 0, shown: shown(entry.tableCount) })}
                    </span>
                  </div>
                  {isSelected && (
                    <div className="mt-2 space-y-1 border-t pt-2" data-testid="monitor-source-details">
                      <div className="font-medium">{t('monitor.metrics')}</div>
                      <div>
                        {t('monitor.average_query_time')}
                        {/* No statement ran yet: there is no mean time, not one of 0. */}
                        {figure(entry.averageQueryTime) ? formatLatency(entry.averageQueryTime) : 'N/A'}
                      </div>
                      <div>
                        {t('monitor.slow_queries')}
                        {shown(entry.slowQueriesCount)}
                      </div>
                      <div>
                        {t('monitor.failed_queries')}
                        {shown(entry.failedQueriesCount)}
                      </div>
                      <div title={reason(entry, 'recordCount', t)}>
                        {t('monitor.record_count')}
                        {shown(entry.recordCount)}
                      </div>
                      {(entry.issues ?? []).length > 0 && (
                        <div>
                          <div className="font-medium text-yellow-600 dark:text-yellow-400">{t('monitor.issues')}</div>
                          {findings(entry.issues, entry.issueKeys, t)
                            .slice(0, 2)
                            .map((issue) => (
                              <div key={issue}>• {issue}</div>
                            ))}
                        </div>
                      )}
                      {(entry.recommendations ?? []).length > 0 && (
                        <div>
                          <div className="font-medium text-blue-600 dark:text-blue-400">
                            {t('monitor.recommendations')}
                          </div>
                          {findings(entry.recommendations, entry.recommendationKeys, t)
                            .slice(0, 2)
                            .map((item) => (
                              <div key={item}>• {item}</div>
                            ))}
                        </div>
                      )}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
