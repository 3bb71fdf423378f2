// What a chart reads of a result: the column kinds, the time column, and the time and value
// columns as typed arrays. A million-point result stays in these arrays; only what is drawn is
// copied out (see downsample.ts).
import type { CompactTable } from '@data';

import { statementNames, statementTitle } from './chartNames';
import { type StoredResult } from './results';
import { groupByItems } from './statementReaders';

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
  if (table.hasNumericKeys(column)) {
    // A time column's key is nanoseconds, a number column's the number itself.
    const times = table.sortKeys(column);
    if (typeof firstValue(table, column) === 'string') {
      for (let row = 0; row < times.length; row += 1) times[row] = (times[row] as number) * 1e-6;
    } else {
      for (let row = 0; row < times.length; row += 1) times[row] = numericTimeMillis(times[row] as number);
    }
    return times;
  }
  const times = new Float64Array(table.rowCount);
  for (let row = 0; row < table.rowCount; row += 1) times[row] = timeMillis(table.cell(row, column));
  return times;
}

/** A numeric column; NaN where the cell is null or not a number. */
export function valuesOf(table: CompactTable, column: number): Float64Array {
  if (table.hasNumericKeys(column) && typeof firstValue(table, column) !== 'string') return table.sortKeys(column);
  const values = new Float64Array(table.rowCount);
  for (let row = 0; row < table.rowCount; row += 1) {
    const value = table.cell(row, column);
    values[row] = typeof value === 'number' ? value : Number.NaN;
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

/**
 * How a result's rows fall into series. An InfluxQL answer has one series per tag set (and per
 * measurement); a Flux answer one table per group key, its fields in "_value" told apart by
 * "_field" unless pivoted; an SQL answer's GROUP BY names the columns that split it.
 */
export interface SeriesLayout {
  /** Columns whose values name a row's group, in the order they are shown. */
  groupColumns: string[];
  /** Flux: the column naming each row's field while the fields share `valueColumn`. */
  fieldColumn: string | null;
  valueColumn: string | null;
  /** Flux: the column numbering the tables. */
  tableColumn: string | null;
  /** Flux: the column naming each row's yield, when the answer has several (tables number anew in each). */
  yieldColumn: string | null;
  /** IoTDB ALIGN BY DEVICE: the column naming each row's device; its series are named device.measurement. */
  deviceColumn: string | null;
}

const NO_LAYOUT: SeriesLayout = {
  groupColumns: [],
  fieldColumn: null,
  valueColumn: null,
  tableColumn: null,
  yieldColumn: null,
  deviceColumn: null,
};

/** Whether the columns are a Flux answer's ("result" and "table" lead every Flux table). */
export function isFluxTable(columns: readonly string[]): boolean {
  return columns.includes('result') && columns.includes('table');
}

const FLUX_ROW_COLUMNS = new Set(['', 'result', 'table', '_time', '_value']);

/**
 * A Flux answer's group key as far as it tells its tables apart: the columns whose value stays
 * the same in every row of each table (the answer's tables follow one another, each with its rows
 * together) but not in the whole answer. A column with one value throughout (one range's "_start",
 * the one measurement filtered on) names no table; numbers are left out, as a pivoted field that
 * happens not to change is no key.
 */
function fluxGroupKey(
  table: CompactTable,
  kinds: readonly ChartColumnKind[],
  tableColumn: number,
  yieldColumn: number,
): string[] {
  const candidates = table.columns
    .map((name, index) => ({ name, index }))
    .filter(({ name, index }) => !FLUX_ROW_COLUMNS.has(name) && kinds[index] !== 'numeric');
  const alive = candidates.map(() => true);
  const varies = candidates.map(() => false);
  let start = 0;
  for (let row = 0; row < table.rowCount; row += 1) {
    // Each yield numbers its tables from 0 again: a new yield starts a new table too.
    const changed = (column: number) => column >= 0 && table.cell(row, column) !== table.cell(row - 1, column);
    if (row > 0 && (changed(tableColumn) || changed(yieldColumn))) start = row;
    candidates.forEach(({ index }, position) => {
      if (!alive[position]) return;
      const value = table.cell(row, index);
      if (value !== table.cell(start, index)) alive[position] = false;
      if (!varies[position] && value !== table.cell(0, index)) varies[position] = true;
    });
  }
  // A column that repeats each row's yield (the name the answer's series carry) is no key of its own.
  const sameAsYield = (index: number) =>
    yieldColumn >= 0 &&
    Array.from({ length: table.rowCount }, (_, row) => row).every(
      (row) => table.cell(row, index) === table.cell(row, yieldColumn),
    );
  return candidates
    .filter(({ index }, position) => alive[position] && varies[position] && !sameAsYield(index))
    .map(({ name }) => name);
}

/** The result columns a statement's GROUP BY names, by name (quoted or not) or by position. */
export function groupByColumns(statement: string, columns: readonly string[]): string[] {
  const items = groupByItems(statement);
  const named: string[] = [];
  for (const raw of items) {
    const item = raw.trim();
    let column: string | undefined;
    if (/^\d+$/.test(item)) column = columns[Number(item) - 1];
    else {
      const bare = item.replace(/^(["`])(.*)\1$/, '$2');
      column =
        columns.find((name) => name === bare) ?? columns.find((name) => name.toLowerCase() === bare.toLowerCase());
    }
    if (column !== undefined && !named.includes(column)) named.push(column);
  }
  return named;
}

/** The layout of a result's rows; `statement` is the executed text (its GROUP BY counts). */
export function seriesLayout(
  result: StoredResult,
  kinds: readonly ChartColumnKind[],
  statement: string | undefined,
): SeriesLayout {
  const table = result.table;
  if (isFluxTable(table.columns)) {
    const tableColumn = table.columnIndex('table');
    const yieldColumn = table.columnIndex('result');
    const value = table.columnIndex('_value');
    const shared = value >= 0 && kinds[value] === 'numeric' && table.columnIndex('_field') >= 0;
    const yields = new Set<unknown>();
    for (let row = 0; row < table.rowCount && yields.size < 2; row += 1) yields.add(table.cell(row, yieldColumn));
    return {
      ...NO_LAYOUT,
      groupColumns: fluxGroupKey(table, kinds, tableColumn, yieldColumn),
      fieldColumn: shared ? '_field' : null,
      valueColumn: shared ? '_value' : null,
      tableColumn: 'table',
      yieldColumn: yields.size > 1 ? 'result' : null,
    };
  }
  const groups = [...(result.groupColumns ?? [])];
  for (const name of statement ? groupByColumns(statement, table.columns) : []) {
    if (kinds[table.columnIndex(name)] === 'text' && !groups.includes(name)) groups.push(name);
  }
  // IoTDB's ALIGN BY DEVICE answers every device's rows in one table, told apart by "Device".
  const device = table.columns.find((name, index) => name === 'Device' && kinds[index] === 'text') ?? null;
  if (device && !groups.includes(device)) groups.unshift(device);
  return groups.length > 0 ? { ...NO_LAYOUT, groupColumns: groups, deviceColumn: device } : NO_LAYOUT;
}

/** One drawn series: its name, the field it shows, its times ascending and its values. */
export interface ChartSeries {
  name: string;
  field: string;
  times: Float64Array;
  values: Float64Array;
}

/** A time-series chart's series, and how many the result had when only the first are drawn. */
export interface TimeSeriesColumns {
  series: ChartSeries[];
  total: number;
  /** The first and last time over every series; null without any time. */
  extent: [number, number] | null;
}

/** At most this many series are drawn: a GROUP BY over a host name can make thousands. */
export const MAX_SERIES = 100;

function text(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** Where a layout's columns are in the table; -1 for one it has not or the table lacks. */
interface LayoutIndexes {
  /** The fields share one value column, told apart by a field column (Flux, unpivoted). */
  byField: boolean;
  groupIndexes: number[];
  tableIndex: number;
  yieldIndex: number;
  deviceIndex: number;
  fieldIndex: number;
  /** The rows fall into groups: by a group column, a Flux table or a field. */
  grouped: boolean;
}

function layoutIndexes(table: CompactTable, layout: SeriesLayout): LayoutIndexes {
  const byField = layout.fieldColumn !== null && layout.valueColumn !== null;
  const groupIndexes = layout.groupColumns.map((name) => table.columnIndex(name)).filter((index) => index >= 0);
  const tableIndex = layout.tableColumn ? table.columnIndex(layout.tableColumn) : -1;
  return {
    byField,
    groupIndexes,
    tableIndex,
    yieldIndex: layout.yieldColumn ? table.columnIndex(layout.yieldColumn) : -1,
    deviceIndex: layout.deviceColumn ? table.columnIndex(layout.deviceColumn) : -1,
    fieldIndex: byField ? table.columnIndex(layout.fieldColumn as string) : -1,
    grouped: groupIndexes.length > 0 || tableIndex >= 0 || byField,
  };
}

/** One group's rows, and the row that names it (its first). */
interface RowGroup {
  row: number;
  rows: number[];
}

/** Rows per group, groups in the order they first appear; none when the rows are not grouped. */
function rowGroups(table: CompactTable, indexes: LayoutIndexes): Map<string, RowGroup> {
  const groups = new Map<string, RowGroup>();
  if (!indexes.grouped) return groups;
  const { tableIndex, yieldIndex, groupIndexes } = indexes;
  for (let row = 0; row < table.rowCount; row += 1) {
    let key = tableIndex >= 0 ? text(table.cell(row, tableIndex)) : '';
    if (yieldIndex >= 0) key += `\u0000${text(table.cell(row, yieldIndex))}`;
    for (const index of groupIndexes) key += `\u0000${text(table.cell(row, index))}`;
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { row, rows: [] }));
    group.rows.push(row);
  }
  return groups;
}

/** Names a series by its field's label and the group of `row`. */
function seriesNamer(
  table: CompactTable,
  layout: SeriesLayout,
  indexes: LayoutIndexes,
): (label: string, row: number) => string {
  const { yieldIndex, deviceIndex } = indexes;
  const groupName = (row: number): string =>
    [
      ...layout.groupColumns
        .filter((name) => name !== layout.fieldColumn && name !== layout.deviceColumn && table.columnIndex(name) >= 0)
        .map((name) => `${name}=${text(table.cell(row, table.columnIndex(name)))}`),
      ...(yieldIndex >= 0 ? [`yield=${text(table.cell(row, yieldIndex))}`] : []),
    ].join(', ');
  // A device's series is named as IoTDB names the time series: device.measurement.
  return (label, row) => {
    const key = groupName(row);
    const own = deviceIndex >= 0 ? `${text(table.cell(row, deviceIndex))}.${label}` : label;
    return key ? `${own} {${key}}` : own;
  };
}

/** One series of the rows `rows` (all rows when null) of a value column, ordered by time. */
function seriesOfRows(
  table: CompactTable,
  rawTimes: Float64Array,
  rows: ArrayLike<number> | null,
  valueIndex: number,
): Pick<ChartSeries, 'times' | 'values'> {
  const count = rows ? rows.length : table.rowCount;
  const times = new Float64Array(count);
  const values = new Float64Array(count);
  const source = valuesOf(table, valueIndex);
  for (let at = 0; at < count; at += 1) {
    const row = rows ? (rows[at] as number) : at;
    times[at] = rawTimes[row] as number;
    values[at] = source[row] as number;
  }
  const order = timeOrder(times);
  if (!order) return { times, values };
  const sortedTimes = new Float64Array(count);
  const sortedValues = new Float64Array(count);
  for (let at = 0; at < count; at += 1) {
    sortedTimes[at] = times[order[at] as number] as number;
    sortedValues[at] = values[order[at] as number] as number;
  }
  return { times: sortedTimes, values: sortedValues };
}

/** The first and last time over every series, skipping NaN; null without any time. */
function seriesExtent(all: readonly ChartSeries[]): [number, number] | null {
  let first = Number.NaN;
  let last = Number.NaN;
  for (const one of all) {
    for (const time of one.times) {
      if (Number.isNaN(time)) continue;
      if (Number.isNaN(first) || time < first) first = time;
      break;
    }
    for (let at = one.times.length - 1; at >= 0; at -= 1) {
      const time = one.times[at] as number;
      if (Number.isNaN(time)) continue;
      if (Number.isNaN(last) || time > last) last = time;
      break;
    }
  }
  return Number.isNaN(first) ? null : [first, last];
}

/**
 * The series of the chosen fields. Without groups, one per field; with groups, one per group and
 * field that has rows, named by the field (or its alias) and the group's key.
 */
export function timeSeriesColumns(
  table: CompactTable,
  timeColumn: string,
  fields: readonly string[],
  layout: SeriesLayout = NO_LAYOUT,
  aliasOf: (field: string) => string = (field) => field,
): TimeSeriesColumns | null {
  const timeIndex = table.columnIndex(timeColumn);
  if (timeIndex < 0) return null;
  const rawTimes = timesOf(table, timeIndex);
  const indexes = layoutIndexes(table, layout);
  const groups = rowGroups(table, indexes);
  const seriesName = seriesNamer(table, layout, indexes);
  const all: ChartSeries[] = [];
  const build = (name: string, field: string, rows: ArrayLike<number> | null, valueIndex: number) =>
    all.push({ name, field, ...seriesOfRows(table, rawTimes, rows, valueIndex) });

  for (const field of fields) {
    const label = aliasOf(field);
    if (indexes.byField && table.columnIndex(field) < 0) {
      const valueIndex = table.columnIndex(layout.valueColumn as string);
      for (const group of groups.values()) {
        const rows = group.rows.filter((row) => table.cell(row, indexes.fieldIndex) === field);
        if (rows.length === 0) continue;
        build(seriesName(label, rows[0] as number), field, rows, valueIndex);
      }
      continue;
    }
    const valueIndex = table.columnIndex(field);
    if (valueIndex < 0) continue;
    if (!indexes.grouped) {
      build(label, field, null, valueIndex);
      continue;
    }
    for (const group of groups.values()) {
      // ALIGN BY DEVICE leaves a measurement a device does not have empty in all its rows.
      if (indexes.deviceIndex >= 0 && group.rows.every((row) => table.cell(row, valueIndex) === null)) continue;
      build(seriesName(label, group.row), field, group.rows, valueIndex);
    }
  }
  return { series: all.slice(0, MAX_SERIES), total: all.length, extent: seriesExtent(all) };
}

/** What the chart view knows of a result's columns. */
export interface ChartColumns {
  kinds: ChartColumnKind[];
  timeColumn: string | null;
  numericFields: string[];
  /** Columns whose first value is a text that is not a date: the category charts' choices. */
  textFields: string[];
  layout: SeriesLayout;
  /** The fields a time-series chart offers: the numeric columns, or a Flux answer's "_field" names. */
  valueFields: string[];
  /** Each column as the statement writes it, where that differs from its name. */
  fieldLabels: Record<string, string>;
  /** The title the statement gives (source and items), and the tags its series are grouped by. */
  title: string | null;
  titleTags: string[];
}

/** Whether every time of the column is the epoch's start: what an aggregate over all time answers. */
function epochOnly(table: CompactTable, column: number): boolean {
  if (table.rowCount === 0) return false;
  return timeMillis(table.cell(0, column)) === 0 && timeMillis(table.cell(table.rowCount - 1, column)) === 0;
}

export function chartColumnsOf(result: StoredResult | undefined, statement?: string): ChartColumns {
  if (!result || result.error) {
    return {
      kinds: [],
      timeColumn: null,
      numericFields: [],
      textFields: [],
      layout: NO_LAYOUT,
      valueFields: [],
      fieldLabels: {},
      title: null,
      titleTags: [],
    };
  }
  const table = result.table;
  const kinds = chartColumnKinds(table);
  let timeColumn = findTimeColumn(table, kinds);
  if (timeColumn !== null && epochOnly(table, table.columnIndex(timeColumn))) timeColumn = null;
  const layout = seriesLayout(result, kinds, statement);
  // A Flux table's "table" column numbers its tables; it is no value to draw.
  const numericFields = table.columns.filter(
    (name, index) =>
      kinds[index] === 'numeric' &&
      name !== timeColumn &&
      !(layout.tableColumn === name || (timeColumn === '_time' && name === 'table')) &&
      !layout.groupColumns.includes(name),
  );
  let valueFields = numericFields;
  if (layout.fieldColumn && layout.valueColumn) {
    const fieldIndex = table.columnIndex(layout.fieldColumn);
    const names = new Set<string>();
    for (let row = 0; row < table.rowCount; row += 1) names.add(text(table.cell(row, fieldIndex)));
    valueFields = [...names, ...numericFields.filter((name) => name !== layout.valueColumn)];
  }
  const names = statementNames(statement, table.columns);
  // A Flux table's "_field" names the series already, not a tag they are grouped by.
  const titleTags = layout.groupColumns.filter((name) => name !== layout.deviceColumn && name !== layout.fieldColumn);
  return {
    kinds,
    timeColumn,
    numericFields,
    textFields: table.columns.filter((_, index) => kinds[index] === 'text'),
    layout,
    valueFields,
    fieldLabels: names.labels,
    title: statementTitle(names, [...titleTags, ...(timeColumn ? [timeColumn] : []), 'time', 'Time', 'Device']),
    titleTags,
  };
}

/**
 * Whether some chart type draws the result: a number (over a time, or of one row) or a text to
 * count. Read off the column kinds alone, without grouping the rows.
 */
export function resultHasChart(result: StoredResult): boolean {
  if (result.error || result.table.rowCount === 0) return false;
  const table = result.table;
  const kinds = chartColumnKinds(table);
  const time = findTimeColumn(table, kinds);
  return kinds.some((kind, index) => kind === 'text' || (kind === 'numeric' && table.columns[index] !== time));
}
