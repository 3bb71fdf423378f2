// The monitor's trend charts over the chosen range: statement times and counts of one source, the
// computer's processor and memory, and the source's failed statements.
import { useMemo, type ReactElement } from 'react';
import {
  Area,
  AreaChart,
  Bar,
  BarChart,
  CartesianGrid,
  Legend,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';

import { useTranslation } from '@i18n';

import {
  CHART_COLORS,
  chartPoints,
  durationScale,
  figure,
  sourceKey,
  type DatasourcePerformance,
  type HistoryPoint,
} from './performanceModel';

export const AXIS = { fontSize: 10 };
export const TOOLTIP_STYLE = {
  contentStyle: { fontSize: 11, background: 'hsl(var(--popover))', border: '1px solid hsl(var(--border))' },
};
// The series' names carry their units.
const LEGEND = { iconSize: 8, wrapperStyle: { fontSize: 10 } };

// A figure without a value (a source's first point has no rates yet) shows as not measured.
function valueOr(value: unknown, shown: (value: number) => string): string {
  return typeof value === 'number' && Number.isFinite(value) ? shown(value) : 'N/A';
}

// Every chart says whose figures it shows: this computer's, or this program's statements on a
// server.
function ChartFrame({
  title,
  owner,
  testId,
  children,
}: {
  title: string;
  owner: string;
  testId: string;
  children: ReactElement;
}): ReactElement {
  return (
    <div className="rounded-md border p-2" data-testid={testId}>
      <div className="text-xs font-medium" data-testid="monitor-chart-title">
        {title}
      </div>
      <div className="mb-1 text-[10px] text-muted-foreground" data-testid="monitor-chart-owner">
        {owner}
      </div>
      <div className="h-44">
        <ResponsiveContainer width="100%" height="100%">
          {children}
        </ResponsiveContainer>
      </div>
    </div>
  );
}

type Point = ReturnType<typeof chartPoints>[number];

function LatencyChart({ points, unit }: { points: Point[]; unit: string }): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <LineChart data={points}>
      <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
      <XAxis dataKey="time" tick={AXIS} interval="preserveStartEnd" />
      <YAxis tick={AXIS} width={36} />
      <Tooltip {...TOOLTIP_STYLE} formatter={(value, name) => [valueOr(value, (number) => number.toFixed(1)), name]} />
      <Legend {...LEGEND} />
      {(
        [
          ['latency', t('monitor.latency_unit', { unit }), CHART_COLORS.primary],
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
    </LineChart>
  );
}

function ResourceChart({ points }: { points: Point[] }): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <AreaChart data={points}>
      <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
      <XAxis dataKey="time" tick={AXIS} interval="preserveStartEnd" />
      <YAxis tick={AXIS} width={36} domain={[0, 100]} unit="%" />
      <Tooltip
        {...TOOLTIP_STYLE}
        formatter={(value, name) => [valueOr(value, (number) => `${number.toFixed(1)}%`), name]}
      />
      <Legend {...LEGEND} />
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
    </AreaChart>
  );
}

function ErrorChart({ points }: { points: Point[] }): ReactElement {
  const { t } = useTranslation('menu');
  return (
    <BarChart data={points}>
      <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
      <XAxis dataKey="time" tick={AXIS} interval="preserveStartEnd" />
      <YAxis tick={AXIS} width={36} allowDecimals={false} />
      <Tooltip {...TOOLTIP_STYLE} formatter={(value, name) => [valueOr(value, String), name]} />
      <Legend {...LEGEND} />
      <Bar
        dataKey="errors"
        name={t('monitor.error_count')}
        fill={CHART_COLORS.danger}
        radius={[4, 4, 0, 0]}
        isAnimationActive={false}
      />
    </BarChart>
  );
}

/** The three trend charts; nothing while the history holds no point. */
export function MonitorCharts({
  history,
  list,
  selected,
  language,
}: {
  history: HistoryPoint[];
  list: DatasourcePerformance[];
  selected: string | null;
  language: string;
}): ReactElement | null {
  const { t } = useTranslation('menu');
  // Statement times are drawn in the unit their largest value reads best in.
  const latencyScale = useMemo(
    () => durationScale(Math.max(0, ...history.map((point) => figure(point.latency) ?? 0))),
    [history],
  );
  const points = useMemo(() => chartPoints(history, language, latencyScale.factor), [history, language, latencyScale]);
  if (points.length === 0) return null;
  // Whose statements the charts show: the selected source, else the first.
  const charted = list.find((entry) => sourceKey(entry) === selected) ?? list[0];
  const chartedName = charted ? `${charted.connectionName} / ${charted.databaseName}` : '';
  return (
    <>
      <ChartFrame
        title={t('monitor.latency_trend')}
        owner={t('monitor.owner_program', { source: chartedName })}
        testId="monitor-latency-chart"
      >
        <LatencyChart points={points} unit={latencyScale.unit} />
      </ChartFrame>
      <ChartFrame
        title={t('monitor.resource_usage')}
        owner={t('monitor.owner_computer')}
        testId="monitor-resource-chart"
      >
        <ResourceChart points={points} />
      </ChartFrame>
      <ChartFrame
        title={t('monitor.error_stats')}
        owner={t('monitor.owner_program', { source: chartedName })}
        testId="monitor-error-chart"
      >
        <ErrorChart points={points} />
      </ChartFrame>
    </>
  );
}
