// A server record (a bucket, an organization, a storage group, a series' figures) as labelled,
// formatted lines: durations in words, times in the page's locale, lists as names, and an absent
// figure with the reason the server gave, never the record's own keys or JSON.
import { cellDate, keyedReasonText, localizeBackendText, secondsFormat, type KeyedText } from '@core';

import { formatDuration } from './statements';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

export interface InfoEntry {
  id: string;
  label: string;
  value: string;
  /** The names of a listed value, shown one per line. */
  list?: string[];
}

// Keys of the same meaning under the spellings the records use.
const CANONICAL: Readonly<Record<string, string>> = {
  orgId: 'org_id',
  orgID: 'org_id',
  orgName: 'org_name',
  retentionPeriod: 'retention_period',
  createdAt: 'created_at',
  updatedAt: 'updated_at',
  lastWrite: 'last_write',
  seriesCount: 'series_count',
  dataType: 'data_type',
};

const TIME_KEYS = new Set(['created_at', 'updated_at', 'last_write']);
// Read with the figure they explain, never on a line of their own.
const COMPANION_KEYS = new Set(['series_count_reason', 'disk_bytes_reason', 'size_estimated']);

const DURATION_UNITS: ReadonlyArray<[string, number]> = [
  ['day', 86400],
  ['hour', 3600],
  ['minute', 60],
  ['second', 1],
];

/** Seconds as words ("7 days", "1 day 12 hours"); 0 is kept forever. */
export function durationWords(seconds: number, t: Translate): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return t('databaseExplorer:dialogs.details.forever');
  let rest = Math.round(seconds);
  const parts: string[] = [];
  for (const [unit, size] of DURATION_UNITS) {
    const count = Math.floor(rest / size);
    if (count > 0) parts.push(t(`databaseExplorer:dialogs.details.units.${unit}`, { count }));
    rest -= count * size;
  }
  return parts.join(' ');
}

function humanised(key: string): string {
  const words = key.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/_/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

function nameOf(entry: unknown): string {
  if (entry !== null && typeof entry === 'object') {
    const record = entry as Record<string, unknown>;
    const name = record.name ?? record.path ?? record.timeseries ?? record.id;
    const type = record.type ?? record.data_type ?? record.dataType;
    const base = name === undefined ? '' : String(name);
    return type === undefined || type === null || type === '' ? base : `${base} (${String(type)})`;
  }
  return String(entry);
}

function policyLine(entry: unknown, t: Translate): string {
  const policy = (entry ?? {}) as Record<string, unknown>;
  const duration = formatDuration(String(policy.duration ?? ''));
  const line = t('databaseExplorer:dialogs.details.policyLine', {
    name: String(policy.name ?? ''),
    duration: duration === '∞' ? t('databaseExplorer:dialogs.details.forever') : duration,
    shard: formatDuration(String(policy.shardGroupDuration ?? policy.shard_group_duration ?? '')),
  });
  return policy.default === true ? `${line} · ${t('databaseExplorer:dialogs.details.defaultPolicy')}` : line;
}

function scalarText(key: string, value: unknown, t: Translate, language: string): string {
  if (key === 'retention_period' && typeof value === 'number') return durationWords(value, t);
  if (TIME_KEYS.has(key)) {
    const date = cellDate(value);
    if (date) return secondsFormat(language).format(date);
  }
  if (typeof value === 'number') {
    return Number.isInteger(value) ? value.toLocaleString(language) : String(Number(value.toPrecision(6)));
  }
  if (typeof value === 'boolean')
    return t(value ? 'databaseExplorer:dialogs.details.yes' : 'databaseExplorer:dialogs.details.no');
  if (value === '') return '—';
  return String(value);
}

const isKeyed = (value: unknown): value is KeyedText =>
  typeof value === 'object' && value !== null && typeof (value as KeyedText).key === 'string';

/** The key the back end gives a member's text beside it (`<name>_key` or `<name>Key`), if any. */
function keyOf(record: Record<string, unknown>, raw: string): KeyedText | undefined {
  const keyed = record[`${raw}_key`] ?? record[`${raw}Key`];
  return isKeyed(keyed) ? keyed : undefined;
}

/** Whether a member is the key of another one's text, read with it. */
function isTextKey(record: Record<string, unknown>, raw: string): boolean {
  const base = raw.replace(/(?:_key|Key)$/, '');
  return base !== raw && base in record && isKeyed(record[raw]);
}

/** The record's lines in its own order; absent values are left out, an absent count says why. */
export function infoEntries(record: Record<string, unknown>, t: Translate, language: string): InfoEntry[] {
  const entries: InfoEntry[] = [];
  for (const [raw, value] of Object.entries(record)) {
    const key = CANONICAL[raw] ?? raw;
    if (COMPANION_KEYS.has(key) || isTextKey(record, raw)) continue;
    const label = t(`databaseExplorer:dialogs.details.fields.${key}`, { defaultValue: humanised(raw) });
    if (value === null || value === undefined) {
      const reason = record[`${raw}_reason`];
      const keyed = keyOf(record, `${raw}_reason`);
      if (typeof reason === 'string' && reason !== '') {
        entries.push({
          id: key,
          label,
          value: t('databaseExplorer:dialogs.details.unknownBecause', {
            reason: keyed ? keyedReasonText(keyed) : localizeBackendText(reason),
          }),
        });
      }
      continue;
    }
    if (Array.isArray(value)) {
      if (value.length === 0) continue;
      const list = key === 'retention_policies' ? value.map((entry) => policyLine(entry, t)) : value.map(nameOf);
      entries.push({
        id: key,
        label,
        value: t('databaseExplorer:dialogs.details.count', { count: value.length }),
        list,
      });
      continue;
    }
    if (typeof value === 'object') {
      const list = Object.entries(value as Record<string, unknown>).map(
        ([inner, innerValue]) => `${humanised(inner)}: ${scalarText(inner, innerValue, t, language)}`,
      );
      entries.push({
        id: key,
        label,
        value: t('databaseExplorer:dialogs.details.count', { count: list.length }),
        list,
      });
      continue;
    }
    const keyed = typeof value === 'string' ? keyOf(record, raw) : undefined;
    entries.push({ id: key, label, value: keyed ? keyedReasonText(keyed) : scalarText(key, value, t, language) });
  }
  return entries;
}

/** A list answer (names or records) as names, types in brackets. */
export function entryNames(values: readonly unknown[]): string[] {
  return values.map(nameOf);
}
