// The import dialog's pure rules: the format a file's name implies, the kind's shown name, and a
// header for CSV typed without one.
import type { ImportFormat } from '../api/importApi';

/** The format a file's ending implies: ".csv" CSV, ".json" JSON, ".txt" and ".lp" line protocol. */
export function formatForFile(name: string): ImportFormat | null {
  const lower = name.toLowerCase();
  if (lower.endsWith('.csv')) return 'csv';
  if (lower.endsWith('.json')) return 'json';
  if (lower.endsWith('.txt') || lower.endsWith('.lp')) return 'line_protocol';
  return null;
}

const KIND_NAMES: Record<string, string> = {
  influxdb: 'InfluxDB 1.x',
  influxdb1: 'InfluxDB 1.x',
  influxdb2: 'InfluxDB 2.x',
  influxdb3: 'InfluxDB 3.x',
  iotdb: 'IoTDB',
};

/** The shown name of a database kind; an unknown kind as it is. */
export function kindName(dbType: string): string {
  return KIND_NAMES[dbType.toLowerCase()] ?? dbType;
}

const SEPARATORS = [',', ';', '\t'] as const;

/** How often each separator stands outside quotes in a line. */
function separatorCounts(line: string): number[] {
  let quoted = false;
  const outside: string[] = [];
  for (const char of line) {
    if (char === '"') quoted = !quoted;
    else if (!quoted) outside.push(char);
  }
  return SEPARATORS.map((separator) => outside.filter((char) => char === separator).length);
}

/**
 * CSV typed without a header row gets one naming the columns field0, field1, ..., with the
 * separator the first row uses (the back end finds the separator from the header line). A
 * byte-order mark stays at the very start.
 */
export function withGeneratedHeader(text: string): string {
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  const first = body.split('\n').find((line) => line.trim() !== '') ?? '';
  const counts = separatorCounts(first);
  const best = counts.reduce((top, count, index) => (count > (counts[top] ?? 0) ? index : top), 0);
  const separator = SEPARATORS[best] ?? ',';
  const names = Array.from({ length: (counts[best] ?? 0) + 1 }, (_, index) => `field${index}`);
  return `${names.join(separator)}\n${body}`;
}

/** A share of 0 to 100 for the progress bar. */
export function progressPercent(processed: number, total: number, phase: 'checking' | 'writing'): number {
  if (total <= 0) return 0;
  const share = Math.min(1, processed / total);
  // Checking reads the file once before writing reads it again: each is half the bar.
  return Math.round((phase === 'checking' ? share / 2 : 0.5 + share / 2) * 100);
}

/** The measurements typed line protocol names, in order of first use (at most `most`). */
export function lineProtocolMeasurements(text: string, most = 5): string[] {
  const names: string[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.trimStart();
    if (line === '' || line.startsWith('#')) continue;
    let name = '';
    for (let at = 0; at < line.length; at += 1) {
      const char = line[at]!;
      if (char === '\\' && at + 1 < line.length) {
        name += line[(at += 1)]!;
        continue;
      }
      if (char === ',' || char === ' ') break;
      name += char;
    }
    if (name !== '' && !names.includes(name)) names.push(name);
    if (names.length >= most) break;
  }
  return names;
}
