// The statement commands (execute_query, execute_table_query, preview_table_data,
// execute_iotdb_query) answer a query result with each row once: where its flat "data" holds the
// same rows as the series of "results", the answer writes the text "results" in its place. Every
// reader takes such an answer through `queryResultOf`, which gives back the whole record. This file
// imports only types, so that the browser tests read answers through it too.
import type { Json } from './types';

export interface QuerySeriesRecord {
  name: string;
  columns: string[];
  values: Json[][];
  tags: Record<string, string> | null;
}

export interface QueryAnswerRecord {
  results: { series: QuerySeriesRecord[] | null; error?: string | null }[];
  executionTime?: number;
  rowCount?: number;
  error?: string | null;
  /** The rows of a plain table, or "results" where they are the rows of the series (see `queryResultOf`). */
  data?: Json[][] | 'results' | null;
  columns?: string[];
  messages?: Json[];
  statistics?: Json;
  executionPlan?: Json;
  sqlType?: string;
}

export interface QueryAnswerSeries {
  name?: string;
  columns?: string[];
  values?: unknown[][];
  tags?: Record<string, string> | null;
}

export interface QueryAnswer {
  results?: { series?: QueryAnswerSeries[] | null; error?: string | null }[];
  data?: unknown[] | null;
  columns?: string[];
  [key: string]: unknown;
}

/** What "data" holds in an answer whose flat rows are those of its series. */
const DATA_OF_RESULTS = 'results';

/** Whether the answer's "data" stands for the rows of its series. */
function dataOfResults(answer: unknown): boolean {
  return (
    answer !== null &&
    typeof answer === 'object' &&
    !Array.isArray(answer) &&
    (answer as { data?: unknown }).data === DATA_OF_RESULTS
  );
}

/**
 * The query result of a statement command's answer: "data" that stands for the series' rows
 * becomes those rows, every row of every series in order. The rows are shared with the series, not
 * copied. The answer is changed in place and returned; anything else is returned as it is.
 */
export function queryResultOf<T = QueryAnswer>(answer: unknown): T {
  if (!dataOfResults(answer)) return answer as T;
  const record = answer as QueryAnswer;
  const rows: unknown[][] = [];
  for (const item of Array.isArray(record.results) ? record.results : []) {
    const series = item && typeof item === 'object' ? item.series : null;
    if (!Array.isArray(series)) continue;
    for (const part of series) {
      const values = part && typeof part === 'object' ? part.values : null;
      if (Array.isArray(values)) for (const row of values) rows.push(row);
    }
  }
  record.data = rows;
  return record as T;
}
