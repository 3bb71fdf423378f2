// Statements the explorer's menus generate.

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

export interface ContextMenuCommands {
  generate_smart_sql: { args: { request: SqlGenerationRequest }; result: { sql: string; description: string } };
}
