// The back end's result record and the page's compact copy of it, plus the classification of
// executed statements that decides how a result is shown.
import { parseAnswer, queryResultOf, type ErrorPlace } from '@core';
import { CompactTable, type CellValue } from '@data';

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

const AGGREGATE_CALLS = [
  'COUNT(',
  'SUM(',
  'AVG(',
  'MAX(',
  'MIN(',
  'STDDEV(',
  'VARIANCE(',
  'MEAN(',
  'MEDIAN(',
  'MODE(',
  'SPREAD(',
  'INTEGRAL(',
  'DISTINCT(',
  'FIRST(',
  'LAST(',
  'PERCENTILE(',
  'SAMPLE(',
  'TOP(',
  'BOTTOM(',
];

/** The kind of an executed statement, by its text. */
export function classifyStatement(statement: string | null | undefined): StatementKind {
  if (!statement) return 'UNKNOWN';
  const text = statement.trim();
  if (['from(', 'range(', '|>', 'filter(', 'aggregateWindow('].some((marker) => text.includes(marker))) return 'FLUX';
  const upper = text.toUpperCase();
  const startsWith = (word: string): boolean => new RegExp(`^${word}\\b`).test(upper);
  if (startsWith('SELECT')) {
    if (AGGREGATE_CALLS.some((call) => upper.includes(call))) return 'SELECT_AGGREGATE';
    if (/\bGROUP\s+BY\b/.test(upper)) return 'SELECT_GROUP';
    if (/\b(INNER|LEFT|RIGHT|FULL|CROSS)\s+JOIN\b|\bJOIN\b/.test(upper)) return 'SELECT_JOIN';
    if ((upper.match(/\bSELECT\b/g) ?? []).length > 1) return 'SELECT_SUBQUERY';
    return 'SELECT';
  }
  if (startsWith('INSERT')) return /\bSELECT\b/.test(upper) ? 'INSERT_SELECT' : 'INSERT';
  if (startsWith('CREATE')) {
    if (/^CREATE\s+DATABASE\b/.test(upper)) return 'CREATE_DATABASE';
    if (/^CREATE\s+TABLE\b/.test(upper)) return 'CREATE_TABLE';
    if (/^CREATE\s+(UNIQUE\s+)?INDEX\b/.test(upper)) return 'CREATE_INDEX';
    return 'CREATE';
  }
  if (startsWith('DROP')) {
    if (/^DROP\s+DATABASE\b/.test(upper)) return 'DROP_DATABASE';
    if (/^DROP\s+TABLE\b/.test(upper)) return 'DROP_TABLE';
    if (/^DROP\s+INDEX\b/.test(upper)) return 'DROP_INDEX';
    return 'DROP';
  }
  if (startsWith('ALTER')) {
    if (/^ALTER\s+TABLE\b/.test(upper)) return 'ALTER_TABLE';
    if (/^ALTER\s+DATABASE\b/.test(upper)) return 'ALTER_DATABASE';
    return 'ALTER';
  }
  if (startsWith('BEGIN') || /^START\s+TRANSACTION\b/.test(upper)) return 'BEGIN';
  const byStart: StatementKind[] = ['COMMIT', 'ROLLBACK', 'SAVEPOINT', 'DELETE', 'UPDATE', 'TRUNCATE', 'SHOW'];
  for (const kind of byStart) if (startsWith(kind)) return kind;
  if (startsWith('DESCRIBE') || upper.startsWith('DESC ')) return 'DESCRIBE';
  const rest: StatementKind[] = ['EXPLAIN', 'ANALYZE', 'GRANT', 'REVOKE', 'USE', 'SET', 'CALL'];
  for (const kind of rest) if (startsWith(kind)) return kind;
  return 'UNKNOWN';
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
export function isDataStatement(statement: string | null | undefined): boolean {
  const kind = classifyStatement(statement);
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

/** The table a statement names: after FROM, else INSERT INTO, else UPDATE; quotes removed. */
export function tableNameOf(statement: string): string | null {
  const match =
    /\bFROM\s+("[^"]+"|`[^`]+`|[^\s;,()]+)/i.exec(statement) ??
    /\bINSERT\s+INTO\s+("[^"]+"|`[^`]+`|[^\s;,()]+)/i.exec(statement) ??
    /\bUPDATE\s+("[^"]+"|`[^`]+`|[^\s;,()]+)/i.exec(statement);
  return match?.[1] ? match[1].replace(/["`]/g, '') : null;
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

const NAME = String.raw`("[^"]+"|\x60[^\x60]+\x60|'[^']+'|[^\s;,()]+)`;

function nameAfter(statement: string, words: string): string {
  const match = new RegExp(String.raw`\b${words}\s+${NAME}`, 'i').exec(statement);
  return match?.[1] ? match[1].replace(/^["'\x60]|["'\x60]$/g, '') : '-';
}

/** What the summary of a statement that returns no rows says about it, by its kind. */
export function operationDetails(
  statement: string,
  kind: StatementKind,
  result: { executionTime: number; rowCount: number },
  rowCountLabel: string,
): OperationDetails {
  const time = { label: 'executionTime', value: `${result.executionTime}ms` };
  const upper = statement.toUpperCase();
  const category = statementCategory(kind);
  if (category === 'delete') {
    const where = /\bWHERE\s+([\s\S]*?);?\s*$/i.exec(statement)?.[1]?.trim();
    return {
      card: 'details',
      lines: [
        { label: 'targetMeasurement', value: nameAfter(statement, 'FROM') },
        { label: 'condition', value: where || '-' },
        time,
        { label: 'status', value: 'completed', translated: true },
      ],
      notice: {
        tone: 'warning',
        keys: ['deleteWarnings.noRowCount', 'deleteWarnings.verifyWithSelect', 'deleteWarnings.irreversible'],
      },
    };
  }
  if (kind === 'DROP' || kind === 'CREATE' || kind === 'ALTER') {
    const objects =
      kind === 'DROP'
        ? ['RETENTION POLICY', 'MEASUREMENT', 'SERIES', 'DATABASE']
        : kind === 'CREATE'
          ? ['RETENTION POLICY', 'CONTINUOUS QUERY', 'MEASUREMENT', 'DATABASE', 'USER']
          : ['RETENTION POLICY'];
    const object = objects.find((words) =>
      new RegExp(String.raw`\b${words.replace(' ', String.raw`\s+`)}\b`).test(upper),
    );
    const operation = object ? `${kind} ${object}` : kind;
    const name = object
      ? object === 'SERIES'
        ? nameAfter(statement, 'FROM')
        : nameAfter(statement, object.replace(' ', String.raw`\s+`))
      : '-';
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
  if (category === 'permission') {
    const permission = /\b(ALL|READ|WRITE)\b/.exec(upper)?.[1] ?? '-';
    return {
      card: 'details',
      lines: [
        { label: 'operationType', value: kind },
        { label: 'permission', value: permission },
        { label: 'user', value: nameAfter(statement, kind === 'GRANT' ? 'TO' : 'FROM') },
        time,
        { label: 'status', value: 'completed', translated: true },
      ],
    };
  }
  const lines: OperationLine[] = [time];
  if (result.rowCount > 0) lines.push({ label: rowCountLabel, value: String(result.rowCount) });
  lines.push({ label: 'statementKind', value: kind });
  return { card: 'statistics', lines };
}
