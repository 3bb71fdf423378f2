// The performance monitor: for every data source open in the explorer, the figures the back end's
// performance service measured, a health ring, trend charts of one source and a card per source.
// It refreshes every 30 seconds while auto refresh is on.
import { Activity, Database } from 'lucide-react';
import { useMemo, type ReactElement } from 'react';
import { Cell, Pie, PieChart, Tooltip } from 'recharts';

import { Badge, Button, Switch } from '@components';
import { cn, type OwnResources } from '@core';
import { useI18nStore, useTranslation } from '@i18n';

import { MonitorCharts, TOOLTIP_STYLE } from './MonitorCharts';
import {
  figure,
  formatBytes,
  formatLatency,
  healthDistribution,
  latencyKnown,
  sourceKey,
  splitQualifier,
  summarize,
  type DatasourcePerformance,
  type PerformanceSummary,
  type TimeRange,
} from './performanceModel';
import { SourceCard, type Shown } from './SourceCard';
import { useMonitorData, type MonitorData } from './useMonitorData';

const RANGES: readonly TimeRange[] = ['1h', '6h', '24h'];

function MonitorToolbar({ data, active, total }: { data: MonitorData; active: number; total: number }): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-3 py-2">
      <Badge variant="secondary" data-testid="monitor-active-badge">
        {active}/{total} {t('monitor.active')}
      </Badge>
      <div className="flex rounded-md border">
        {RANGES.map((value) => (
          <Button
            key={value}
            size="sm"
            variant={data.range === value ? 'default' : 'ghost'}
            className="h-6 rounded-none px-2 text-xs first:rounded-l-md last:rounded-r-md"
            onClick={() => data.chooseRange(value)}
            data-testid={`monitor-range-${value}`}
          >
            {t(`monitor.time_range_${value}`)}
          </Button>
        ))}
      </div>
      <label className="ml-auto flex items-center gap-1.5 text-xs text-muted-foreground">
        <Switch checked={data.autoRefresh} onCheckedChange={data.setAutoRefresh} data-testid="monitor-auto-refresh" />
        {t('monitor.auto_refresh')}
      </label>
      {data.loading && <Activity className="h-3.5 w-3.5 animate-pulse text-muted-foreground" />}
    </div>
  );
}

// A label and its qualifier ("Statements today", "this program") on lines of their own, so that a
// narrow tile breaks between them and never inside a word.
function Tile({ label, value, testId }: { label: string; value: string; testId: string }): ReactElement {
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
}

function SummaryTiles({
  list,
  summary,
  number,
}: {
  list: DatasourcePerformance[];
  summary: PerformanceSummary;
  number: Intl.NumberFormat;
}): ReactElement {
  const { t } = useTranslation('menu');
  const latency = list.some((entry) => latencyKnown(entry.connectionLatency))
    ? formatLatency(summary.averageLatency)
    : 'N/A';
  return (
    <div className="grid grid-cols-2 gap-2">
      <Tile
        label={t('monitor.queries_today')}
        value={number.format(summary.totalQueries)}
        testId="monitor-total-queries"
      />
      <Tile label={t('monitor.average_latency')} value={latency} testId="monitor-average-latency" />
      <Tile label={t('monitor.error_rate')} value={`${summary.errorRate.toFixed(3)}%`} testId="monitor-error-rate" />
      <Tile
        label={t('monitor.active_connections')}
        value={`${summary.active}/${summary.total}`}
        testId="monitor-active"
      />
    </div>
  );
}

function percent(value: number | null | undefined): string {
  const measured = figure(value);
  return measured === null ? 'N/A' : `${measured.toFixed(1)}%`;
}

function memoryOf(used: number | null, total?: number | null): string {
  return figure(total) === null ? formatBytes(used) : `${formatBytes(used)} / ${formatBytes(total ?? null)}`;
}

function ResourcesNow({ resources }: { resources: OwnResources }): ReactElement {
  const { t } = useTranslation('menu');
  return (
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
  );
}

function HealthRing({ list }: { list: DatasourcePerformance[] }): ReactElement | null {
  const { t } = useTranslation('menu');
  const slices = useMemo(() => healthDistribution(list), [list]);
  if (slices.length === 0) return null;
  return (
    <div className="rounded-md border p-2" data-testid="monitor-health">
      <div className="mb-1 text-xs font-medium">{t('monitor.health_distribution')}</div>
      <div className="flex justify-center">
        <PieChart width={120} height={110}>
          <Pie data={slices} dataKey="value" nameKey="key" innerRadius={20} outerRadius={50} isAnimationActive={false}>
            {slices.map((slice) => (
              <Cell key={slice.key} fill={slice.color} />
            ))}
          </Pie>
          <Tooltip {...TOOLTIP_STYLE} formatter={(value, name) => [value, t(`monitor.${String(name)}`)]} />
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
  );
}

function NothingWatched(): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <div className="flex flex-1 flex-col items-center justify-center p-6 text-center" data-testid="monitor-empty">
      <Database className="mb-2 h-8 w-8 text-muted-foreground/50" />
      <p className="text-sm font-medium">{t('monitor.no_datasource')}</p>
      <p className="mt-1 text-xs text-muted-foreground">{t('monitor.no_datasource_desc')}</p>
    </div>
  );
}

export function DatasourcePerformanceMonitor({ className }: { className?: string }): ReactElement {
  const { t } = useTranslation('menu');
  const language = useI18nStore((state) => state.currentLanguage);
  const data = useMonitorData();
  const { list, selected } = data;
  const summary = useMemo(() => summarize(list), [list]);
  const number = useMemo(() => new Intl.NumberFormat(language), [language]);
  const shown: Shown = (value, digits) => {
    const measured = figure(value);
    if (measured === null) return 'N/A';
    return digits === undefined ? number.format(measured) : measured.toFixed(digits);
  };
  return (
    <div className={cn('flex h-full min-h-0 flex-col', className)} data-testid="performance-monitor">
      <MonitorToolbar data={data} active={summary.active} total={summary.total} />
      {!data.watched ? (
        <NothingWatched />
      ) : (
        <div className="min-h-0 flex-1 space-y-3 overflow-auto p-3">
          <SummaryTiles list={list} summary={summary} number={number} />
          {data.resources && <ResourcesNow resources={data.resources} />}
          <HealthRing list={list} />
          <MonitorCharts history={data.history} list={list} selected={selected} language={language} />
          <div className="space-y-2">
            <div className="text-xs font-medium">{t('monitor.datasource_list')}</div>
            {list.map((entry) => (
              <SourceCard
                key={sourceKey(entry)}
                entry={entry}
                selected={selected}
                onChoose={data.choose}
                shown={shown}
              />
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
