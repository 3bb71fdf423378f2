// The statements and row shaping of the table data browser, as plain functions: the schema,
// count, page and filter statements per database kind, the rewriting of IoTDB answers into
// short column names, filter type guessing, column widths and the copy texts of rows.
import {
  cellDate,
  csvField,
  escapeRegexLiteral,
  quoteInfluxName,
  quoteInfluxString,
  quoteIotdbNode,
  quoteIotdbString,
  secondsFormat,
} from '@core';

import { cellText, type CellValue } from './compactTable';

export type FilterType = 'string' | 'number' | 'time';

export interface FilterCondition {
  column: string;
  operator: string;
  value: string;
  value2: string;
  dataType: FilterType;
}

export type BrowserRow = Record<string, CellValue> & { _id: number | string; '#': number };

export interface TableRef {
  table: string;
  database: string;
  iotdb: boolean;
}

export const ROW_NUMBER = '#';

export const FILTER_OPERATORS: Readonly<Record<FilterType, readonly string[]>> = {
  string: ['equals', 'not_equals', 'contains', 'not_contains', 'starts_with', 'ends_with'],
  number: ['equals', 'not_equals', 'gt', 'gte', 'lt', 'lte', 'between'],
  time: ['time_range', 'equals', 'gt', 'lt'],
};

/** The label key of an operator under `filterOperators` of the data-browser texts. */
export function operatorLabelKey(type: FilterType, operator: string): string {
  if (type === 'time') {
    if (operator === 'time_range') return 'timeRange';
    if (operator === 'gt') return 'after';
    if (operator === 'lt') return 'before';
  }
  return operator;
}

export function isIotdbTable(dbType: string | undefined, table: string, database = ''): boolean {
  return (dbType ?? '').toLowerCase() === 'iotdb' || table.startsWith('root.') || database.startsWith('root.');
}

/** The copy-format kind the grid is told for a connection. */
export function dataSourceTypeOf(connection: { dbType?: string; version?: string } | undefined): string {
  if (!connection) return 'generic';
  const kind = (connection.dbType ?? '').toLowerCase();
  if (kind === 'iotdb') return 'iotdb';
  if (kind === 'influxdb' || kind === '') {
    const version = connection.version ?? '';
    if (version === '1.x' || version.includes('1.')) return 'influxdb1';
    if (version === '2.x' || version.includes('2.')) return 'influxdb2';
    if (version === '3.x' || version.includes('3.')) return 'influxdb3';
    return 'influxdb1';
  }
  return 'generic';
}

/** The path of an IoTDB table: the table when it is a full path, else below the database. */
export function iotdbPath(ref: Pick<TableRef, 'table' | 'database'>): string {
  return ref.table.startsWith('root.') || !ref.database ? ref.table : `${ref.database}.${ref.table}`;
}

/** The language the browser's statements are written in: InfluxQL, or IoTDB's SQL. */
export function statementLanguage(ref: TableRef): 'influxql' | 'iotdb-sql' {
  return ref.iotdb ? 'iotdb-sql' : 'influxql';
}

function fromClause(ref: TableRef): string {
  return ref.iotdb ? iotdbPath(ref) : quoteInfluxName(ref.table);
}

export function schemaStatements(ref: TableRef): string[] {
  if (ref.iotdb) return [`SHOW TIMESERIES ${iotdbPath(ref)}.**`];
  const table = quoteInfluxName(ref.table);
  return [`SHOW FIELD KEYS FROM ${table}`, `SHOW TAG KEYS FROM ${table}`];
}

export interface AnswerRows {
  columns: string[];
  rows: CellValue[][];
}

/** The rows of an answer: its first series, else its `data` and `columns`. */
export function answerRows(answer: unknown): AnswerRows | null {
  const record = (answer ?? {}) as {
    results?: { series?: { columns?: unknown[]; values?: unknown[][] }[] }[];
    data?: unknown;
    columns?: unknown[];
  };
  const series = record.results?.[0]?.series?.[0];
  if (series && Array.isArray(series.columns)) {
    return { columns: series.columns.map((name) => String(name ?? '')), rows: (series.values ?? []) as CellValue[][] };
  }
  if (Array.isArray(record.data)) {
    const columns = Array.isArray(record.columns) ? record.columns.map((name) => String(name ?? '')) : [];
    const rows = record.data.map((row) =>
      Array.isArray(row)
        ? (row as CellValue[])
        : columns.map((column) => ((row ?? {}) as Record<string, CellValue>)[column] ?? null),
    );
    return { columns, rows };
  }
  return null;
}

