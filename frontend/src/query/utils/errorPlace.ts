// The editor range, in the tab's text, of the place where a server says a statement failed.
import type { Diagnostic } from '@codemirror/lint';

import type { ErrorPlace } from '@core';

export type { ErrorPlace } from '@core';

/** A failed statement's message, and where its server placed the failure (from its record). */
export interface StatementFailure {
  error?: string | undefined;
  place?: ErrorPlace | undefined;
}

function offsetIn(statement: string, line: number, column: number): number {
  let offset = 0;
  for (let current = 1; current < line; current += 1) {
    const next = statement.indexOf('\n', offset);
    if (next < 0) return statement.length;
    offset = next + 1;
  }
  const lineEnd = statement.indexOf('\n', offset);
  const length = (lineEnd < 0 ? statement.length : lineEnd) - offset;
  return offset + Math.min(Math.max(column - 1, 0), length);
}

/**
 * Marks for the failed statements of a run in the text they came from. A statement is looked up
 * in order; one that is not found as it was sent (its comments were removed, a time range was
 * added) is marked from its first word to the end of its first line.
 */
export function failureMarks(
  text: string,
  statements: readonly string[],
  failures: readonly StatementFailure[],
): Diagnostic[] {
  const marks: Diagnostic[] = [];
  let searchFrom = 0;
  statements.forEach((statement, index) => {
    const sent = statement.trim();
    const head = sent.split('\n')[0]!.slice(0, 12);
    const exact = sent ? text.indexOf(sent, searchFrom) : -1;
    const start = exact >= 0 ? exact : head ? text.indexOf(head, searchFrom) : -1;
    if (start < 0) return;
    searchFrom = start + Math.max(1, exact >= 0 ? sent.length : head.length);
    const { error, place: told } = failures[index] ?? {};
    if (!error) return;
    const place = exact >= 0 ? (told ?? null) : null;
    let from: number;
    let to: number;
    if (place) {
      from = start + offsetIn(sent, place.line, place.column);
      to =
        place.endLine && place.endColumn
          ? start + offsetIn(sent, place.endLine, place.endColumn)
          : start + (/^[\w.$]+/.exec(sent.slice(from - start))?.[0].length ?? 0) + (from - start);
    } else {
      from = start;
      const lineEnd = text.indexOf('\n', start);
      to = lineEnd < 0 ? text.length : lineEnd;
    }
    // A place at the very end (a statement cut short) marks its last character.
    if (to <= from) {
      if (from >= start + sent.length && from > start) from -= 1;
      to = from + 1;
    }
    marks.push({ from, to: Math.min(to, text.length), severity: 'error', message: error, source: 'server' });
  });
  return marks;
}
