// Statements, history and saved queries.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { JsonAnswer, Nothing, Untyped } from '../types';

export interface QueryCommands {
  add_query_history: Untyped;
  clear_query_history: Nothing;
  delete_query_history: Nothing;
  delete_saved_query: Nothing;
  execute_batch_queries: Untyped;
  execute_query: {
    args: {
      request: { connectionId: string; database: string; query: string; timeout?: number; language?: string };
    };
    result: JsonAnswer;
  };
  execute_table_query: {
    args: {
      connectionId: string;
      database: string;
      table: string;
      queryType: 'SELECT' | 'COUNT' | 'FIRST' | 'LAST';
      limit?: number;
    };
    result: JsonAnswer;
  };
  explain_query: Untyped;
  format_query: Untyped;
  generate_smart_sql: Untyped;
  get_query_history: Untyped;
  get_query_suggestions: Untyped;
  get_saved_queries: Untyped;
  save_query: Untyped;
  update_saved_query: Nothing;
  validate_query: Untyped;
}
