// "Copy as INSERT" for InfluxDB and IoTDB: rows written back in the form the same server takes and
// that gives the same points. InfluxDB gets line protocol with the measurement's tags as tags and
// each field in its own type (integers with "i"), IoTDB one INSERT per row and device with its
// timestamp and measurement names. Which column is a tag or a field, and of what type, is what the
// server's schema says; a column the schema does not know (an aggregate, an expression) is left out
// and named.
import { quoteIotdbString, quoteLineProtocolString } from '@core';
import { cellText, type CellValue } from './compactTable';

/** What the server says a table holds: its tag keys (InfluxDB) and the type of each field
 *  (InfluxDB: "integer", "float", ...) or timeseries (IoTDB: "INT64", "TEXT", ...), by name. */
export interface InsertSchema {
  tags: readonly string[];
  types: Readonly<Record<string, string>>;
}

/** The schema of a measurement (InfluxDB) or device path (IoTDB); null when it has none. */
export type DescribeTable = (table: string) => Promise<InsertSchema | null>;

export interface InsertCopyOptions {
  tableName: string;
  database?: string;
  /** The copy kind of the grid: "influxdb1", "influxdb2", "influxdb3" or "iotdb". */
  dataSourceType: string;
  /** Columns that hold series tags of the answer (an InfluxQL GROUP BY). */
  tagKeys?: readonly string[];
  describe: DescribeTable;
}

export interface InsertCopy {
  text: string;
  /** Columns written nowhere: neither a field, a tag nor a timeseries of the table. */
  leftOut: string[];
}

/** Why nothing can be copied: no time column, or a table whose schema the server did not give. */
export class InsertCopyProblem extends Error {
  constructor(
    readonly reason: 'no_time' | 'no_schema' | 'nothing',
    readonly table = '',
  ) {
    super(reason);
  }
}

export const INSERT_KINDS = new Set(['influxdb1', 'influxdb2', 'influxdb3', 'iotdb']);

const present = (value: CellValue): boolean => value !== null && value !== undefined && value !== '';
const INTEGER_TEXT = /^-?\d+$/;

/** A numeric cell as its literal: digits as they came (an integer past 2^53 is a text of them). */
function numberText(value: CellValue): string | null {
  const number = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(number)) return null;
  return typeof value === 'string' ? value.trim() : String(number);
}

/** A cached lookup: each table is asked for once per copy. */
function schemaLookup(describe: DescribeTable) {
  const known = new Map<string, Promise<InsertSchema | null>>();
  return async (table: string): Promise<InsertSchema> => {
    let schema = known.get(table);
    if (!schema) known.set(table, (schema = describe(table).catch(() => null)));
    const found = await schema;
    if (!found) throw new InsertCopyProblem('no_schema', table);
    return found;
  };
}

// ---------------------------------------------------------------------------------------------
// InfluxDB line protocol

const escapeMeasurement = (text: string): string => text.replace(/([,\\ ])/g, '\\$1');
const escapeKey = (text: string): string => text.replace(/([,=\\ ])/g, '\\$1');

/** Nanoseconds since the epoch of a time cell: an RFC 3339 text keeps all its digits, a number
 *  counts milliseconds. */
