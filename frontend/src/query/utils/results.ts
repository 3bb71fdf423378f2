// The back end's result record and the page's compact copy of it, plus the classification of
// executed statements that decides how a result is shown.
import { parseAnswer, queryResultOf, type ErrorPlace } from '@core';
import { CompactTable, type CellValue } from '@data';

import type { Dialect } from './dialects';
import { significantTokens, tokenize, upperWord, type Token } from './tokenizer';

export interface QuerySeries {
  name?: string;
  columns?: string[];
  values?: CellValue[][];
  tags?: Record<string, string>;
}

/** The result of one statement as `execute_query` answers it. */
export interface QueryResult {
  results?: { series?: QuerySeries[]; error?: string }[];
  executionTime?: number;
  rowCount?: number;
  error?: string;
  data?: unknown[] | null;
  columns?: string[];
  messages?: unknown;
  statistics?: unknown;
  executionPlan?: unknown;
  aggregations?: unknown;
  sqlType?: string;
  /** Where the server placed the failure of a statement that failed (the page's own record). */
  errorPlace?: ErrorPlace;
}

/**
 * A result as the page keeps it: the record without its row lists, and the rows once, by column.
 * `hasData` remembers whether the record carried `data`, which the chart view asks about.
 */
export interface StoredResult {
  executionTime: number;
  rowCount: number;
  error?: string;
  errorPlace?: ErrorPlace;
  seriesName: string;
  table: CompactTable;
  /** The columns made of series tags (InfluxDB), in front of the series' own columns. */
  tagColumns?: string[];
  /** The columns that tell the answer's series apart (measurement and tags): one chart series each. */
  groupColumns?: string[];
  hasData: boolean;
  sqlType?: string;
  /** Set on the rows in so far of an answer still arriving; the whole result takes its place. */
  receiving?: RowsArriving;
  /** The record without rows, for the "server response" view. */
  summary: Omit<QueryResult, 'data'>;
}

const arrivingListeners = new WeakMap<RowsArriving, Set<() => void>>();

/** How many rows of an answer still arriving are in, for the few places that show the count. */
export class RowsArriving {
  rows = 0;

  set(rows: number): void {
    this.rows = rows;
    for (const listener of arrivingListeners.get(this) ?? []) listener();
  }

  subscribe(listener: () => void): () => void {
    let listeners = arrivingListeners.get(this);
    if (!listeners) arrivingListeners.set(this, (listeners = new Set()));
    listeners.add(listener);
    return () => listeners.delete(listener);
  }
}

/** The series whose rows make the table; none when the rows are only in "data". */
function tableSeries(result: QueryResult): QuerySeries[] {
  return (result.results?.[0]?.series ?? []).filter((entry) => Array.isArray(entry.columns));
}

/** The column that names each row's measurement when one answer holds several. */
export const MEASUREMENT_COLUMN = 'measurement';

/**
 * The rows of a result. Every series is kept: its tags become columns in front (a GROUP BY with
 * one group keeps its tag values too), rows of several measurements carry the measurement's name,
 * and series with different columns share the union of them.
 */
