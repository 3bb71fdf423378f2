// What the data grid shows, as plain functions: the visible columns, the rows after search, sort
// and paging (as row numbers into the source, never copies of rows), the paging bar's numbers,
// and the five copy formats.
import { csvField, quoteBacktickIdentifier, quoteSqlIdentifier, quoteSqlString } from '@core';
import { cellText, type CellValue, type CompactTable } from './compactTable';
import { INSERT_KINDS } from './insertCopy';

export interface GridColumn {
  key: string;
  title: string;
  width?: number;
  sortable?: boolean;
  filterable?: boolean;
  render?: (value: CellValue, row: number) => unknown;
}

export interface SortState {
  column: string;
  direction: 'asc' | 'desc';
}

export interface Pagination {
  current: number;
  /** -1 shows all rows on one page. */
  pageSize: number;
  total: number;
  showSizeChanger?: boolean;
  pageSizeOptions?: string[];
  serverSide?: boolean;
}

/** The rows a grid reads: a compact table, addressed by column key. */
export interface RowSource {
  readonly rowCount: number;
  columnIndex(key: string): number;
  cell(row: number, column: number): CellValue;
  sortKey?(row: number, column: number): number;
  hasNumericKeys?(column: number): boolean;
  readonly columns: readonly string[];
}

export function tableSource(table: CompactTable): RowSource {
  return table;
}

/** Rows given as records (small callers); kept as they are. */
export function recordSource(records: readonly Record<string, CellValue>[], keys: readonly string[]): RowSource {
  return {
    rowCount: records.length,
    columns: keys,
    columnIndex: (key) => keys.indexOf(key),
    cell: (row, column) => {
      const key = keys[column];
      return key === undefined ? undefined : records[row]?.[key];
    },
  };
}

/** Row numbers of the source in display order. */
export interface RowView {
  readonly length: number;
  at(index: number): number;
}

function rangeView(start: number, count: number): RowView {
  return { length: Math.max(0, count), at: (index) => start + index };
}

function arrayView(rows: Uint32Array, start = 0, count = rows.length - start): RowView {
  return { length: Math.max(0, count), at: (index) => rows[start + index] ?? 0 };
}

export interface VisibleColumn {
  key: string;
  title: string;
  width: number;
  userWidth: boolean;
}

export function visibleColumns(
  columns: readonly GridColumn[],
  options: {
    selectedColumns?: readonly string[];
    columnOrder?: readonly string[];
    sort?: SortState | null;
    userWidths?: Readonly<Record<string, number>>;
  } = {},
): VisibleColumn[] {
  const byKey = new Map(columns.map((column) => [column.key, column]));
  const chosen = options.selectedColumns ?? columns.map((column) => column.key);
  const order = options.columnOrder ?? chosen;
  const result: VisibleColumn[] = [];
  for (const key of order) {
    const column = byKey.get(key);
    if (!column || !chosen.includes(key)) continue;
    let title = column.title;
    if (options.sort?.column === key) title += options.sort.direction === 'asc' ? ' ↑' : ' ↓';
    const userWidth = options.userWidths?.[key];
    result.push({
      key,
      title,
      width: userWidth ?? column.width ?? 120,
      userWidth: userWidth !== undefined,
    });
  }
  return result;
}

function compareValues(a: CellValue, b: CellValue): number {
  if (typeof a === typeof b) {
    if ((a as number | string) < (b as number | string)) return -1;
    if ((a as number | string) > (b as number | string)) return 1;
    return 0;
  }
  const textA = cellText(a);
  const textB = cellText(b);
  return textA < textB ? -1 : textA > textB ? 1 : 0;
}

/**
 * Row numbers after search, sort and paging. Without search and sort nothing is allocated, so a
 * page of a million rows costs nothing to find.
 */