/** Column names of the schema answers (tags first, no repeats), without "#" and the time. */
export function schemaColumns(ref: TableRef, answers: readonly (AnswerRows | null)[]): string[] {
  const names: string[] = [];
  const add = (name: string): void => {
    if (name !== '' && !names.includes(name)) names.push(name);
  };
  if (ref.iotdb) {
    for (const row of answers[0]?.rows ?? []) {
      // The timeseries path is the first value that is one; some answers put the time first.
      const path = String(row.find((value) => typeof value === 'string' && value.startsWith('root.')) ?? row[0] ?? '');
      add(path.slice(path.lastIndexOf('.') + 1));
    }
    return names;
  }
  // By column name: a server may add columns to its answers.
  const texts = (answer: AnswerRows | null | undefined, column: string): string[] => {
    const at = answer?.columns.indexOf(column) ?? -1;
    return at < 0 ? [] : (answer?.rows ?? []).map((row) => row[at]).filter((cell) => typeof cell === 'string');
  };
  const [fields, tags] = answers;
  for (const name of texts(tags, 'tagKey')) add(name);
  for (const name of texts(fields, 'fieldKey')) add(name);
  return names;
}

/** Every column the browser knows: "#", the time column, then the schema's names. */
export function browserColumns(ref: TableRef, names: readonly string[]): string[] {
  const time = ref.iotdb ? 'Time' : 'time';
  return [ROW_NUMBER, time, ...names.filter((name) => name !== time && name !== ROW_NUMBER)];
}

/** The row count statement; applied filters count only the rows they keep. */
export function countStatement(ref: TableRef, filters: readonly FilterCondition[] = []): string {
  return `SELECT COUNT(*)\n      FROM ${fromClause(ref)}${whereClause(ref, filters)}`;
}

/** The row count of a count answer: the second value of the first row (1.x: [time, count]). */
export function countOf(ref: TableRef, answer: AnswerRows | null): number | null {
  const row = answer?.rows[0];
  if (!row) return null;
  if (ref.iotdb) {
    // IoTDB answers one count per timeseries; the table has as many rows as its longest one.
    const counts = row.map(Number).filter((value) => Number.isFinite(value));
    return counts.length > 0 ? Math.max(...counts) : null;
  }
  const value = row.length > 1 ? row[1] : row[0];
  if (value === null || value === undefined || value === '') return null;
  const count = Number(value);
  return Number.isFinite(count) ? count : null;
}

export interface StatementOptions {
  page: number;
  pageSize: number;
  filters: readonly FilterCondition[];
  sort: { column: string; direction: 'asc' | 'desc' } | null;
  offset?: number;
}

function orderClause(ref: TableRef, sort: StatementOptions['sort']): string {
  const timeColumn = ref.iotdb ? 'Time' : 'time';
  const sortsTime = sort && (sort.column === timeColumn || sort.column.toLowerCase() === 'time');
  const direction = sortsTime ? sort.direction.toUpperCase() : 'DESC';
  return ` ORDER BY time ${direction}`;
}

function limitClause(pageSize: number, offset: number): string {
  return pageSize > 0 ? ` LIMIT ${pageSize} OFFSET ${offset}` : '';
}

