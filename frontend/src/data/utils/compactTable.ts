// Result rows held once, by column, in typed arrays: a million-row answer must not become a
// million row objects in every layer that shows it. Numbers sit in a Float64Array, repeated
// texts in a dictionary, InfluxDB's RFC 3339 times as seconds plus nanoseconds, and anything
// else as it came. Cells are read back on demand, exactly as the server sent them.

export type CellValue = string | number | boolean | null | undefined | object;

/** A cell as plain text: empty for no value, JSON for a record, ISO 8601 for a date. */
export function cellText(value: CellValue): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString();
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

interface NumberColumn {
  kind: 'number';
  values: Float64Array;
  /** Set where the cell was null; absent when the column has no nulls. */
  nulls: Uint8Array | null;
}

interface BooleanColumn {
  kind: 'boolean';
  /** 0 false, 1 true, 2 null. */
  values: Uint8Array;
}

interface DictionaryColumn {
  kind: 'dictionary';
  /** Index into `words`; 0 stands for null. */
  codes: Uint32Array;
  words: (string | null)[];
}

interface TimeColumn {
  kind: 'time';
  seconds: Float64Array;
  nanos: Int32Array;
  /** Digits of the fraction as written (0-9); 255 marks a null cell. */
  digits: Uint8Array;
}

interface PlainColumn {
  kind: 'plain';
  values: CellValue[];
}

type Column = NumberColumn | BooleanColumn | DictionaryColumn | TimeColumn | PlainColumn;

const NULL_DIGITS = 255;

// Days from 1970-01-01 of a proleptic Gregorian date, and back (integer arithmetic only).
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

function civilFromDays(days: number): [number, number, number] {
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const dayOfEra = z - era * 146097;
  const yearOfEra = Math.floor(
    (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36524) - Math.floor(dayOfEra / 146096)) / 365,
  );
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
  const mp = Math.floor((5 * dayOfYear + 2) / 153);
  const day = dayOfYear - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return [yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day];
}

const DAYS_IN_MONTH = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function digitsAt(text: string, from: number, count: number): number {
  let value = 0;
  for (let index = from; index < from + count; index += 1) {
    const code = text.charCodeAt(index) - 48;
    if (code < 0 || code > 9) return -1;
    value = value * 10 + code;
  }
  return value;
}