export function rowsShown(
  source: RowSource,
  options: { search?: string; sort?: SortState | null; pagination?: Pagination | null } = {},
): { rows: RowView; total: number } {
  let ordered: Uint32Array | null = null;
  const search = (options.search ?? '').toLowerCase();
  if (search !== '') {
    const hits: number[] = [];
    for (let row = 0; row < source.rowCount; row += 1) {
      for (let column = 0; column < source.columns.length; column += 1) {
        const value = source.cell(row, column);
        if (value !== null && value !== undefined && cellText(value).toLowerCase().includes(search)) {
          hits.push(row);
          break;
        }
      }
    }
    ordered = Uint32Array.from(hits);
  }
  const sort = options.sort;
  const sortColumn = sort ? source.columnIndex(sort.column) : -1;
  if (sort && sortColumn >= 0) {
    if (!ordered) {
      ordered = new Uint32Array(source.rowCount);
      for (let row = 0; row < source.rowCount; row += 1) ordered[row] = row;
    }
    const direction = sort.direction === 'desc' ? -1 : 1;
    const rows = Array.from(ordered);
    if (source.hasNumericKeys?.(sortColumn) && source.sortKey) {
      const keys = new Float64Array(source.rowCount);
      for (const row of rows) keys[row] = source.sortKey(row, sortColumn);
      rows.sort((a, b) => {
        const ka = keys[a] as number;
        const kb = keys[b] as number;
        const nullA = Number.isNaN(ka);
        const nullB = Number.isNaN(kb);
        if (nullA || nullB) return nullA === nullB ? a - b : nullA ? 1 : -1;
        return ka === kb ? a - b : (ka < kb ? -1 : 1) * direction;
      });
    } else {
      rows.sort((a, b) => {
        const va = source.cell(a, sortColumn);
        const vb = source.cell(b, sortColumn);
        const nullA = va === null || va === undefined;
        const nullB = vb === null || vb === undefined;
        if (nullA || nullB) return nullA === nullB ? a - b : nullA ? 1 : -1;
        const order = compareValues(va, vb) * direction;
        return order === 0 ? a - b : order;
      });
    }
    ordered = Uint32Array.from(rows);
  }
  const total = ordered ? ordered.length : source.rowCount;
  const pagination = options.pagination;
  if (pagination && pagination.pageSize > 0 && !pagination.serverSide) {
    const start = Math.max(0, (pagination.current - 1) * pagination.pageSize);
    const count = Math.min(pagination.pageSize, total - start);
    return { rows: ordered ? arrayView(ordered, start, count) : rangeView(start, count), total };
  }
  return { rows: ordered ? arrayView(ordered) : rangeView(0, total), total };
}

export interface PagingInfo {
  total: number;
  current: number;
  pageSize: number;
  totalPages: number;
  start: number;
  end: number;
  canGoBack: boolean;
  canGoForward: boolean;
}

export function pagingInfo(pagination: Partial<Pagination> | null | undefined, shownRows: number): PagingInfo {
  const total = pagination?.total ? pagination.total : shownRows;
  const current = pagination?.current || 1;
  const pageSize = pagination?.pageSize || 500;
  const all = pageSize === -1;
  const totalPages = all ? 1 : Math.ceil(total / pageSize);
  return {
    total,
    current,
    pageSize,
    totalPages,
    start: all ? 1 : (current - 1) * pageSize + 1,
    end: all ? total : Math.min(current * pageSize, total),
    canGoBack: current > 1,
    canGoForward: current < totalPages,
  };
}

export type CopyFormat = 'text' | 'csv' | 'json' | 'markdown' | 'insert';

export const COPY_FORMAT_LABELS: Readonly<Record<CopyFormat, string>> = {
  text: '文本',
  insert: 'INSERT SQL',
  markdown: 'Markdown',
  json: 'JSON',
  csv: 'CSV',
};

function insertLiteral(value: CellValue): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'string') return quoteSqlString(value);
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return String(value).toUpperCase();
  if (value instanceof Date) return `'${value.toISOString()}'`;
  return quoteSqlString(cellText(value));
}

function insertStatements(
  keys: readonly string[],
  rows: readonly (readonly CellValue[])[],
  tableName: string,
  dataSourceType: string,
): string {
  const backquotes = dataSourceType === 'mysql' || dataSourceType === 'postgresql';
  const name = (text: string): string => (backquotes ? quoteBacktickIdentifier(text) : quoteSqlIdentifier(text));
  const columnList = keys.map(name).join(', ');
  return rows
    .map((row) => `INSERT INTO ${name(tableName)} (${columnList}) VALUES (${row.map(insertLiteral).join(', ')});`)
    .join('\n');
}

function csvCell(value: CellValue): string {
  return csvField(cellText(value));
}

function markdownCell(value: CellValue): string {
  // A pipe or line break inside a cell would end the cell or the row.
  return cellText(value).replace(/\\/g, '\\\\').replace(/\|/g, '\\|').replace(/\r?\n/g, '<br>');
}

