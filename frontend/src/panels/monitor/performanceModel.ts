// The figures of the data-source performance monitor, from the back end's per-source records.

import { i18n } from '@i18n';

import { BackendFailure, keyedReasonText, localizeBackendText, userErrorText } from '@core';
import type { DatasourcePerformance, HistoryPoint, KeyedText } from '@core';

export type { DatasourcePerformance, HistoryPoint } from '@core';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/**
 * A finding ("findings") or a figure's reason ("reasons") in the page's language: worded from its
 * key and values, the failure it names from its record; a reason the monitor has no text of (one
 * the server's kind gives) from the back end's reason keys; one without a key as the page can word
 * the back end's text.
 */
export function keyedText(
  group: 'findings' | 'reasons',
  text: string,
  keyed: KeyedText | undefined,
  t: Translate,
): string {
  if (!keyed)
    return group === 'findings' ? localizeBackendText(text, 'menu:monitor.findings.other') : localizeBackendText(text);
  if (group === 'reasons' && !i18n.exists(`menu:monitor.reasons.${keyed.key}`)) return keyedReasonText(keyed);
  const values = Object.fromEntries(keyed.args.map((value, index) => [`v${index}`, localizeBackendText(value)]));
  const worded = t(`monitor.${group}.${keyed.key}`, { ...values, interpolation: { escapeValue: false } });
  if (!keyed.failure) return worded;
  return `${worded}: ${userErrorText(new BackendFailure(keyed.failure.message, keyed.failure))}`;
}

export interface ChartPoint extends HistoryPoint {
  time: string;
}

export type TimeRange = '1h' | '6h' | '24h';

export const CHART_COLORS = {
  primary: '#3b82f6',
  success: '#10b981',
  warning: '#f59e0b',
  danger: '#ef4444',
  info: '#6366f1',
};

export interface PerformanceSummary {
  /** Connected connections among those listed, and the listed connections. */
  active: number;
  total: number;
  totalQueries: number;
  /** Over the sources whose latency is known; 0 when none is. */
  averageLatency: number;
  errorRate: number;
}

export function latencyKnown(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

/** A measured figure, or nothing. */
export function figure(value: number | null | undefined): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function summarize(list: readonly DatasourcePerformance[]): PerformanceSummary {
  const totalQueries = list.reduce((sum, entry) => sum + (figure(entry.totalQueriesToday) ?? 0), 0);
  const failed = list.reduce((sum, entry) => sum + (figure(entry.failedQueriesCount) ?? 0), 0);
  // An unknown latency (negative) is left out: counting it would pull the average down.
  const known = list.flatMap((entry) => (latencyKnown(entry.connectionLatency) ? [entry.connectionLatency] : []));
  const averageLatency = known.length === 0 ? 0 : known.reduce((sum, value) => sum + value, 0) / known.length;
  // Connections, not cards: a connection with two open databases is one connection.
  const connections = new Map<string, boolean>();
  for (const entry of list)
    connections.set(entry.connectionId, (connections.get(entry.connectionId) ?? false) || entry.isConnected);
  return {
    active: [...connections.values()].filter(Boolean).length,
    total: connections.size,
    totalQueries,
    averageLatency,
    errorRate: totalQueries === 0 ? 0 : (failed / totalQueries) * 100,
  };
}

export interface HealthSlice {
  key: 'healthy' | 'warning' | 'critical';
  value: number;
  color: string;
}

/** Counts of "good", "warning" and "critical"; other values are not counted, zero counts dropped. */
export function healthDistribution(list: readonly DatasourcePerformance[]): HealthSlice[] {
  const count = (score: string) => list.filter((entry) => entry.healthScore === score).length;
  const slices: HealthSlice[] = [
    { key: 'healthy', value: count('good'), color: CHART_COLORS.success },
    { key: 'warning', value: count('warning'), color: CHART_COLORS.warning },
    { key: 'critical', value: count('critical'), color: CHART_COLORS.danger },
  ];
  return slices.filter((slice) => slice.value > 0);
}

export function sourceKey(entry: Pick<DatasourcePerformance, 'connectionId' | 'databaseName'>): string {
  return `${entry.connectionId}/${entry.databaseName}`;
}

/** Each point with its local time of day, two-digit hour and minute. */
export function chartPoints(history: readonly HistoryPoint[], language: string, latencyFactor = 1): ChartPoint[] {
  const format = new Intl.DateTimeFormat(language, { hour: '2-digit', minute: '2-digit', hour12: false });
  return history.map((point) => {
    const date = new Date(point.timestamp);
    const latency = figure(point.latency);
    return {
      ...point,
      latency: latency === null ? null : latency * latencyFactor,
      time: Number.isNaN(date.getTime()) ? point.timestamp : format.format(date),
    };
  });
}

/** A size in a unit that shows it: a database of a few kilobytes is not "0.000 MB". */
export function formatBytes(bytes: number | null): string {
  const value = figure(bytes);
  if (value === null || value < 0) return 'N/A';
  if (value < 1024) return `${value} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let scaled = value / 1024;
  let unit = 0;
  while (scaled >= 1024 && unit < units.length - 1) {
    scaled /= 1024;
    unit += 1;
  }
  return `${scaled.toFixed(scaled < 10 ? 2 : 1)} ${units[unit]}`;
}

/** A duration in a unit that shows it: microseconds under a millisecond, seconds from one on. */
export function formatLatency(milliseconds: number | null | undefined): string {
  const value = figure(milliseconds);
  if (value === null || value < 0) return 'N/A';
  if (value < 1) return `${Math.round(value * 1000)} µs`;
  if (value < 1000) return `${value.toFixed(value < 10 ? 2 : value < 100 ? 1 : 0)} ms`;
  return `${(value / 1000).toFixed(2)} s`;
}

/** The unit a chart of durations up to `largest` ms is drawn in, and its factor from ms. */
export function durationScale(largest: number): { unit: 'µs' | 'ms' | 's'; factor: number } {
  if (largest < 1) return { unit: 'µs', factor: 1000 };
  if (largest >= 1000) return { unit: 's', factor: 0.001 };
  return { unit: 'ms', factor: 1 };
}

/** "Statements today (this program)" as its words and its parenthesised qualifier, in either language. */
export function splitQualifier(label: string): [string, string | null] {
  // Full-width parentheses (U+FF08, U+FF09) on the Chinese page.
  const found = /^(.*?)\s*[\uff08(]([^\uff09)]*)[\uff09)]\s*$/u.exec(label);
  return found ? [found[1] ?? label, found[2] ?? null] : [label, null];
}
