// Statements: validation, formatting, explanation, completion and execution.
import type { QueryAnswerRecord } from '../queryAnswer';

/** Where a statement is weak or wrong; positions count from 1. */
export interface QueryValidationRecord {
  valid: boolean;
  errors: { line: number; column: number; message: string; error_type: string }[];
  warnings: { line: number; column: number; message: string; warning_type: string }[];
  suggestions: { line: number; column: number; message: string; suggestion_type: string }[];
}

export interface QueryCommands {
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
      /** Names the run for cancel_query. */
      runId?: string;
    };
    result: QueryAnswerRecord;
  };
  /** Ends the named run on its server where the server can; false when it had ended already. */
  cancel_query: { args: { runId: string }; result: { cancelled: boolean } };
  /** A description of the statement's plan, as text. */
  explain_query: { args: { connectionId: string; query: string }; result: string };
  format_query: { args: { query: string }; result: string };
  get_query_suggestions: {
    args: { connectionId: string; database?: string; partialQuery: string };
    result: string[];
  };
  validate_query: { args: { query: string; language?: string }; result: QueryValidationRecord };
}