/** The clipboard text of the gathered cells; an unknown format gives the empty text. */
export function buildCopyText(
  format: string,
  keys: readonly string[],
  rows: readonly (readonly CellValue[])[],
  options: { tableName?: string; dataSourceType?: string } = {},
): string {
  switch (format) {
    case 'text':
      return [keys.join('\t'), ...rows.map((row) => row.map(cellText).join('\t'))].join('\n');
    case 'csv':
      return [keys.map(csvCell).join(','), ...rows.map((row) => row.map(csvCell).join(','))].join('\n');
    case 'json':
      return JSON.stringify(
        rows.map((row) => Object.fromEntries(keys.map((key, index) => [key, row[index] ?? null]))),
        null,
        2,
      );
    case 'markdown': {
      const line = (cells: readonly string[]): string => `| ${cells.join(' | ')} |`;
      return [
        line(keys.map(markdownCell)),
        line(keys.map(() => '---')),
        ...rows.map((row) => line(row.map(markdownCell))),
      ].join('\n');
    }
    case 'insert':
      // InfluxDB and IoTDB need the table's schema: their copy is `insertCopy`'s.
      if (INSERT_KINDS.has(options.dataSourceType ?? '')) return '';
      return insertStatements(keys, rows, options.tableName || 'table_name', options.dataSourceType ?? 'generic');
    default:
      return '';
  }
}

export interface GridSelection {
  columns: readonly number[];
  rows: readonly number[];
  /** Range of the current cell: x, y, width, height in shown rows and visible columns. */
  range?: { x: number; y: number; width: number; height: number } | null;
  cell?: readonly [number, number] | null;
}

/** The cells a copy takes: whole columns, else whole rows, else the range, else the cell. */
export function gatherCells(
  selection: GridSelection,
  visibleColumnCount: number,
  shownRowCount: number,
): { columns: number[]; rows: number[]; cells: number } {
  const unique = (values: Iterable<number>): number[] => [...new Set(values)].sort((a, b) => a - b);
  const span = (start: number, count: number): number[] => Array.from({ length: count }, (_, index) => start + index);
  if (selection.columns.length > 0) {
    const rows = span(0, shownRowCount);
    return { columns: unique(selection.columns), rows, cells: selection.columns.length * rows.length };
  }
  if (selection.rows.length > 0) {
    const columns = span(0, visibleColumnCount);
    return { columns, rows: unique(selection.rows), cells: columns.length * selection.rows.length };
  }
  const range = selection.range;
  if (range && range.width > 0 && range.height > 0) {
    return {
      columns: span(range.x, range.width),
      rows: span(range.y, range.height),
      cells: range.width * range.height,
    };
  }
  if (selection.cell) return { columns: [selection.cell[0]], rows: [selection.cell[1]], cells: 1 };
  return { columns: [], rows: [], cells: 0 };
}

/**
 * The whole column order after the user dragged a shown column from one display position to
 * another; hidden columns keep their place after the shown ones, in their old order.
 */
export function moveColumn(order: readonly string[], shown: readonly string[], from: number, to: number): string[] {
  if (from === to || from < 0 || to < 0 || from >= shown.length || to >= shown.length) return [...order];
  const moved = [...shown];
  const [key] = moved.splice(from, 1);
  moved.splice(to, 0, key as string);
  return [...moved, ...order.filter((entry) => !shown.includes(entry))];
}

/** Decimal places of a float cell; FULL_PRECISION shows every digit the value has. */
export const FULL_PRECISION = -1;
export const DEFAULT_FLOAT_PRECISION = 4;
export const FLOAT_PRECISION_CHOICES: readonly number[] = [0, 1, 2, 3, 4, 6, 8, 10, FULL_PRECISION];

// Runs for every float cell drawn and measured: by index, without splitting or patterns.
function trimZeros(text: string): string {
  const exponent = text.indexOf('e');
  const digits = exponent < 0 ? text : text.slice(0, exponent);
  let end = digits.length;
  if (digits.includes('.')) {
    while (end > 0 && digits.charCodeAt(end - 1) === 48) end -= 1;
    if (end > 0 && digits.charCodeAt(end - 1) === 46) end -= 1;
  }
  const trimmed = end === digits.length ? digits : digits.slice(0, end);
  return exponent < 0 ? trimmed : trimmed + text.slice(exponent);
}

/**
 * A float as the grid shows it: rounded to `precision` places with trailing zeros dropped. A value
 * below one keeps that many significant digits instead, so that a small reading never shows as 0.
 * Whole numbers and FULL_PRECISION keep their own text.
 */
export function floatText(value: number, precision: number): string {
  if (precision < 0 || !Number.isFinite(value) || Number.isInteger(value) || Math.abs(value) >= 1e21) {
    return String(value);
  }
  const places = Math.min(Math.floor(precision), 20);
  const text = Math.abs(value) < 1 ? value.toPrecision(Math.max(places, 1)) : value.toFixed(places);
  const trimmed = trimZeros(text);
  return trimmed === '-0' ? '0' : trimmed;
}
