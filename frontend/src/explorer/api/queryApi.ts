// Statements the explorer's dialogs run.
import { invoke, queryResultOf, type QueryAnswerRecord } from '@core';

export interface Series {
  name?: string;
  columns: string[];
  values: unknown[][];
}

/** The language a dialog's own statement is written in: never the connection's default. */
export type StatementLanguage = 'influxql' | 'iotdb-sql';

export async function runStatement(
  connectionId: string,
  database: string,
  query: string,
  language: StatementLanguage,
): Promise<Series | null> {
  const answer = queryResultOf<QueryAnswerRecord>(
    await invoke('execute_query', { request: { connectionId, database, query, language, recorded: false } }),
  );
  if (answer?.error) throw new Error(answer.error);
  return answer?.results?.[0]?.series?.[0] ?? null;
}

/**
 * The number of series of a measurement: the rows of its series listing, which names each series
 * once (1.6's exact cardinality adds up the shards'); null when the server does not answer.
 */
export async function seriesCardinality(connectionId: string, database: string, quotedTable: string) {
  return runStatement(connectionId, database, `SHOW SERIES FROM ${quotedTable}`, 'influxql').then(
    (series) => series?.values?.length ?? 0,
    () => null,
  );
}
