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
 * The number of series of a measurement. The statistics command does not count them, so the server
 * is asked directly (exact cardinality, else the listed series); null when neither answers.
 */
export async function seriesCardinality(connectionId: string, database: string, quotedTable: string) {
  for (const [statement, read] of [
    [
      `SHOW SERIES EXACT CARDINALITY FROM ${quotedTable}`,
      (s: Series) => Number(s.values?.[0]?.[s.columns?.indexOf('count') ?? -1]),
    ],
    [`SHOW SERIES FROM ${quotedTable}`, (s: Series) => s.values?.length ?? 0],
  ] as const) {
    const counted = await runStatement(connectionId, database, statement, 'influxql').then(
      (series) => (series ? read(series) : 0),
      () => null,
    );
    if (counted !== null && Number.isFinite(counted)) return counted;
  }
  return null;
}