export function compactResult(result: QueryResult): StoredResult {
  const series = tableSeries(result);
  let table = CompactTable.empty();
  let seriesName = '';
  let tagColumns: string[] = [];
  let groupColumns: string[] = [];
  const first = series[0];
  if (first) {
    seriesName = first.name ?? '';
    const columns: string[] = [];
    const seen = new Set<string>();
    for (const entry of series)
      for (const column of entry.columns ?? [])
        if (!seen.has(column)) {
          seen.add(column);
          columns.push(column);
        }
    const names = new Set(series.map((entry) => entry.name ?? ''));
    const named = names.size > 1 && !seen.has(MEASUREMENT_COLUMN);
    const tagKeys = [...new Set(series.flatMap((entry) => Object.keys(entry.tags ?? {})))].filter(
      (key) => !seen.has(key) && key !== MEASUREMENT_COLUMN,
    );
    const lead = [...(named ? [MEASUREMENT_COLUMN] : []), ...tagKeys];
    tagColumns = tagKeys;
    groupColumns = lead;
    const plain = series.length === 1 && lead.length === 0;
    let rows: CellValue[][];
    if (plain) rows = first.values ?? [];
    else {
      rows = [];
      for (const part of series) {
        const own = part.columns ?? [];
        const front: CellValue[] = [
          ...(named ? [part.name ?? null] : []),
          ...tagKeys.map((key) => part.tags?.[key] ?? null),
        ];
        const same = own.length === columns.length && own.every((column, i) => column === columns[i]);
        const place = same ? null : columns.map((column) => own.indexOf(column));
        for (const values of part.values ?? []) {
          const cells = place ? place.map((at) => (at < 0 ? null : (values[at] ?? null))) : values;
          rows.push(front.length > 0 ? [...front, ...cells] : cells);
        }
      }
    }
    table = CompactTable.fromRows([...lead, ...columns], rows);
  } else if (Array.isArray(result.columns) && Array.isArray(result.data) && result.data.every(Array.isArray)) {
    table = CompactTable.fromRows(result.columns, result.data as CellValue[][]);
  }
  const summary: QueryResult = { ...result };
  delete summary.data;
  if (summary.results) {
    summary.results = summary.results.map((entry) => ({
      ...entry,
      series: entry.series?.map(({ values: _rows, ...part }) => part),
    }));
  }
  const stored: StoredResult = {
    executionTime: result.executionTime ?? 0,
    // Every series' rows are in the table; the back end may count only the first series.
    rowCount: first ? table.rowCount : (result.rowCount ?? table.rowCount),
    seriesName,
    table,
    hasData: Array.isArray(result.data) && result.data.length > 0,
    summary,
  };
  if (tagColumns.length > 0) stored.tagColumns = tagColumns;
  if (groupColumns.length > 0) stored.groupColumns = groupColumns;
  if (result.error) stored.error = result.error;
  if (result.errorPlace) stored.errorPlace = result.errorPlace;
  if (result.sqlType) stored.sqlType = result.sqlType;
  return stored;
}

/**
 * An `execute_query` answer read for the result panel: its rows once, by column, and the record
 * without its flat "data" when the series hold those rows (it keeps "data" only when no series does).
 */
export function readQueryAnswer(text: string): { result: QueryResult; stored: StoredResult } {
  const result = queryResultOf<QueryResult>(parseAnswer(text));
  const stored = compactResult(result);
  if (tableSeries(result).length > 0 || !stored.hasData) delete result.data;
  return { result, stored };
}

/** A stored result that crossed a structured clone, with its table usable again. */
export function reviveStoredResult(value: unknown): StoredResult | null {
  if (!value || typeof value !== 'object') return null;
  // Rows that were still arriving are no longer: only the page that asked for them gets the rest.
  const { receiving: _arriving, ...result } = value as StoredResult;
  return { ...result, table: CompactTable.revive(result.table) };
}

export type StatementKind =
  | 'FLUX'
  | 'SELECT'
  | 'SELECT_AGGREGATE'
  | 'SELECT_GROUP'
  | 'SELECT_JOIN'
  | 'SELECT_SUBQUERY'
  | 'INSERT'
  | 'INSERT_SELECT'
  | 'CREATE_DATABASE'
  | 'CREATE_TABLE'
  | 'CREATE_INDEX'
  | 'CREATE'
  | 'DROP_DATABASE'
  | 'DROP_TABLE'
  | 'DROP_INDEX'
  | 'DROP'
  | 'ALTER_TABLE'
  | 'ALTER_DATABASE'
  | 'ALTER'
  | 'BEGIN'
  | 'COMMIT'
  | 'ROLLBACK'
  | 'SAVEPOINT'
  | 'DELETE'
  | 'UPDATE'
  | 'TRUNCATE'
  | 'SHOW'
  | 'DESCRIBE'
  | 'EXPLAIN'
  | 'ANALYZE'
  | 'GRANT'
  | 'REVOKE'
  | 'USE'
  | 'SET'
  | 'CALL'
  | 'UNKNOWN';

