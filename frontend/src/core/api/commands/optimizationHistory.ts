// The stored history of statement optimisations.
import type { Json } from '../types';

/** A stored optimisation; the values the page gave are kept as it gave them. */
export interface OptimizationHistoryRecord {
  id: string;
  timestamp: string;
  connection_id: string;
  database: string;
  original_query: string;
  optimized_query: string;
  optimization_result: Json;
  context: Json;
  performance: Json;
  user_feedback?: Json;
  tags: string[];
  metadata: Json;
}

export interface OptimizationHistoryCommands {
  /** The new entry's id. */
  add_optimization_history: {
    args: {
      connectionId: string;
      database: string;
      originalQuery: string;
      optimizedQuery: string;
      optimizationResult: Json;
      context: Json;
      performance?: Json;
      tags: string[];
      metadata: Json;
    };
    result: string;
  };
  clear_optimization_history: { args: undefined; result: null };
  delete_optimization_history: { args: { entryId: string }; result: null };
  get_optimization_history: {
    args: { connectionId?: string; limit?: number; offset?: number } | undefined;
    result: OptimizationHistoryRecord[];
  };
  /** The stored history file's text. */
  load_optimization_history: { args: undefined; result: string };
  save_optimization_history: { args: { data: string }; result: null };
  update_optimization_feedback: { args: { entryId: string; feedback: Json }; result: null };
}
