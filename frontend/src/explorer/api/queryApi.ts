// Statements the explorer's dialogs run.
import { invoke } from '@core';

export interface Series {
  name?: string;
  columns: string[];
  values: unknown[][];
}

export interface QueryAnswer {
  results?: Array<{ series?: Series[] }>;
  rowCount?: number;
  error?: string;
}

export async function runStatement(connectionId: string, database: string, query: string): Promise<Series | null> {
  const answer = (await invoke('execute_query', {
    request: { connectionId, database, query },
  } as never)) as unknown as QueryAnswer;
  if (answer?.error) throw new Error(answer.error);
  return answer?.results?.[0]?.series?.[0] ?? null;
}
