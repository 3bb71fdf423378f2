// The figures of one measurement that the table information and the table designer both show,
// read from the server's own answers: its series (exact), its series cardinality as the server
// estimates it, and its first and last points. A figure the server did not give is unknown with
// the reason, never made up from other figures.
import { quoteInfluxName } from '@core';
import type { Series } from '../api/queryApi';
import { cellsByName } from './seriesCells';

/** A figure as the server gave it, or why there is none. */
export type Figure = { value: number } | { unknown: string };

/** The statements behind the shared figures, by what they answer. */
export function figureStatements(tableName: string) {
  const table = quoteInfluxName(tableName);
  return {
    // Listed, not counted: 1.6's exact cardinality adds up every shard's series, so a series
    // written in two shard groups counts twice; the listing names each series once.
    series: `SHOW SERIES FROM ${table}`,
    cardinality: `SHOW SERIES CARDINALITY FROM ${table}`,
    first: `SELECT * FROM ${table} ORDER BY time ASC LIMIT 1`,
    last: `SELECT * FROM ${table} ORDER BY time DESC LIMIT 1`,
  } as const;
}

/** An answer, or the failure text of its statement. */
export type Answer = { series: Series | null } | { failed: string };

function firstNumber(series: Series | null): number | undefined {
  const row = series?.values?.[0] ?? [];
  for (const cell of row) {
    const value = typeof cell === 'number' ? cell : typeof cell === 'string' && cell !== '' ? Number(cell) : NaN;
    if (Number.isFinite(value)) return value;
  }
  return undefined;
}

/**
 * A count the server answers as one number ("count" on 1.6.7, "cardinality estimation" on 1.12 and
 * later, "count" through 2.x's InfluxQL). A measurement without series answers no series: 0.
 */
export function countFigure(answer: Answer | undefined, noAnswer: string): Figure {
  if (!answer) return { unknown: noAnswer };
  if ('failed' in answer) return { unknown: answer.failed };
  if (!answer.series || (answer.series.values ?? []).length === 0) return { value: 0 };
  const value = firstNumber(answer.series);
  return value === undefined ? { unknown: noAnswer } : { value };
}

/** A count of the rows a listing answers: each row is one series. */
export function listedFigure(answer: Answer | undefined, noAnswer: string): Figure {
  if (!answer) return { unknown: noAnswer };
  if ('failed' in answer) return { unknown: answer.failed };
  return { value: answer.series?.values?.length ?? 0 };
}

/** The time of the one point of a first or last answer; undefined without a point. */
export function pointTime(answer: Answer | undefined): string | undefined {
  if (!answer || 'failed' in answer || !answer.series) return undefined;
  const time = cellsByName(answer.series)(answer.series.values?.[0] ?? [], 'time');
  return typeof time === 'string' && time !== '' ? time : undefined;
}

/** Runs a statement and keeps its failure as an answer, so that one figure's failure spares the rest. */
export async function answerOf(run: () => Promise<Series | null>): Promise<Answer> {
  try {
    return { series: await run() };
  } catch (failure) {
    return { failed: failure instanceof Error ? failure.message : String(failure) };
  }
}

/**
 * The records a COUNT(*) answer gives: one count per field ("count_usage", ...). A point holds some
 * fields and not others, so the largest count is the number of points only when all fields count
 * alike; otherwise it is a lower bound (`exact` false).
 */
export function recordsOf(series: Series | null | undefined): { count: number; exact: boolean } {
  const columns = series?.columns ?? [];
  const row = series?.values?.[0] ?? [];
  const counts = row
    .filter((_cell, index) => (columns.length === 0 ? index > 0 || row.length === 1 : columns[index] !== 'time'))
    .map((cell) => Number(cell))
    .filter((value) => Number.isFinite(value));
  if (counts.length === 0) return { count: 0, exact: true };
  const count = Math.round(Math.max(...counts));
  return { count, exact: counts.every((value) => Math.round(value) === count) };
}
