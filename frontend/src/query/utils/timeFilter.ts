// The query toolbar's time range, added to InfluxDB 1.x SELECT statements. The statement is
// edited on its tokens: the filter goes into the outer query's WHERE, and an existing condition
// is kept whole in parentheses so that an OR in it cannot widen the range.
import { quoteInfluxString } from '@core';
import { significantTokens, tokenize, upperWord, type Token } from './tokenizer';

export type TimeRangeValue = 'none' | '1h' | '6h' | '12h' | '1d' | '3d' | '7d' | '30d' | 'custom';

export interface TimeFilter {
  label: string;
  value: TimeRangeValue | string;
  start?: string;
  end?: string;
}

export interface TimeFilterConnection {
  dbType?: string;
  version?: string;
}

// Clauses that may follow the WHERE condition of an InfluxQL SELECT.
const AFTER_WHERE = new Set(['GROUP', 'ORDER', 'LIMIT', 'OFFSET', 'SLIMIT', 'SOFFSET', 'FILL', 'TZ', 'INTO']);

function quoteBound(bound: string): string {
  if (bound.includes('now()') || bound.includes('NOW()')) return bound;
  return quoteInfluxString(bound);
}

/** The condition for a range, or null when the range sets none. */
export function timeCondition(range: TimeFilter | null | undefined): string | null {
  if (!range || range.value === 'none') return null;
  if (range.start && range.end) return `time >= ${quoteBound(range.start)} AND time <= ${quoteBound(range.end)}`;
  if (range.value.includes('h')) return `time >= now() - ${range.value}`;
  return null;
}

/** Whether a connection speaks InfluxQL 1.x; an unknown connection is taken to. */
export function takesTimeFilter(connection: TimeFilterConnection | null | undefined): boolean {
  if (!connection) return true;
  if ((connection.dbType ?? 'influxdb') !== 'influxdb') return false;
  return (connection.version ?? '1.x') === '1.x';
}

function isTimeReference(token: Token): boolean {
  if (token.type === 'word') return token.text.toLowerCase() === 'time';
  if (token.type === 'identifier') return token.text.slice(1, -1).toLowerCase() === 'time';
  return false;
}

/**
 * The statement with the range's condition, or the statement unchanged: only a SELECT of a
 * 1.x connection gets one, and only when its own WHERE does not already restrict time.
 */
export function applyTimeFilter(
  statement: string,
  range: TimeFilter | null | undefined,
  connection?: TimeFilterConnection | null,
): string {
  const condition = timeCondition(range);
  if (!condition || !takesTimeFilter(connection)) return statement;

  const tokens = significantTokens(tokenize(statement, 'influxql'));
  if (upperWord(tokens[0]) !== 'SELECT') return statement;

  // Positions of the outer query's clauses (depth 0).
  let depth = 0;
  let fromIndex = -1;
  let whereIndex = -1;
  let endIndex = tokens.length;
  for (let index = 0; index < tokens.length; index += 1) {
    const token = tokens[index] as Token;
    if (token.text === '(') depth += 1;
    else if (token.text === ')') depth -= 1;
    if (depth !== 0) continue;
    if (token.type === 'punct' && token.text === ';') {
      endIndex = index;
      break;
    }
    const word = upperWord(token);
    if (word === 'FROM' && fromIndex < 0) fromIndex = index;
    else if (word === 'WHERE' && whereIndex < 0 && fromIndex >= 0) whereIndex = index;
  }
  if (fromIndex < 0) return statement;

  // The clause after the sources or after the condition ends where the next clause begins.
  const clauseEnd = (from: number): number => {
    let level = 0;
    for (let index = from; index < endIndex; index += 1) {
      const token = tokens[index] as Token;
      if (token.text === '(') level += 1;
      else if (token.text === ')') level -= 1;
      else if (level === 0 && AFTER_WHERE.has(upperWord(token))) return index;
    }
    return endIndex;
  };

  if (whereIndex >= 0) {
    const conditionEnd = clauseEnd(whereIndex + 1);
    const conditionTokens = tokens.slice(whereIndex + 1, conditionEnd);
    if (conditionTokens.some(isTimeReference)) return statement;
    const first = conditionTokens[0];
    const last = conditionTokens[conditionTokens.length - 1];
    if (!first || !last) {
      const where = tokens[whereIndex] as Token;
      return `${statement.slice(0, where.to)} ${condition}${statement.slice(where.to)}`;
    }
    const original = statement.slice(first.from, last.to);
    return `${statement.slice(0, first.from)}${condition} AND (${original})${statement.slice(last.to)}`;
  }

  const sourcesEnd = clauseEnd(fromIndex + 1);
  const lastSource = tokens[sourcesEnd - 1];
  if (!lastSource || sourcesEnd - 1 === fromIndex) return statement;
  return `${statement.slice(0, lastSource.to)} WHERE ${condition}${statement.slice(lastSource.to)}`;
}
