// A small line chart of rows keyed by time, used by the table information dialog.
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';

import { Card, CardContent, CardHeader, CardTitle } from '@components';
import { useTranslation } from '@i18n';

export const CHART_PALETTE = [
  '#8884d8',
  '#82ca9d',
  '#ffc658',
  '#ff7c7c',
  '#a28fd0',
  '#f59e0b',
  '#10b981',
  '#3b82f6',
] as const;

export interface ChartLine {
  dataKey: string;
  name?: string;
  color?: string;
  strokeWidth?: number;
}

export type ChartRow = Record<string, unknown>;

export interface TimeSeriesLineChartProps {
  data: ChartRow[];
  title?: string;
  xAxisKey?: string;
  lines?: ChartLine[];
  height?: number;
  showLegend?: boolean;
  showGrid?: boolean;
}

/** The lines drawn: the given ones, else one per key of the first row but the x key, in palette order. */
export function chartLines(data: ChartRow[], xAxisKey: string, lines?: ChartLine[]): Required<ChartLine>[] {
  const chosen: ChartLine[] =
    lines && lines.length > 0
      ? lines
      : Object.keys(data[0] ?? {})
          .filter((key) => key !== xAxisKey)
          .map((dataKey) => ({ dataKey }));
  return chosen.map((line, index) => ({
    dataKey: line.dataKey,
    name: line.name ?? line.dataKey,
    color: line.color ?? CHART_PALETTE[index % CHART_PALETTE.length]!,
    strokeWidth: line.strokeWidth ?? 2,
  }));
}

export function formatValueTick(value: number): string {
  if (Math.abs(value) >= 1_000_000) return `${(value / 1_000_000).toFixed(1)}M`;
  if (Math.abs(value) >= 1_000) return `${(value / 1_000).toFixed(1)}K`;
  return value.toFixed(2);
}

export function formatTimeTick(value: unknown): string {
  const text = String(value);
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return time.toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
}

/** Points of a one-hour answer, newest first from the server: the time and every numeric cell, oldest first. */
export function chartPoints(columns: string[], values: unknown[][]): ChartRow[] {
  return values
    .map((row) => {
      const point: ChartRow = { time: row[0] };
      columns.forEach((column, index) => {
        if (index > 0 && typeof row[index] === 'number' && Number.isFinite(row[index])) point[column] = row[index];
      });
      return point;
    })
    .reverse();
}

export function TimeSeriesLineChart({
  data,
  title,
  xAxisKey = 'time',
  lines,
  height = 300,
  showLegend = true,
  showGrid = true,
}: TimeSeriesLineChartProps) {
  const { t } = useTranslation('databaseExplorer');
  const heading = title ?? t('table_info.chart_default_title');
  const drawn = chartLines(data, xAxisKey, lines);
  return (
    <Card data-testid="time-series-chart">
      <CardHeader className="pb-1">
        <CardTitle className="text-sm">{heading}</CardTitle>
      </CardHeader>
      <CardContent>
        {data.length === 0 ? (
          <div className="py-6 text-center text-xs text-muted-foreground">{t('table_info.chart_empty')}</div>
        ) : (
          <ResponsiveContainer width="100%" height={height}>
            <LineChart data={data} margin={{ top: 8, right: 12, bottom: 4, left: 0 }}>
              {showGrid && <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />}
              <XAxis
                dataKey={xAxisKey}
                tickFormatter={formatTimeTick}
                tick={{ fontSize: 11, fill: 'hsl(var(--muted-foreground))' }}
                stroke="hsl(var(--border))"
              />
              <YAxis
                tickFormatter={formatValueTick}
                tick={{ fontSize: 11, fill: 'hsl(var(--muted-foreground))' }}
                stroke="hsl(var(--border))"
                width={56}
              />
              <Tooltip
                contentStyle={{
                  background: 'hsl(var(--popover))',
                  border: '1px solid hsl(var(--border))',
                  color: 'hsl(var(--popover-foreground))',
                  fontSize: 12,
                }}
                labelFormatter={(label) => {
                  const text = String(label);
                  return text.includes('T') ? new Date(text).toLocaleString() : text;
                }}
                formatter={(value) => (typeof value === 'number' ? value.toFixed(2) : String(value))}
              />
              {showLegend && <Legend wrapperStyle={{ fontSize: 12 }} />}
              {drawn.map((line) => (
                <Line
                  key={line.dataKey}
                  type="monotone"
                  dataKey={line.dataKey}
                  name={line.name}
                  stroke={line.color}
                  strokeWidth={line.strokeWidth}
                  dot={data.length <= 20}
                  activeDot={{ r: 6 }}
                  isAnimationActive={false}
                />
              ))}
            </LineChart>
          </ResponsiveContainer>
        )}
      </CardContent>
    </Card>
  );
}
