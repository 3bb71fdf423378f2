// The query history and the saved queries.
import type { FailureRecord } from '../failure';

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
  /** The failure's record beside its text; entries kept before it have none. */
  failure?: FailureRecord | null;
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

export interface QueryHistoryCommands {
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
  get_query_history: {
    args: { connectionId?: string; limit?: number; offset?: number } | undefined;
    result: QueryHistoryItem[];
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
}
