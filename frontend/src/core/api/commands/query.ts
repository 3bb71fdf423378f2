// Statements, history and saved queries.
import type { QueryAnswerRecord } from '../queryAnswer';

export interface QueryHistoryItem {
  id: string;
  query: string;
  database: string;
  connection_id: string;
  executed_at: string;
  duration: number;
  row_count: number;
  success: boolean;
  error?: string | null;
}

export interface SavedQuery {
  id: string;
  name: string;
  description?: string | null;
  query: string;
  database?: string | null;
  tags: string[];
  created_at: string;
  updated_at: string;
  favorite: boolean;
}

/** Where a statement is weak or wrong; positions count from 1. */
export interface QueryValidationRecord {
  valid: boolean;
  errors: { line: number; column: number; message: string; error_type: string }[];
  warnings: { line: number; column: number; message: string; warning_type: string }[];
  suggestions: { line: number; column: number; message: string; suggestion_type: string }[];
}

/** What the explorer's menus ask a statement to be generated from (snake_case keys). */
export interface SqlGenerationRequest {
  sql_type: string;
  database?: string | null;
  measurement?: string | null;
  fields?: string[] | null;
  tags?: string[] | null;
  time_range?: { start: string; end: string } | null;
  limit?: number | null;
  group_by?: string[] | null;
  order_by?: { field: string; direction: string } | null;
  database_type?: string | null;
}

export interface QueryCommands {
  /** The new entry's id. */
  add_query_history: {
    args: {
      query: string;
      database: string;
      connectionId: string;
      duration: number;
      rowCount: number;
      success: boolean;
      error?: string | null;
    };
    result: string;
  };
  /** How many entries went. */
  clear_query_history: { args: { connectionId?: string } | undefined; result: number };
  delete_query_history: { args: { historyId: string }; result: null };
  delete_saved_query: { args: { queryId: string }; result: null };
  /** One answer per statement, in order. */
  execute_batch_queries: {
    args: { request: { connectionId: string; database: string; queries: string[]; language?: string } };
    result: QueryAnswerRecord[];
  };
  execute_query: {
    args: {
      /** `recorded` false: a screen's own statement, kept out of the history and the statistics. */
      request: {
        connectionId: string;
        database: string;
        query: string;
        timeout?: number;
        language?: string;
        recorded?: boolean;
      };
    };
    result: QueryAnswerRecord;
  };
  execute_table_query: {
    args: {
      connectionId: string;
      database: string;
      table: string;
      queryType: 'SELECT' | 'COUNT' | 'FIRST' | 'LAST';
      limit?: number;
    };
    result: QueryAnswerRecord;
  };
  /** A description of the statement's plan, as text. */
  explain_query: { args: { connectionId: string; query: string }; result: string };
  format_query: { args: { query: string }; result: string };
  generate_smart_sql: { args: { request: SqlGenerationRequest }; result: { sql: string; description: string } };
  get_query_history: {
    args: { connectionId?: string; limit?: number; offset?: number } | undefined;
    result: QueryHistoryItem[];
  };
  get_query_suggestions: {
    args: { connectionId: string; database?: string; partialQuery: string };
    result: string[];
  };
  get_saved_queries: { args: { tags?: string[]; search?: string } | undefined; result: SavedQuery[] };
  /** The new query's id. */
  save_query: {
    args: { name: string; description?: string | null; query: string; database?: string | null; tags: string[] };
    result: string;
  };
  update_saved_query: {
    args: {
      queryId: string;
      name?: string | null;
      description?: string | null;
      query?: string | null;
      database?: string | null;
      tags?: string[] | null;
      favorite?: boolean | null;
    };
    result: null;
  };
  validate_query: { args: { query: string; language?: string }; result: QueryValidationRecord };
}