export function epochNanoseconds(value: CellValue): string | null {
  if (typeof value === 'number' && Number.isFinite(value)) return (BigInt(Math.round(value)) * 1_000_000n).toString();
  if (typeof value !== 'string') return null;
  const match = /^(.*?T\d{2}:\d{2}:\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$/.exec(value.trim());
  if (!match) {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? null : (BigInt(parsed) * 1_000_000n).toString();
  }
  const seconds = Date.parse(`${match[1]}${match[3]}`);
  if (Number.isNaN(seconds)) return null;
  const fraction = BigInt((match[2] ?? '').padEnd(9, '0') || '0');
  return (BigInt(seconds) * 1_000_000n + fraction).toString();
}

/** A field's value in its own type; null for an empty cell or one the type cannot hold. */
function fieldLiteral(value: CellValue, type: string): string | null {
  if (!present(value)) return null;
  const integral = (suffix: string): string | null => {
    if (typeof value === 'number') return Number.isInteger(value) ? `${value}${suffix}` : null;
    // Integers past 2^53 arrive as their digits.
    return typeof value === 'string' && INTEGER_TEXT.test(value) ? `${value}${suffix}` : null;
  };
  switch (type.toLowerCase()) {
    case 'integer':
      return integral('i');
    case 'unsigned':
      return integral('u');
    case 'boolean':
      return typeof value === 'boolean'
        ? String(value)
        : /^(true|false)$/i.test(cellText(value))
          ? cellText(value)
          : null;
    case 'string':
      return quoteLineProtocolString(cellText(value));
    default:
      // float: a bare number is a float in line protocol
      return numberText(value);
  }
}

// Columns of a Flux answer that are no part of a point.
const FLUX_FRAME = new Set(['result', 'table', '_start', '_stop']);

async function lineProtocolCopy(
  keys: readonly string[],
  rows: readonly (readonly CellValue[])[],
  options: InsertCopyOptions,
): Promise<InsertCopy> {
  const schemaOf = schemaLookup(options.describe);
  const flux = keys.includes('_field') && keys.includes('_value');
  const timeAt = keys.indexOf(flux ? '_time' : 'time');
  if (timeAt < 0) throw new InsertCopyProblem('no_time');
  const measurementAt = keys.indexOf(flux ? '_measurement' : 'measurement');
  const fieldAt = keys.indexOf('_field');
  const valueAt = keys.indexOf('_value');
  const seriesTags = new Set(options.tagKeys ?? []);
  const leftOut = new Set<string>();
  const lines: string[] = [];
  for (const row of rows) {
    const named = measurementAt >= 0 ? row[measurementAt] : null;
    const measurement = typeof named === 'string' && named !== '' ? named : options.tableName;
    const schema = await schemaOf(measurement);
    const tags = new Set([...schema.tags, ...seriesTags]);
    const tagParts: string[] = [];
    const fieldParts: string[] = [];
    const addField = (name: string, value: CellValue): void => {
      const type = schema.types[name];
      if (type === undefined) {
        leftOut.add(name);
        return;
      }
      const literal = fieldLiteral(value, type);
      if (literal !== null) fieldParts.push(`${escapeKey(name)}=${literal}`);
    };
    keys.forEach((key, index) => {
      if (index === timeAt || index === measurementAt || index === fieldAt || index === valueAt) return;
      if (flux && FLUX_FRAME.has(key)) return;
      const value = row[index];
      if (tags.has(key)) {
        if (present(value)) tagParts.push(`${escapeKey(key)}=${escapeKey(cellText(value))}`);
      } else if (flux) leftOut.add(key);
      else addField(key, value);
    });
    if (flux) addField(cellText(row[fieldAt]), row[valueAt]);
    // A point without fields cannot be written.
    if (fieldParts.length === 0) continue;
    const time = epochNanoseconds(row[timeAt] ?? null);
    if (time === null) throw new InsertCopyProblem('no_time');
    const series = [escapeMeasurement(measurement), ...tagParts.sort()].join(',');
    lines.push(`${series} ${fieldParts.join(',')} ${time}`);
  }
  return { text: lines.join('\n'), leftOut: [...leftOut] };
}

// ---------------------------------------------------------------------------------------------
// IoTDB INSERT statements

/** The place of the last point of a path outside back-quoted nodes; -1 when it has none. */
function lastSeparator(path: string): number {
  let quoted = false;
  let last = -1;
  for (let index = 0; index < path.length; index += 1) {
    const char = path[index];
    if (char === '`') quoted = !quoted;
    else if (char === '.' && !quoted) last = index;
  }
  return last;
}

export const lastNode = (path: string): string => path.slice(lastSeparator(path) + 1);
const NODE_WORD = /^(?:`(?:[^`]|``)+`|[^`().,\s*+\-/%=<>!]+)$/;

