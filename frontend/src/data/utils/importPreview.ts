// What the import preview offers for a CSV: each column's kind as the back end would take it by its
// cells, a column that holds times under another name, and the mappings sent once the user changed
// a kind.
import type { ImportPrecision } from '../api/importApi';

export type ColumnKind = 'time' | 'tag' | 'number' | 'boolean' | 'text' | 'skip';

export const COLUMN_KINDS: readonly ColumnKind[] = ['time', 'tag', 'number', 'boolean', 'text', 'skip'];

/** The column names the back end takes as the time. */
const TIME_NAMES = new Set(['time', 'timestamp', '_time', 'ts', 'date', 'datetime']);

export const isTimeName = (name: string) => TIME_NAMES.has(name.trim().toLowerCase());

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const BOOLEAN = /^(t|true|f|false)$/i;
const DATE = /^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$/;
const WHOLE = /^\d+$/;

/**
 * The kind the back end gives a column by its cells: a time by its name; a number when any cell
 * is one (another cell is then refused, not turned into text); true/false alone a boolean; else a tag.
 */
export function autoKind(name: string, cells: readonly string[]): ColumnKind {
  if (isTimeName(name)) return 'time';
  const filled = cells.filter((cell) => cell !== '');
  if (filled.some((cell) => NUMBER.test(cell))) return 'number';
  if (filled.length > 0 && filled.every((cell) => BOOLEAN.test(cell))) return 'boolean';
  return 'tag';
}

/** The unit of whole-number times by their digits: 10 seconds, 13 milliseconds, 16 microseconds, 19 nanoseconds. */
export function epochUnit(cell: string): ImportPrecision | null {
  if (!WHOLE.test(cell)) return null;
  const digits = cell.replace(/^0+/, '').length;
  if (digits >= 9 && digits <= 11) return 's';
  if (digits >= 12 && digits <= 14) return 'ms';
  if (digits >= 15 && digits <= 17) return 'us';
  if (digits >= 18 && digits <= 19) return 'ns';
  return null;
}

/** How a column's cells read as times: dates, or whole numbers in one unit; null when they do not. */
export function timeLook(cells: readonly string[]): 'date' | ImportPrecision | null {
  const filled = cells.filter((cell) => cell !== '');
  if (filled.length === 0) return null;
  if (filled.every((cell) => DATE.test(cell))) return 'date';
  const units = new Set(filled.map(epochUnit));
  return units.size === 1 ? ([...units][0] ?? null) : null;
}

export interface PreviewColumn {
  name: string;
  kind: ColumnKind;
}

/** The columns of previewed records: named by the header row, or field0, field1, ... without one. */
export function previewColumns(records: readonly string[][], hasHeader: boolean): PreviewColumn[] {
  const width = Math.max(0, ...records.map((record) => record.length));
  const header = hasHeader ? (records[0] ?? []) : [];
  const rows = hasHeader ? records.slice(1) : records;
  return Array.from({ length: width }, (_, at) => {
    const name = hasHeader ? (header[at] ?? `field${at}`) : `field${at}`;
    return {
      name,
      kind: autoKind(
        name,
        rows.map((row) => row[at] ?? ''),
      ),
    };
  });
}

/** The first column, not taken as the time, whose cells read as times. */
export function suggestedTimeColumn(
  columns: readonly PreviewColumn[],
  rows: readonly string[][],
): { index: number; look: 'date' | ImportPrecision } | null {
  if (columns.some((column) => column.kind === 'time')) return null;
  for (const [index, column] of columns.entries()) {
    if (column.kind === 'skip') continue;
    const look = timeLook(rows.map((row) => row[index] ?? ''));
    if (look) return { index, look };
  }
  return null;
}

/** The unit of the time column's whole numbers, when its cells are such. */
export function timeColumnUnit(columns: readonly PreviewColumn[], rows: readonly string[][]): ImportPrecision | null {
  const index = columns.findIndex((column) => column.kind === 'time');
  if (index < 0) return null;
  const look = timeLook(rows.map((row) => row[index] ?? ''));
  return look && look !== 'date' ? look : null;
}

const DATA_TYPES: Partial<Record<ColumnKind, string>> = { number: 'number', boolean: 'boolean', text: 'string' };

/** The back end's column mappings for the chosen kinds, one per column in order. */
export function mappingsOf(columns: readonly PreviewColumn[]) {
  return columns.map(({ name, kind }) => ({
    source_field: name,
    target_field: name,
    field_type: kind === 'time' || kind === 'tag' || kind === 'skip' ? kind : 'field',
    ...(DATA_TYPES[kind] ? { data_type: DATA_TYPES[kind] } : {}),
  }));
}
