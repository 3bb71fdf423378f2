// Names go into statements only through core's quoting module (one helper per dialect). The
// explorer's statements name whatever the server listed, so its identifiers are always quoted.
import { quoteInfluxName, quoteIotdbPath } from '@core';

export interface TimeRange {
  label?: string;
  value?: string;
  start?: string;
  end?: string;
}

// Time bounds are either now()-relative expressions or timestamps; anything else is dropped
// rather than spliced into the statement.
const RELATIVE = /^now\(\)(\s*-\s*\d+(ns|u|µs|ms|s|m|h|d|w))?$/;
const TIMESTAMP = /^'?\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?'?$/;

function bound(text: string): string | null {
  const value = text.trim();
  if (RELATIVE.test(value)) return value;
  if (TIMESTAMP.test(value)) return value.startsWith("'") ? value : `'${value}'`;
  return null;
}

export function timeCondition(range: TimeRange | undefined): string {
  if (!range || range.value === 'none' || !range.start || !range.end) return '';
  const start = bound(range.start);
  const end = bound(range.end);
  if (!start || !end) return '';
  return range.end.trim() === 'now()' ? `time >= ${start}` : `time >= ${start} AND time <= ${end}`;
}

//! The statement opening a table runs.
export function generateQuery(table: string, range: TimeRange | undefined, iotdb: boolean): string {
  const condition = timeCondition(range);
  if (iotdb || table.startsWith('root.'))
    return `SELECT * FROM ${quoteIotdbPath(table)}${condition ? ` WHERE ${condition}` : ''} LIMIT 500`;
  return [
    `SELECT * FROM ${quoteInfluxName(table)}`,
    ...(condition ? [`WHERE ${condition}`] : []),
    'ORDER BY time DESC',
    'LIMIT 500',
  ].join('\n');
}

//! Seconds of a bucket retention text ("30d", "24h", "15m", "10s"); null for empty, "0" or any
//! other form.
export function retentionSeconds(text: string): number | null {
  const value = text.trim();
  if (value === '' || value === '0') return null;
  const match = /^(\d+)([dhms])$/.exec(value);
  if (!match) return null;
  const unit = { d: 86400, h: 3600, m: 60, s: 1 }[match[2] as 'd' | 'h' | 'm' | 's'];
  return Number(match[1]) * unit;
}

// Units of an InfluxQL duration literal, longest first so "ms" is not read as "m" then "s".
const INFLUXQL_UNITS = ['ns', 'ms', 'u', 'µ', 's', 'm', 'h', 'd', 'w'];

//! Whether the text is a duration the InfluxQL parser takes: "INF" in any case, or one or more
//! whole numbers each followed by a unit ("14d", "52w", "1h30m"); "us", "1.5h" and "1H" are refused.
export function isInfluxqlDuration(text: string): boolean {
  if (/^inf$/i.test(text)) return true;
  if (text === '') return false;
  let rest = text;
  while (rest !== '') {
    const digits = /^\d+/.exec(rest);
    if (!digits) return false;
    rest = rest.slice(digits[0].length);
    const unit = INFLUXQL_UNITS.find((candidate) => rest.startsWith(candidate));
    if (!unit) return false;
    rest = rest.slice(unit.length);
  }
  return true;
}

const NANOS: Record<string, bigint> = {
  h: 3_600_000_000_000n,
  m: 60_000_000_000n,
  ms: 1_000_000n,
  µs: 1000n,
  us: 1000n,
  ns: 1n,
};

//! Nanoseconds of a duration as the server lists it ("1h30m0s", "0.5s", "1h0m0.001s"); null for other text.
function listedNanos(text: string): bigint | null {
  const parts = [...text.matchAll(/(\d+)(?:\.(\d+))?(ns|µs|us|ms|h|m|s)/g)];
  if (parts.length === 0 || parts.map((part) => part[0]).join('') !== text) return null;
  let total = 0n;
  for (const [, whole, fraction, unit] of parts) {
    if (unit === 's')
      total += BigInt(whole!) * 1_000_000_000n + BigInt((fraction ?? '').padEnd(9, '0').slice(0, 9) || '0');
    else if (fraction !== undefined) return null;
    else total += BigInt(whole!) * NANOS[unit!]!;
  }
  return total;
}

//! A policy duration as the form takes it back: "720h0m0s" becomes "30d", "1h30m0s" "1h30m",
//! "1h0m0.001s" "1h1ms"; text that is no listed duration stays as it is.
export function normaliseDuration(text: string | undefined): string {
  const value = (text ?? '').trim();
  if (value === '' || value === '0' || value === '0s') return '0s';
  let nanos = listedNanos(value);
  if (nanos === null) return value;
  if (nanos === 0n) return '0s';
  const day = 24n * NANOS.h!;
  if (nanos % day === 0n) return `${nanos / day}d`;
  const out: string[] = [];
  for (const [unit, size] of [
    ['h', NANOS.h!],
    ['m', NANOS.m!],
    ['s', 1_000_000_000n],
    ['ms', NANOS.ms!],
    ['u', 1000n],
    ['ns', 1n],
  ] as const) {
    const count = nanos / size;
    nanos %= size;
    if (count > 0n) out.push(`${count}${unit}`);
  }
  return out.join('');
}

export const NAME_PATTERN = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

//! A retention or shard duration for reading: infinite ("0s") is "∞", "168h0m0s" is "7d",
//! "36h0m0s" is "1d12h"; text that is no duration stays as it is.
export function formatDuration(text: string | undefined): string {
  const value = (text ?? '').trim();
  if (value === '' || value === '0' || value === '0s' || /^inf/i.test(value)) return '∞';
  const units: Record<string, number> = {
    w: 604800,
    d: 86400,
    h: 3600,
    m: 60,
    s: 1,
    ms: 0.001,
    us: 1e-6,
    µs: 1e-6,
    ns: 1e-9,
  };
  const parts = [...value.matchAll(/(\d+(?:\.\d+)?)(ms|us|µs|ns|[wdhms])/g)];
  if (parts.length === 0 || parts.map((part) => part[0]).join('') !== value) return value;
  let seconds = 0;
  for (const part of parts) seconds += Number(part[1]) * (units[part[2]!] ?? 0);
  if (seconds <= 0) return '∞';
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = Math.round(seconds % 60);
  const out = [days ? `${days}d` : '', hours ? `${hours}h` : '', minutes ? `${minutes}m` : '', rest ? `${rest}s` : '']
    .filter(Boolean)
    .join('');
  return out || value;
}
