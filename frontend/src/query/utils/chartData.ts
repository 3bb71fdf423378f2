// What a chart reads of a result: the column kinds, the time column, and the time and value
// columns as typed arrays. A million-point result stays in these arrays; only what is drawn is
// copied out (see downsample.ts).
import type { CompactTable } from '@data';

import { type StoredResult } from './results';

export type ChartColumnKind = 'numeric' | 'datetime' | 'text' | 'other';

const DATE_PREFIX = /^\d{4}-\d{2}-\d{2}/;

/** The kind of each column, by its first non-null value. */
export function chartColumnKinds(table: CompactTable): ChartColumnKind[] {
  return table.columns.map((_, column) => {
    for (let row = 0; row < table.rowCount; row += 1) {
      const value = table.cell(row, column);
      if (value === null || value === undefined) continue;
      if (typeof value === 'number') return 'numeric';
      if (value instanceof Date || (typeof value === 'string' && DATE_PREFIX.test(value))) return 'datetime';
      if (typeof value === 'string') return 'text';
      return 'other';
    }
    return 'other';
  });
}

const TIME_NAMES = ['time', '_time', 'timestamp'];

/**
 * The time column: the first datetime column, one named time first (a Flux table starts with
 * its range's "_start" and "_stop", the same in every row); else a column named time whose
 * values are numbers, which IoTDB and the SQL engines send as epoch milliseconds.
 */
export function findTimeColumn(table: CompactTable, kinds: readonly ChartColumnKind[]): string | null {
  const named = table.columns.findIndex(
    (name, index) => kinds[index] === 'datetime' && TIME_NAMES.includes(name.toLowerCase()),
  );
  if (named >= 0) return table.columns[named] ?? null;
  const datetime = kinds.indexOf('datetime');
  if (datetime >= 0) return table.columns[datetime] ?? null;
  const numeric = table.columns.findIndex(
    (name, index) => kinds[index] === 'numeric' && TIME_NAMES.includes(name.toLowerCase()),
  );
  return numeric >= 0 ? (table.columns[numeric] ?? null) : null;
}

/**
 * Epoch milliseconds of a number: InfluxDB 3.x answers times in nanoseconds, some SQL engines
 * in microseconds; a millisecond time of today is far below either.
 */
export function numericTimeMillis(value: number): number {
  const size = Math.abs(value);
  if (size >= 1e17) return value / 1e6;
  if (size >= 1e14) return value / 1e3;
  return value;
}

/** Epoch milliseconds of a time cell, or NaN. */
export function timeMillis(value: unknown): number {
  if (typeof value === 'number') return numericTimeMillis(value);
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'string') {
    const parsed = Date.parse(value);
    if (!Number.isNaN(parsed)) return parsed;
    if (/^-?\d+$/.test(value)) return Number(value);
  }
  return Number.NaN;
}

function firstValue(table: CompactTable, column: number): unknown {
  for (let row = 0; row < table.rowCount; row += 1) {
    const value = table.cell(row, column);
    if (value !== null && value !== undefined) return value;
  }
  return undefined;
}

/** The time column in epoch milliseconds; typed time and number columns are read without texts. */
export function timesOf(table: CompactTable, column: number): Float64Array {
  const times = new Float64Array(table.rowCount);
  if (table.hasNumericKeys(column)) {
    // A time column's key is nanoseconds, a number column's the number itself.
    if (typeof firstValue(table, column) === 'string') {
      for (let row = 0; row < table.rowCount; row += 1) times[row] = table.sortKey(row, column) * 1e-6;
    } else {
      for (let row = 0; row < table.rowCount; row += 1) times[row] = numericTimeMillis(table.sortKey(row, column));
    }
  } else {
    for (let row = 0; row < table.rowCount; row += 1) times[row] = timeMillis(table.cell(row, column));
  }
  return times;
}

/** A numeric column; NaN where the cell is null or not a number. */
export function valuesOf(table: CompactTable, column: number): Float64Array {
  const values = new Float64Array(table.rowCount);
  if (table.hasNumericKeys(column) && typeof firstValue(table, column) !== 'string') {
    for (let row = 0; row < table.rowCount; row += 1) values[row] = table.sortKey(row, column);
  } else {
    for (let row = 0; row < table.rowCount; row += 1) {
      const value = table.cell(row, column);
      values[row] = typeof value === 'number' ? value : Number.NaN;
    }
  }
  return values;
}

/** Row numbers ordered by time (stable); null when the rows already are. */
export function timeOrder(times: Float64Array): Uint32Array | null {
  let sorted = true;
  for (let row = 1; row < times.length; row += 1) {
    if ((times[row] as number) < (times[row - 1] as number)) {
      sorted = false;
      break;
    }
  }
  if (sorted) return null;
  const order = new Uint32Array(times.length);
  for (let row = 0; row < order.length; row += 1) order[row] = row;
  order.sort((a, b) => (times[a] as number) - (times[b] as number) || a - b);
  return order;
}

/** A time-series chart's columns: times ascending and each field's values in the same order. */
export interface TimeSeriesColumns {
  times: Float64Array;
  fields: { name: string; values: Float64Array }[];
}

export function timeSeriesColumns(
  table: CompactTable,
  timeColumn: string,
  fields: readonly string[],
): TimeSeriesColumns | null {
  const timeIndex = table.columnIndex(timeColumn);
  if (timeIndex < 0) return null;
  const rawTimes = timesOf(table, timeIndex);
  const order = timeOrder(rawTimes);
  const reorder = (source: Float64Array): Float64Array => {
    if (!order) return source;
    const target = new Float64Array(source.length);
    for (let row = 0; row < order.length; row += 1) target[row] = source[order[row] as number] as number;
    return target;
  };
  return {
    times: reorder(rawTimes),
    fields: fields
      .map((name) => ({ name, index: table.columnIndex(name) }))
      .filter(({ index }) => index >= 0)
      .map(({ name, index }) => ({ name, values: reorder(valuesOf(table, index)) })),
  };
}

/** What the chart view knows of a result's columns. */
export interface ChartColumns {
  kinds: ChartColumnKind[];
  timeColumn: string | null;
  numericFields: string[];
  /** Columns whose first value is a text that is not a date: the category charts' choices. */
  textFields: string[];
}

export function chartColumnsOf(result: StoredResult | undefined): ChartColumns {
  if (!result || result.error) return { kinds: [], timeColumn: null, numericFields: [], textFields: [] };
  const table = result.table;
  const kinds = chartColumnKinds(table);
  const timeColumn = findTimeColumn(table, kinds);
  return {
    kinds,
    timeColumn,
    // A Flux table's "table" column numbers its tables; it is no value to draw.
    numericFields: table.columns.filter(
      (name, index) =>
        kinds[index] === 'numeric' && name !== timeColumn && !(timeColumn === '_time' && name === 'table'),
    ),
    textFields: table.columns.filter((_, index) => kinds[index] === 'text'),
  };
}