const AGGREGATE_CALLS = new Set([
  'COUNT',
  'SUM',
  'AVG',
  'MAX',
  'MIN',
  'STDDEV',
  'VARIANCE',
  'MEAN',
  'MEDIAN',
  'MODE',
  'SPREAD',
  'INTEGRAL',
  'DISTINCT',
  'FIRST',
  'LAST',
  'PERCENTILE',
  'SAMPLE',
  'TOP',
  'BOTTOM',
]);

// The calls that open a Flux query, written right before their parenthesis.
const FLUX_CALLS = new Set(['from', 'range', 'filter', 'aggregateWindow']);

/** The statement's tokens that carry meaning, read in its language. */
function wordsOf(statement: string, dialect: Dialect): Token[] {
  return significantTokens(tokenize(statement, dialect));
}

/**
 * Whether a statement is Flux: a pipe-forward or one of its opening calls outside quotes and
 * comments (a 1.x connection may run Flux in a tab whatever its default language is).
 */
function looksLikeFlux(tokens: readonly Token[]): boolean {
  return tokens.some((token, index) => {
    const next = tokens[index + 1];
    const touching = next !== undefined && next.from === token.to;
    if (token.type === 'operator') return token.text === '|>' || (token.text === '|' && touching && next.text === '>');
    return token.type === 'word' && FLUX_CALLS.has(token.text) && touching && next.text === '(';
  });
}

/** Index of the first word `word` (upper case) that `next` (upper case) follows, or -1. */
function wordPair(words: readonly string[], word: string, next: string): number {
  return words.findIndex((entry, index) => entry === word && words[index + 1] === next);
}

/** The kind of an executed statement, by its tokens in the statement's language. */
export function classifyStatement(statement: string | null | undefined, dialect: Dialect = 'influxql'): StatementKind {
  if (!statement) return 'UNKNOWN';
  const tokens = wordsOf(statement, dialect);
  if (looksLikeFlux(tokens)) return 'FLUX';
  const words = tokens.map(upperWord);
  const [first = '', second = '', third = ''] = words;
  if (first === 'SELECT') {
    const calls = words.some((word, index) => AGGREGATE_CALLS.has(word) && tokens[index + 1]?.text === '(');
    if (calls) return 'SELECT_AGGREGATE';
    if (wordPair(words, 'GROUP', 'BY') >= 0) return 'SELECT_GROUP';
    if (words.includes('JOIN')) return 'SELECT_JOIN';
    if (words.filter((word) => word === 'SELECT').length > 1) return 'SELECT_SUBQUERY';
    return 'SELECT';
  }
  if (first === 'INSERT') return words.includes('SELECT') ? 'INSERT_SELECT' : 'INSERT';
  if (first === 'CREATE') {
    if (second === 'DATABASE') return 'CREATE_DATABASE';
    if (second === 'TABLE') return 'CREATE_TABLE';
    if (second === 'INDEX' || (second === 'UNIQUE' && third === 'INDEX')) return 'CREATE_INDEX';
    return 'CREATE';
  }
  if (first === 'DROP') {
    if (second === 'DATABASE') return 'DROP_DATABASE';
    if (second === 'TABLE') return 'DROP_TABLE';
    if (second === 'INDEX') return 'DROP_INDEX';
    return 'DROP';
  }
  if (first === 'ALTER') {
    if (second === 'TABLE') return 'ALTER_TABLE';
    if (second === 'DATABASE') return 'ALTER_DATABASE';
    return 'ALTER';
  }
  if (first === 'BEGIN' || (first === 'START' && second === 'TRANSACTION')) return 'BEGIN';
  if (first === 'DESC') return 'DESCRIBE';
  const byStart: StatementKind[] = [
    'COMMIT',
    'ROLLBACK',
    'SAVEPOINT',
    'DELETE',
    'UPDATE',
    'TRUNCATE',
    'SHOW',
    'DESCRIBE',
    'EXPLAIN',
    'ANALYZE',
    'GRANT',
    'REVOKE',
    'USE',
    'SET',
    'CALL',
  ];
  return byStart.find((kind) => kind === first) ?? 'UNKNOWN';
}