/** Seconds, nanoseconds and fraction digits of "YYYY-MM-DDTHH:MM:SS[.f{1,9}]Z", or null. */
function parseUtcTime(text: string, out: { seconds: number; nanos: number; digits: number }): boolean {
  const length = text.length;
  if (length < 20 || length > 30 || text.charCodeAt(length - 1) !== 90 /* Z */) return false;
  if (text[4] !== '-' || text[7] !== '-' || text[10] !== 'T' || text[13] !== ':' || text[16] !== ':') return false;
  const year = digitsAt(text, 0, 4);
  const month = digitsAt(text, 5, 2);
  const day = digitsAt(text, 8, 2);
  const hour = digitsAt(text, 11, 2);
  const minute = digitsAt(text, 14, 2);
  const second = digitsAt(text, 17, 2);
  if (year < 1000 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return false;
  if (second < 0 || second > 59) return false;
  if (day > (DAYS_IN_MONTH[month - 1] ?? 0) || (month === 2 && day === 29 && !isLeap(year))) return false;
  let digits = 0;
  let nanos = 0;
  if (length > 20) {
    if (text[19] !== '.') return false;
    digits = length - 21;
    if (digits < 1 || digits > 9) return false;
    const fraction = digitsAt(text, 20, digits);
    if (fraction < 0) return false;
    nanos = fraction * 10 ** (9 - digits);
  }
  out.seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  out.nanos = nanos;
  out.digits = digits;
  return true;
}

function pad(value: number, width: number): string {
  return String(value).padStart(width, '0');
}

function formatTime(seconds: number, nanos: number, digits: number): string {
  const days = Math.floor(seconds / 86400);
  const rest = seconds - days * 86400;
  const [year, month, day] = civilFromDays(days);
  const base =
    `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}` +
    `T${pad(Math.floor(rest / 3600), 2)}:${pad(Math.floor((rest % 3600) / 60), 2)}:${pad(rest % 60, 2)}`;
  return digits === 0 ? `${base}Z` : `${base}.${pad(nanos, 9).slice(0, digits)}Z`;
}

function encodeTimes(rows: readonly (readonly CellValue[])[], index: number): TimeColumn | null {
  const count = rows.length;
  const seconds = new Float64Array(count);
  const nanos = new Int32Array(count);
  const digits = new Uint8Array(count);
  const parsed = { seconds: 0, nanos: 0, digits: 0 };
  for (let row = 0; row < count; row += 1) {
    const value = rows[row]?.[index];
    if (value === null || value === undefined) {
      digits[row] = NULL_DIGITS;
      continue;
    }
    if (typeof value !== 'string' || !parseUtcTime(value, parsed)) return null;
    seconds[row] = parsed.seconds;
    nanos[row] = parsed.nanos;
    digits[row] = parsed.digits;
  }
  return { kind: 'time', seconds, nanos, digits };
}

function encodeColumn(rows: readonly (readonly CellValue[])[], index: number): Column {
  let numbers = 0;
  let booleans = 0;
  let strings = 0;
  let nulls = 0;
  let others = 0;
  for (const row of rows) {
    const value = row[index];
    if (value === null || value === undefined) nulls += 1;
    else if (typeof value === 'number') numbers += 1;
    else if (typeof value === 'string') strings += 1;
    else if (typeof value === 'boolean') booleans += 1;
    else others += 1;
  }
  const count = rows.length;
  if (others === 0 && numbers > 0 && numbers + nulls === count) {
    const values = new Float64Array(count);
    const nullMarks = nulls > 0 ? new Uint8Array(count) : null;
    rows.forEach((row, position) => {
      const value = row[index];
      if (typeof value === 'number') values[position] = value;
      else if (nullMarks) nullMarks[position] = 1;
    });
    return { kind: 'number', values, nulls: nullMarks };
  }
  if (others === 0 && booleans > 0 && booleans + nulls === count) {
    const values = new Uint8Array(count);
    rows.forEach((row, position) => {
      const value = row[index];
      values[position] = value === true ? 1 : value === false ? 0 : 2;
    });
    return { kind: 'boolean', values };
  }
  if (others === 0 && strings > 0 && strings + nulls === count) {
    const times = encodeTimes(rows, index);
    if (times) return times;
    const codes = new Uint32Array(count);
    const words: (string | null)[] = [null];
    const lookup = new Map<string, number>();
    // Dictionaries pay off only for repeated texts; give up once most texts are new.
    const limit = Math.max(1024, count >> 1);
    let dictionary = true;
    for (let position = 0; position < count && dictionary; position += 1) {
      const value = rows[position]?.[index];
      if (typeof value !== 'string') continue;
      let code = lookup.get(value);
      if (code === undefined) {
        code = words.length;
        words.push(value);
        lookup.set(value, code);
        if (words.length > limit) dictionary = false;
      }
      codes[position] = code;
    }
    if (dictionary) return { kind: 'dictionary', codes, words };
  }
  return { kind: 'plain', values: rows.map((row) => row[index]) };
}

function cellOf(column: Column, row: number): CellValue {
  switch (column.kind) {
    case 'number':
      return column.nulls && column.nulls[row] === 1 ? null : column.values[row];
    case 'boolean': {
      const value = column.values[row];
      return value === 2 ? null : value === 1;
    }
    case 'dictionary':
      return column.words[column.codes[row] ?? 0] ?? null;
    case 'time': {
      const digits = column.digits[row] ?? NULL_DIGITS;
      if (digits === NULL_DIGITS) return null;
      return formatTime(column.seconds[row] ?? 0, column.nanos[row] ?? 0, digits);
    }
    case 'plain':
      return column.values[row];
  }
}

/** A table of rows kept by column. Rows and columns are numbered from 0. */
export class CompactTable {
  readonly columns: readonly string[];
  readonly rowCount: number;
  private readonly data: Column[];

  private constructor(columns: readonly string[], rowCount: number, data: Column[]) {
    this.columns = columns;
    this.rowCount = rowCount;
    this.data = data;
  }

  /** Builds the table from rows of values in column order (the server's `values`). */
  static fromRows(columns: readonly string[], rows: readonly (readonly CellValue[])[]): CompactTable {
    return new CompactTable(
      columns,
      rows.length,
      columns.map((_, index) => encodeColumn(rows, index)),
    );
  }

  /**
   * A table that crossed a structured clone (another window's message): the columns arrive as
   * plain objects with their typed arrays, without the class.
   */
  static revive(value: unknown): CompactTable {
    if (value instanceof CompactTable) return value;
    const plain = value as { columns?: unknown; rowCount?: unknown; data?: unknown } | null;
    if (!plain || !Array.isArray(plain.columns) || !Array.isArray(plain.data) || typeof plain.rowCount !== 'number') {
      return CompactTable.empty();
    }
    return new CompactTable(plain.columns as string[], plain.rowCount, plain.data as Column[]);
  }

  static empty(): CompactTable {
    return new CompactTable([], 0, []);
  }

  /** One column's data as `revive` takes it back, to send a large table a column at a time. */
  columnData(column: number): unknown {
    return this.data[column];
  }

  columnIndex(name: string): number {
    return this.columns.indexOf(name);
  }

  cell(row: number, column: number): CellValue {
    const data = this.data[column];
    if (!data || row < 0 || row >= this.rowCount) return undefined;
    return cellOf(data, row);
  }

  /** A number for sorting a time or number cell without building its text; NaN otherwise. */
  sortKey(row: number, column: number): number {
    const data = this.data[column];
    if (!data) return Number.NaN;
    if (data.kind === 'number')
      return data.nulls && data.nulls[row] === 1 ? Number.NaN : (data.values[row] ?? Number.NaN);
    if (data.kind === 'time') {
      return data.digits[row] === NULL_DIGITS ? Number.NaN : (data.seconds[row] ?? 0) * 1e9 + (data.nanos[row] ?? 0);
    }
    return Number.NaN;
  }

  /** `sortKey` of every row of a column, read in one pass over its arrays. */
  sortKeys(column: number): Float64Array {
    const keys = new Float64Array(this.rowCount);
    const data = this.data[column];
    if (data?.kind === 'number') {
      keys.set(data.values.subarray(0, this.rowCount));
      const { nulls } = data;
      if (nulls) for (let row = 0; row < this.rowCount; row += 1) if (nulls[row] === 1) keys[row] = Number.NaN;
    } else if (data?.kind === 'time') {
      const { seconds, nanos, digits } = data;
      for (let row = 0; row < this.rowCount; row += 1)
        keys[row] = digits[row] === NULL_DIGITS ? Number.NaN : (seconds[row] as number) * 1e9 + (nanos[row] as number);
    } else keys.fill(Number.NaN);
    return keys;
  }

  /** Whether a column can be sorted by `sortKey`. */
  hasNumericKeys(column: number): boolean {
    const kind = this.data[column]?.kind;
    return kind === 'number' || kind === 'time';
  }

  row(row: number): CellValue[] {
    return this.data.map((column) => cellOf(column, row));
  }

  /** One row as a record keyed by column name, for the few places that want one. */
  record(row: number): Record<string, CellValue> {
    const record: Record<string, CellValue> = {};
    this.columns.forEach((name, index) => {
      record[name] = this.cell(row, index);
    });
    return record;
  }

  /** All rows as arrays; meant for small tables and exports only. */
  toRows(): CellValue[][] {
    const rows: CellValue[][] = [];
    for (let row = 0; row < this.rowCount; row += 1) rows.push(this.row(row));
    return rows;
  }

  /** Rough bytes held by the columns, for the benchmark and the memory checks. */
  estimatedBytes(): number {
    let bytes = 0;
    for (const column of this.data) {
      switch (column.kind) {
        case 'number':
          bytes += column.values.byteLength + (column.nulls?.byteLength ?? 0);
          break;
        case 'boolean':
          bytes += column.values.byteLength;
          break;
        case 'dictionary':
          bytes += column.codes.byteLength + column.words.reduce((sum, word) => sum + 16 + (word?.length ?? 0), 0);
          break;
        case 'time':
          bytes += column.seconds.byteLength + column.nanos.byteLength + column.digits.byteLength;
          break;
        case 'plain':
          bytes += column.values.length * 40;
          break;
      }
    }
    return bytes;
  }
}
