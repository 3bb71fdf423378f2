// The back end's import and write failures in the page's language, read from their records: each
// key the import words itself by its sentence, with the key's values and what the causes under it
// say; any other key through the back end's messages; the server's own words as they came.
import {
  backendKeyText,
  failureRecord,
  failureText,
  hasChinese,
  kindTitle,
  localizeBackendText,
  pageIsChinese,
  reportedFailure,
  type FailureLink,
  type FailureRecord,
  type ImportFault,
} from '@core';

type Translate = (key: string, options?: Record<string, unknown>) => string;
type Values = (args: readonly string[]) => Record<string, unknown>;

const none: Values = () => ({});
const line: Values = ([value]) => ({ line: Number(value) });
const index: Values = ([value]) => ({ index: Number(value) });
/** A value the sentence puts in quotes: one the back end gave already quoted (a text field's) loses its own. */
export const bare = (text: string | undefined) =>
  text && text.length >= 2 && text.startsWith('"') && text.endsWith('"') ? text.slice(1, -1) : text;
const value: Values = ([text]) => ({ value: bare(text) });

// Back-end key → the import's sentence (import.errors.*) and its values from the key's arguments.
// A sentence with {{detail}} gets what the causes under the key say.
const SENTENCES: Readonly<Record<string, readonly [string, Values]>> = {
  import_conversion_failed: ['conversion', none],
  import_write_failed: ['write', none],
  batch_write_failed: ['write', none],
  points_write_failed: ['write', none],
  import_written_before: ['write_partly', ([count]) => ({ count: Number(count) })],
  connection_lookup_failed: ['connection', none],
  read_file_failed: ['read_failed', none],
  path_not_chosen: ['path_refused', ([path]) => ({ path })],
  import_not_regular: ['not_regular', ([path]) => ({ path })],
  csv_empty: ['csv_empty', none],
  csv_open_quote: ['unclosed_quote', line],
  csv_column_count: ['column_count', line],
  row_no_number: ['no_number', line],
  row_failed: ['line', line],
  line_malformed: ['line_protocol', line],
  import_line_too_long: ['line_too_long', line],
  import_element_too_long: ['element_too_long', index],
  line_too_large: ['line_bytes', ([size]) => ({ size: Number(size) })],
  lp_no_field: ['lp_no_field', none],
  lp_no_measurement: ['lp_no_measurement', none],
  lp_tag_invalid: ['lp_tag', value],
  lp_field_invalid: ['lp_field', value],
  lp_value_invalid: ['lp_value', value],
  lp_open_string: ['lp_open_string', none],
  lp_time_invalid: ['lp_time', value],
  time_unreadable: ['bad_time', value],
  time_out_of_range: ['time_range', value],
  cell_not_number: ['bad_number', value],
  cell_not_integer: ['bad_integer', value],
  cell_not_boolean: ['bad_boolean', value],
  import_no_field: ['no_field', none],
  import_no_value: ['no_field', none],
  field_kind_misfit: ['field_type', ([name, kind, text]) => ({ name, kind, value: bare(text) })],
  import_rows_without_time: ['timeless', ([first, second]) => ({ first: Number(first), second: Number(second) })],
  time_mapping_missing: ['timeless_mapped', none],
  name_line_break: ['line_break', value],
  name_backslash: ['backslash', value],
  measurement_start: ['name_start', value],
  field_key_start: ['name_start', value],
  json_too_many_keys: ['too_many_keys', ([count]) => ({ count: Number(count) })],
  json_not_object: ['not_object', index],
  json_object_failed: ['object', index],
  json_truncated: ['json_truncated', none],
  json_empty: ['json_empty', none],
  json_element_invalid: ['json_element', ([at, detail]) => ({ index: Number(at), detail })],
  json_parse_failed: ['json', ([detail]) => ({ detail })],
  iotdb_value_misfit: ['iotdb_value', ([name, text, type]) => ({ name, value: text, type })],
  name_one_node: ['iotdb_node', ([name]) => ({ name })],
  iotdb_csv_columns: ['iotdb_columns', none],
};

// The refusals of a write: what the server said stands for their causes.
const WRITES = new Set(['import_write_failed', 'batch_write_failed', 'points_write_failed', 'import_written_before']);

/** The links from `from` on as a record of their own, for the back end's messages to word. */
function tail(record: FailureRecord, from: number): FailureRecord {
  const links = [record, ...record.causes];
  const head = links[from] as FailureLink;
  return {
    ...head,
    message: from === 0 ? record.message : (head.message ?? head.text),
    causes: links.slice(from + 1),
    ...(record.detail ? { detail: record.detail } : {}),
  };
}

/** What a record's links from `from` on say, in the page's language. */
function chainText(record: FailureRecord, from: number, t: Translate): string {
  const links = [record, ...record.causes];
  if (from >= links.length) return record.detail?.server ?? '';
  const link = links[from] as FailureLink;
  const sentence = link.key ? SENTENCES[link.key] : undefined;
  if (!sentence) {
    // The server's own words, where it said something: the rest is how they reached us.
    if (!link.key && record.detail?.server) return record.detail.server;
    if (pageIsChinese()) return tail(record, from).message;
    if (link.key) {
      const rest = from + 1 < links.length ? chainText(record, from + 1, t) : (record.detail?.server ?? '');
      return [backendKeyText(link.key, link.args), rest].filter(Boolean).join(': ');
    }
    if (!hasChinese(link.text)) {
      const rest = from + 1 < links.length ? chainText(record, from + 1, t) : '';
      return [link.text, rest].filter(Boolean).join(': ');
    }
    return from + 1 < links.length ? chainText(record, from + 1, t) : kindTitle(link.kind);
  }
  const [name, values] = sentence;
  const options = values(link.args ?? []);
  if (options.detail === undefined) {
    const server = WRITES.has(link.key ?? '') ? record.detail?.server : undefined;
    if (server) options.detail = server;
    else if (from + 1 < links.length) options.detail = chainText(record, from + 1, t);
  }
  // The server's type names ("integer", "float") in the page's words.
  if (typeof options.kind === 'string') options.kind = t(`import.kinds.${options.kind}`);
  return t(`import.errors.${name}`, options);
}

/** A failure of an import or a write in the page's language: from its record, else its text as it stands. */
export function importFailureText(failure: unknown, t: Translate): string {
  const record = failureRecord(failure);
  return record ? chainText(record, 0, t) : localizeBackendText(failureText(failure));
}

/** The failure of a fault in an answer's list (its record, when the answer carries one). */
export function faultFailure(fault: ImportFault | undefined, text: string | undefined): unknown {
  return reportedFailure(text ?? fault?.message ?? '', fault);
}

/** A write the server refused after points of it were kept: how many of each and why. */
export interface PartialWrite {
  written: number;
  rejected: number;
  /** Points of writes that got no answer: the server may hold them or not. */
  unknown: number;
  reason: string;
}

/** The partial write a failure tells of, when points were written before or beside it. */
export function partialWrite(failure: unknown, t: Translate): PartialWrite | null {
  const record = failureRecord(failure);
  if (record?.key !== 'import_write_partly') return null;
  const [written, rejected, unknown] = (record.args ?? []).map(Number);
  if (!written && !unknown) return null;
  return {
    written: written ?? 0,
    rejected: rejected ?? 0,
    unknown: unknown ?? 0,
    reason: record.detail?.server ?? chainText(record, 1, t),
  };
}

/** What the server said of a fault in an answer's list, or the fault in the page's words. */
export function faultReason(failure: unknown, t: Translate): string {
  return failureRecord(failure)?.detail?.server ?? importFailureText(failure, t);
}
