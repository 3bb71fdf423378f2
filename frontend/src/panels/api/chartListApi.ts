// The back-end calls of the visualization panel's chart list.
import { invoke, queryResultOf } from '@core';
import type { QueryResult } from '@query';

export const ChartListApi = {
  async getDatabases(connectionId: string): Promise<string[]> {
    const answer = await invoke('get_databases', { connectionId });
    return Array.isArray(answer) ? answer.filter((name): name is string => typeof name === 'string') : [];
  },

  /** `language`: the chart's query is InfluxQL (IoTDB's SQL on IoTDB), whatever the connection's default. */
  async runQuery(connectionId: string, database: string, query: string, language: string): Promise<QueryResult> {
    // A chart reads its rows for itself: not a statement of the user's history.
    return queryResultOf<QueryResult>(
      await invoke('execute_query', { request: { connectionId, database, query, language, recorded: false } }),
    );
  },
};