/** A condition of the filter statement, or null when it has no value to test. */
export function filterCondition(ref: TableRef, filter: FilterCondition): string | null {
  const column = ref.iotdb ? quoteIotdbNode(filter.column) : quoteInfluxName(filter.column);
  const number = filter.dataType === 'number';
  const literal = (value: string): string | null => {
    if (number) {
      const parsed = Number(value);
      return value.trim() !== '' && Number.isFinite(parsed) ? String(parsed) : null;
    }
    return ref.iotdb ? quoteIotdbString(value) : quoteInfluxString(value);
  };
  const { value, value2 } = filter;
  if (filter.operator === 'time_range') {
    const parts: string[] = [];
    if (value) parts.push(`${column} >= ${literal(value)}`);
    if (value2) parts.push(`${column} <= ${literal(value2)}`);
    return parts.length > 0 ? parts.join(' AND ') : null;
  }
  if (value === '') return null;
  const single = literal(value);
  if (single === null) return null;
  // IoTDB reads no InfluxQL regular expressions; it has LIKE.
  const like = (before: string, after: string, negate = false): string =>
    `${column} ${negate ? 'NOT LIKE' : 'LIKE'} ${quoteIotdbString(before + value.replace(/[%_\\]/g, (c) => `\\${c}`) + after)}`;
  const escaped = escapeRegexLiteral(value);
  switch (filter.operator) {
    case 'equals':
      return `${column} = ${single}`;
    case 'not_equals':
      return `${column} != ${single}`;
    case 'contains':
      return ref.iotdb ? like('%', '%') : `${column} =~ /.*${escaped}.*/`;
    case 'not_contains':
      return ref.iotdb ? like('%', '%', true) : `${column} !~ /.*${escaped}.*/`;
    case 'starts_with':
      return ref.iotdb ? like('', '%') : `${column} =~ /^${escaped}.*/`;
    case 'ends_with':
      return ref.iotdb ? like('%', '') : `${column} =~ /.*${escaped}$/`;
    case 'gt':
      return `${column} > ${single}`;
    case 'gte':
      return `${column} >= ${single}`;
    case 'lt':
      return `${column} < ${single}`;
    case 'lte':
      return `${column} <= ${single}`;
    case 'between': {
      const upper = value2 === '' ? null : literal(value2);
      return upper === null ? null : `${column} >= ${single} AND ${column} <= ${upper}`;
    }
    default:
      return null;
  }
}

/** The conditions of the filter list that are incomplete (their columns). */
export function incompleteFilters(filters: readonly FilterCondition[]): string[] {
  return filters
    .filter((filter) => {
      if (filter.operator === 'time_range') return !filter.value && !filter.value2;
      if (filter.operator === 'between') return !filter.value || !filter.value2;
      return filter.value === '';
    })
    .map((filter) => filter.column);
}

function whereClause(ref: TableRef, filters: readonly FilterCondition[]): string {
  const conditions = filters
    .map((filter) => filterCondition(ref, filter))
    .filter((entry): entry is string => entry !== null);
  return conditions.length > 0 ? ` WHERE ${conditions.join(' AND ')}` : '';
}

/**
 * The statement of one page. Applied filters stay in force on every page, with the same
 * conditions as the filter statement, so page 2 of a filtered view holds filtered rows.
 */
export function pageStatement(ref: TableRef, columns: readonly string[], options: StatementOptions): string {
  const offset = options.offset ?? Math.max(0, (options.page - 1) * options.pageSize);
  const where = whereClause(ref, options.filters);
  const limit = limitClause(options.pageSize, offset);
  if (ref.iotdb) return `SELECT * FROM ${fromClause(ref)}${where}${limit}`;
  const named = columns.filter((column) => column !== ROW_NUMBER && column !== 'time');
  const select = named.length > 0 ? `SELECT time, ${named.map(quoteInfluxName).join(', ')}` : 'SELECT *';
  return `${select}\n      FROM ${fromClause(ref)}${where}${orderClause(ref, options.sort)}${limit}`;
}

/** The statement of the apply button: the first page of the filtered rows. */
export function filterStatement(ref: TableRef, options: StatementOptions): string {
  const where = whereClause(ref, options.filters);
  const order = ref.iotdb ? '' : orderClause(ref, options.sort);
  return `SELECT *\n      FROM ${fromClause(ref)}${where}${order}${limitClause(options.pageSize, 0)}`;
}

const lastPart = (name: string): string => name.slice(name.lastIndexOf('.') + 1);

/**
 * Rows of a page answer as records keyed by short column names; `first` is the row number of the
 * first row (1-based) and `idPrefix` marks rows read ahead.
 */
