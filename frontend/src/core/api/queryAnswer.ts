// A statement's answer as the back end writes it (execute_query and the table commands).
import type { Json } from './types';

export interface QuerySeriesRecord {
  name: string;
  columns: string[];
  values: Json[][];
  tags: Record<string, string> | null;
}

export interface QueryAnswerRecord {
  results: { series: QuerySeriesRecord[] | null; error?: string }[];
  executionTime?: number;
  rowCount?: number;
  error?: string;
  /** The rows once more, without series, where the server's answer is a plain table. */
  data?: Json[][] | null;
  columns?: string[];
  messages?: Json[];
  statistics?: Json;
  executionPlan?: Json;
  sqlType?: string;
}