export type StatementCategory =
  'query' | 'write' | 'update' | 'delete' | 'ddl' | 'permission' | 'transaction' | 'other' | 'unknown';

export function statementCategory(kind: StatementKind | string): StatementCategory {
  if (
    kind.startsWith('SELECT') ||
    ['SHOW', 'DESCRIBE', 'DESC', 'EXPLAIN', 'ANALYZE', 'FLUX', 'INFLUXQL', 'IOTDB'].includes(kind)
  ) {
    return 'query';
  }
  if (kind === 'INSERT' || kind === 'INSERT_SELECT') return 'write';
  if (kind === 'UPDATE') return 'update';
  if (kind === 'DELETE' || kind === 'TRUNCATE') return 'delete';
  if (kind.startsWith('CREATE') || kind.startsWith('DROP') || kind.startsWith('ALTER')) return 'ddl';
  if (kind === 'GRANT' || kind === 'REVOKE') return 'permission';
  if (['BEGIN', 'START', 'COMMIT', 'ROLLBACK', 'SAVEPOINT'].includes(kind)) return 'transaction';
  if (['USE', 'SET', 'CALL'].includes(kind)) return 'other';
  return 'unknown';
}

/**
 * Whether a statement's rows are data (any SELECT, aggregates and GROUP BY included, and Flux)
 * rather than a listing of the schema: its result gets field statistics, insights and a chart.
 */
export function isDataStatement(statement: string | null | undefined, dialect: Dialect = 'influxql'): boolean {
  const kind = classifyStatement(statement, dialect);
  return kind.startsWith('SELECT') || kind === 'FLUX';
}

/** Page-size choices offered for a result of `rows` rows. */
export function pageSizeOptions(rows: number): string[] {
  if (rows <= 500) return ['all'];
  const options = ['500'];
  if (rows > 1000) options.push('1000');
  if (rows > 2000) options.push('2000');
  if (rows > 5000) options.push('5000');
  options.push('all');
  return options;
}

/**
 * The name that starts at `tokens[index]`: a quoted name without its quotes, or the run of tokens
 * written together up to a space, ";", "," or a parenthesis (a dotted name or a path).
 */
function nameAt(tokens: readonly Token[], index: number): string | null {
  const start = tokens[index];
  if (!start || start.type === 'punct' || start.type === 'operator') return null;
  if ((start.type === 'identifier' || start.type === 'string') && !start.unterminated) return start.text.slice(1, -1);
  let name = start.text;
  for (let at = index + 1; at < tokens.length; at += 1) {
    const token = tokens[at] as Token;
    const previous = tokens[at - 1] as Token;
    if (token.from !== previous.to || [';', ',', '(', ')'].includes(token.text)) break;
    name += token.text;
  }
  return name;
}

/** The name after the first word `word` (upper case) that a name follows. */
function nameAfterWord(tokens: readonly Token[], word: string): string | null {
  for (let index = 0; index < tokens.length; index += 1) {
    if (upperWord(tokens[index]) !== word) continue;
    const name = nameAt(tokens, index + 1);
    if (name !== null) return name;
  }
  return null;
}