export function mapRows(
  ref: TableRef,
  answer: AnswerRows | null,
  first = 1,
  idPrefix = '',
): { columns: string[]; rows: BrowserRow[] } {
  if (!answer) return { columns: [], rows: [] };
  const original = answer.columns.filter((name) => name !== '');
  let names = [...original];
  let timeFirst = false;
  if (ref.iotdb && names.length > 0) {
    if (names[0]!.toLowerCase() === 'time') {
      names = names.map((name, index) => (index === 0 ? 'Time' : name.includes('.') ? lastPart(name) : name));
    } else if (names[0]!.startsWith('root.') && names.length > 1 && !names[1]!.startsWith('root.')) {
      names = names.slice(1);
    } else if (names.every((name) => name.includes('.'))) {
      names = names.map(lastPart);
      if ((answer.rows[0]?.length ?? 0) > names.length) {
        names = ['Time', ...names];
        timeFirst = true;
      }
    }
  }
  const dropped = original.length - names.length + (timeFirst ? 1 : 0);
  const rows = answer.rows.map((values, index): BrowserRow => {
    const row = { _id: idPrefix ? `${idPrefix}${first - 1 + index}` : first - 1 + index, '#': first + index };
    if (!Array.isArray(values)) return row as BrowserRow;
    const record: Record<string, CellValue> = row;
    if (timeFirst) {
      names.forEach((name, position) => (record[name] = values[position] ?? null));
    } else {
      names.forEach((name, position) => (record[name] = values[position + dropped] ?? null));
    }
    return record as BrowserRow;
  });
  return { columns: names, rows };
}

/** The data type a new condition on `column` gets, from up to the first 10 loaded rows. */
export function guessFilterType(column: string, rows: readonly BrowserRow[]): FilterType {
  if (column.toLowerCase() === 'time') return 'time';
  const values = rows
    .slice(0, 10)
    .map((row) => row[column])
    .filter((value) => value !== null && value !== undefined && value !== '');
  if (values.length === 0) return 'string';
  const numbers = values.filter((value) => typeof value !== 'boolean' && Number.isFinite(Number(value))).length;
  if (numbers / values.length > 0.8) return 'number';
  // Only date-shaped texts count: the engines' loose date parsing reads "web-1" as a date.
  const dates = values.filter(
    (value) => typeof value === 'string' && /^\d{4}-\d{2}-\d{2}/.test(value) && !Number.isNaN(Date.parse(value)),
  ).length;
  if (dates / values.length > 0.8) return 'time';
  return 'string';
}

const timeCellFormat = secondsFormat('zh-CN');

/** A time cell: numbers are milliseconds; texts are dates or millisecond integers; else "-". */
export function formatTimeValue(value: CellValue): string {
  if (value === null || value === undefined || value === '') return '-';
  const date = cellDate(typeof value === 'number' ? value : String(value));
  return date ? timeCellFormat.format(date) : '-';
}

/** Pixel widths of the columns from their names and the first 10 rows. */
export function columnWidths(columns: readonly string[], rows: readonly BrowserRow[]): Record<string, number> {
  const widths: Record<string, number> = {};
  for (const column of columns) {
    if (column === ROW_NUMBER) widths[column] = 80;
    else if (column === 'time' || column === 'Time') widths[column] = 200;
    else {
      let longest = 0;
      for (const row of rows.slice(0, 10)) {
        const value = row[column];
        const text = value === null || value === undefined ? '' : String(value);
        longest = Math.max(longest, text.length);
      }
      widths[column] = Math.min(500, Math.max(120, column.length * 8 + 40, longest * 8 + 40));
    }
  }
  return widths;
}

/** The clipboard text of selected rows: tab-separated text, CSV with a header, or JSON. */
export function rowsCopyText(
  format: 'text' | 'json' | 'csv',
  columns: readonly string[],
  rows: readonly BrowserRow[],
): string {
  const keys = columns.filter((column) => column !== ROW_NUMBER);
  if (format === 'json') {
    return JSON.stringify(
      rows.map((row) => Object.fromEntries(keys.map((key) => [key, row[key] ?? null]))),
      null,
      2,
    );
  }
  if (format === 'csv') {
    const csv = (value: CellValue): string => csvField(cellText(value));
    return [keys.join(','), ...rows.map((row) => keys.map((key) => csv(row[key])).join(','))].join('\n');
  }
  return rows.map((row) => keys.map((key) => cellText(row[key])).join('\t')).join('\n');
}

/** Rows ordered by a column that is neither the time nor "#": numbers by value, else as text. */
export function sortRows(rows: readonly BrowserRow[], column: string, direction: 'asc' | 'desc'): BrowserRow[] {
  const sign = direction === 'asc' ? 1 : -1;
  return [...rows].sort((a, b) => {
    const left = parseFloat(String(a[column] ?? ''));
    const right = parseFloat(String(b[column] ?? ''));
    if (Number.isFinite(left) && Number.isFinite(right)) return (left - right) * sign;
    const textA = cellText(a[column]).toLowerCase();
    const textB = cellText(b[column]).toLowerCase();
    return (textA < textB ? -1 : textA > textB ? 1 : 0) * sign;
  });
}