/** An IoTDB value literal in the timeseries' type (or, without one, the cell's own type). */
function iotdbLiteral(value: CellValue, type: string | undefined): string | null {
  if (!present(value)) return null;
  const kind = (type ?? '').toUpperCase();
  const quoted = quoteIotdbString(cellText(value));
  if (['TEXT', 'STRING', 'BLOB', 'DATE'].includes(kind)) return quoted;
  if (kind === 'BOOLEAN') return cellText(value).toLowerCase();
  if (kind !== '') return numberText(value);
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : null;
  if (typeof value === 'boolean') return String(value);
  return quoted;
}

/** The timestamp literal of a time cell: the server's own number, else a date text in milliseconds. */
function iotdbTime(value: CellValue): string | null {
  if (typeof value === 'number') return Number.isFinite(value) ? String(Math.trunc(value)) : null;
  const text = cellText(value).trim();
  if (INTEGER_TEXT.test(text)) return text;
  const parsed = Date.parse(text);
  return Number.isNaN(parsed) ? null : String(parsed);
}

async function iotdbCopy(
  keys: readonly string[],
  rows: readonly (readonly CellValue[])[],
  options: InsertCopyOptions,
): Promise<InsertCopy> {
  const schemaOf = schemaLookup(options.describe);
  const timeAt = keys.findIndex((key) => key.toLowerCase() === 'time');
  if (timeAt < 0) throw new InsertCopyProblem('no_time');
  const deviceAt = keys.indexOf('Device');
  const { tableName, database } = options;
  // Short names (the data browser's) are measurements of the table's own device.
  const ownDevice = tableName.startsWith('root.') ? tableName : database && tableName ? `${database}.${tableName}` : '';
  const leftOut = new Set<string>();
  // Where each column goes: its device (null: the row's Device column) and measurement name.
  const places = keys.map((key, index) => {
    if (index === timeAt || index === deviceAt) return null;
    const full = key.startsWith('root.') && deviceAt < 0;
    const measurement = full ? lastNode(key) : key;
    const device = full ? key.slice(0, lastSeparator(key)) : deviceAt >= 0 ? null : ownDevice;
    // An aggregate or expression (avg(s), s + 1) is no timeseries to write into.
    if (!NODE_WORD.test(measurement) || device === '') {
      leftOut.add(key);
      return null;
    }
    return { device, measurement };
  });
  const statements: string[] = [];
  for (const row of rows) {
    const time = iotdbTime(row[timeAt] ?? null);
    if (time === null) throw new InsertCopyProblem('no_time');
    const byDevice = new Map<string, { names: string[]; values: string[] }>();
    for (const [index, place] of places.entries()) {
      if (!place) continue;
      const device = place.device ?? cellText(row[deviceAt]);
      if (!device) continue;
      const schema = await schemaOf(device);
      const literal = iotdbLiteral(row[index], schema.types[place.measurement]);
      if (literal === null) continue;
      let entry = byDevice.get(device);
      if (!entry) byDevice.set(device, (entry = { names: [], values: [] }));
      entry.names.push(place.measurement);
      entry.values.push(literal);
    }
    for (const [device, { names, values }] of byDevice)
      statements.push(`INSERT INTO ${device}(timestamp, ${names.join(', ')}) VALUES (${time}, ${values.join(', ')});`);
  }
  return { text: statements.join('\n'), leftOut: [...leftOut] };
}

/**
 * The copy of the rows for the grid's kind; fails with an `InsertCopyProblem` when there is no
 * time column, when the server gives no schema for a table, or when no cell can be written.
 */
export async function insertCopy(
  keys: readonly string[],
  rows: readonly (readonly CellValue[])[],
  options: InsertCopyOptions,
): Promise<InsertCopy> {
  const copy =
    options.dataSourceType === 'iotdb'
      ? await iotdbCopy(keys, rows, options)
      : await lineProtocolCopy(keys, rows, options);
  if (copy.text === '') throw new InsertCopyProblem('nothing');
  return copy;
}
