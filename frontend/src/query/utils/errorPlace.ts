// Where a server says its failure lies, and the editor range that place is in the tab's text.
import type { Diagnostic } from '@codemirror/lint';

export interface ErrorPlace {
  /** 1-based line and column within the statement as it was sent. */
  line: number;
  column: number;
  endLine?: number;
  endColumn?: number;
}

/**
 * The place in a failure text: InfluxQL's "at line 1, char 8", Flux's "@1:8-1:12" and IoTDB's
 * "line 1:7" (whose column counts from 0).
 */
export function errorPlace(text: string): ErrorPlace | null {
  const influxql = /\bat line (\d+), char (\d+)/i.exec(text);
  if (influxql) return { line: Number(influxql[1]), column: Number(influxql[2]) };
  const flux = /@(\d+):(\d+)(?:-(\d+):(\d+))?/.exec(text);
  if (flux) {
    const place: ErrorPlace = { line: Number(flux[1]), column: Number(flux[2]) };
    if (flux[3] && flux[4]) {
      place.endLine = Number(flux[3]);
      place.endColumn = Number(flux[4]);
    }
    return place;
  }
  const iotdb = /\bline (\d+):(\d+)\b/i.exec(text);
  if (iotdb) return { line: Number(iotdb[1]), column: Number(iotdb[2]) + 1 };
  return null;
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
  errors: readonly (string | undefined)[],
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
    const error = errors[index];
    if (!error) return;
    const place = exact >= 0 ? errorPlace(error) : null;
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