/** The table a statement names: after FROM, else INSERT INTO, else UPDATE; quotes removed. */
export function tableNameOf(statement: string, dialect: Dialect = 'influxql'): string | null {
  const tokens = wordsOf(statement, dialect);
  const words = tokens.map(upperWord);
  const into = wordPair(words, 'INSERT', 'INTO');
  const update = words.indexOf('UPDATE');
  const name =
    nameAfterWord(tokens, 'FROM') ??
    (into >= 0 ? nameAt(tokens, into + 2) : null) ??
    (update >= 0 ? nameAt(tokens, update + 1) : null);
  return name === null ? null : name.replace(/["`]/g, '');
}

export interface FieldStatistics {
  fieldName: string;
  dataType: 'number' | 'boolean' | 'datetime' | 'string';
  nullCount: number;
  uniqueCount: number;
  min?: number;
  max?: number;
  mean?: number;
  median?: number;
}

/** Statistics per column; computed only when the statistics view is opened. */
export function fieldStatistics(table: CompactTable): FieldStatistics[] {
  return table.columns.map((fieldName, column) => {
    let firstValue: CellValue = undefined;
    let nonNull = 0;
    const distinct = new Set<unknown>();
    const numbers: number[] = [];
    for (let row = 0; row < table.rowCount; row += 1) {
      const value = table.cell(row, column);
      if (value === null || value === undefined) continue;
      if (firstValue === undefined) firstValue = value;
      nonNull += 1;
      distinct.add(typeof value === 'object' ? JSON.stringify(value) : value);
      if (typeof value === 'number') numbers.push(value);
    }
    let dataType: FieldStatistics['dataType'] = 'string';
    if (typeof firstValue === 'number') dataType = 'number';
    else if (typeof firstValue === 'boolean') dataType = 'boolean';
    else if (firstValue instanceof Date || (typeof firstValue === 'string' && /^\d{4}-\d{2}-\d{2}/.test(firstValue))) {
      dataType = 'datetime';
    }
    const stats: FieldStatistics = {
      fieldName,
      dataType,
      nullCount: table.rowCount - nonNull,
      uniqueCount: distinct.size,
    };
    if (dataType === 'number' && numbers.length > 0) {
      const sorted = Float64Array.from(numbers).sort();
      const middle = sorted.length >> 1;
      stats.min = sorted[0];
      stats.max = sorted[sorted.length - 1];
      stats.mean = numbers.reduce((sum, value) => sum + value, 0) / numbers.length;
      stats.median =
        sorted.length % 2 === 0 ? ((sorted[middle - 1] ?? 0) + (sorted[middle] ?? 0)) / 2 : (sorted[middle] ?? 0);
    }
    return stats;
  });
}

/** One line of an operation's summary: a label key under "resultPanel.executionStatus." and its value. */
export interface OperationLine {
  label: string;
  value: string;
  /** The value is a key under "resultPanel.executionStatus." rather than text to show as it is. */
  translated?: boolean;
}

export interface OperationDetails {
  /** "details" lists what the statement did; "statistics" the generic execution figures. */
  card: 'details' | 'statistics';
  lines: OperationLine[];
  /** Keys under "resultPanel.executionStatus." of a closing notice, with its tone. */
  notice?: { tone: 'warning' | 'danger' | 'info'; keys: string[] };
}

/** The objects each statement kind may name right after its first word, longest first. */
const OBJECTS: Partial<Record<StatementKind, string[][]>> = {
  DROP: [['RETENTION', 'POLICY'], ['MEASUREMENT'], ['SERIES'], ['DATABASE']],
  CREATE: [['RETENTION', 'POLICY'], ['CONTINUOUS', 'QUERY'], ['MEASUREMENT'], ['DATABASE'], ['USER']],
  ALTER: [['RETENTION', 'POLICY']],
};

/** A statement's significant tokens, and each one's upper-case word. */
interface StatementWords {
  tokens: readonly Token[];
  words: string[];
}

/** A DELETE: the measurement and the condition its rows were removed by. */
function deleteDetails(statement: string, { tokens, words }: StatementWords, time: OperationLine): OperationDetails {
  const where = words.indexOf('WHERE');
  // Up to the last token that is not the closing ";".
  const end = tokens.at(-1)?.text === ';' ? tokens.at(-2) : tokens.at(-1);
  const from = where >= 0 ? tokens[where + 1] : undefined;
  const condition = from && end && end.to > from.from ? statement.slice(from.from, end.to).trim() : '';
  return {
    card: 'details',
    lines: [
      { label: 'targetMeasurement', value: nameAfterWord(tokens, 'FROM') ?? '-' },
      { label: 'condition', value: condition || '-' },
      time,
      { label: 'status', value: 'completed', translated: true },
    ],
    notice: {
      tone: 'warning',
      keys: ['deleteWarnings.noRowCount', 'deleteWarnings.verifyWithSelect', 'deleteWarnings.irreversible'],
    },
  };
}

/** A DROP, CREATE or ALTER: the object it names, and a closing notice by the kind. */
function schemaDetails(
  kind: 'DROP' | 'CREATE' | 'ALTER',
  { tokens, words }: StatementWords,
  time: OperationLine,
): OperationDetails {
  const object = OBJECTS[kind]?.find((parts) => parts.every((part, at) => words[at + 1] === part));
  const operation = object ? `${kind} ${object.join(' ')}` : kind;
  const name = !object
    ? '-'
    : ((object[0] === 'SERIES' ? nameAfterWord(tokens, 'FROM') : nameAt(tokens, object.length + 1)) ?? '-');
  const lines: OperationLine[] = [
    { label: 'operationType', value: operation },
    { label: 'objectName', value: name },
    time,
  ];
  if (kind === 'DROP') {
    lines.push({ label: 'status', value: 'completed', translated: true });
    return {
      card: 'details',
      lines,
      notice: {
        tone: 'danger',
        keys: ['dropWarnings.permanent', 'dropWarnings.dataRemoved', 'dropWarnings.backupFirst'],
      },
    };
  }
  if (kind === 'CREATE') {
    lines.push({ label: 'createStatus', value: 'created', translated: true });
    return {
      card: 'details',
      lines,
      notice: { tone: 'info', keys: ['createTips.objectCreated', 'createTips.useShow', 'createTips.mayFail'] },
    };
  }
  lines.push({ label: 'modifyStatus', value: 'modified', translated: true });
  return { card: 'details', lines };
}

/** A GRANT or REVOKE: the permission and the user it was given to or taken from. */
function permissionDetails(
  kind: StatementKind,
  { tokens, words }: StatementWords,
  time: OperationLine,
): OperationDetails {
  const permission = words.find((word) => word === 'ALL' || word === 'READ' || word === 'WRITE') ?? '-';
  return {
    card: 'details',
    lines: [
      { label: 'operationType', value: kind },
      { label: 'permission', value: permission },
      { label: 'user', value: nameAfterWord(tokens, kind === 'GRANT' ? 'TO' : 'FROM') ?? '-' },
      time,
      { label: 'status', value: 'completed', translated: true },
    ],
  };
}

/** What the summary of a statement that returns no rows says about it, by its kind. */
export function operationDetails(
  statement: string,
  kind: StatementKind,
  result: { executionTime: number; rowCount: number },
  rowCountLabel: string,
  dialect: Dialect = 'influxql',
): OperationDetails {
  const time = { label: 'executionTime', value: `${result.executionTime}ms` };
  const tokens = wordsOf(statement, dialect);
  const read = { tokens, words: tokens.map(upperWord) };
  const category = statementCategory(kind);
  if (category === 'delete') return deleteDetails(statement, read, time);
  if (kind === 'DROP' || kind === 'CREATE' || kind === 'ALTER') return schemaDetails(kind, read, time);
  if (category === 'permission') return permissionDetails(kind, read, time);
  const lines: OperationLine[] = [time];
  if (result.rowCount > 0) lines.push({ label: rowCountLabel, value: String(result.rowCount) });
  lines.push({ label: 'statementKind', value: kind });
  return { card: 'statistics', lines };
}
