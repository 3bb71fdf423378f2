// Statement formatters. They rebuild the text from its tokens: only the white space between
// tokens and the case of keywords change, so strings, quoted names, regular expressions and
// comments come out exactly as they went in and a statement means what it meant before.
import type { EditorView } from '@codemirror/view';

import { logger } from '@core';
import type { Dialect } from './dialects';
import { editorTelemetry } from './editorTelemetry';
import { tokenize, type Token } from './tokenizer';

export interface FormatOptions {
  indent: string;
  uppercase: boolean;
  /** Kept for callers; no formatter uses it. */
  linesBetweenQueries: number;
  /** PromQL only: leave the text as it is. */
  conservative: boolean;
}

export function getDefaultFormatOptions(): FormatOptions {
  return { indent: '  ', uppercase: true, linesBetweenQueries: 1, conservative: false };
}

type FormatterKind = 'influxql' | 'flux' | 'sql' | 'promql';

// InfluxQL's reserved words are case-insensitive, so writing them in capitals is always safe.
// prettier-ignore
const INFLUXQL_RESERVED = new Set([
  'SELECT', 'FROM', 'WHERE', 'GROUP', 'BY', 'ORDER', 'LIMIT', 'OFFSET', 'SLIMIT', 'SOFFSET', 'SHOW', 'CREATE',
  'DROP', 'DELETE', 'INSERT', 'INTO', 'VALUES', 'DATABASE', 'DATABASES', 'MEASUREMENT', 'MEASUREMENTS', 'SERIES',
  'TAG', 'FIELD', 'KEYS', 'RETENTION', 'POLICY', 'POLICIES', 'CONTINUOUS', 'QUERY', 'USER', 'USERS', 'AND', 'OR',
  'IN', 'AS', 'ON', 'WITH', 'DURATION', 'DISTINCT', 'ASC', 'DESC',
]);

// Function names are case-insensitive only as calls: an unquoted measurement or field that is
// called "count" or "sample" is a case-sensitive name and keeps its case.
// prettier-ignore
const INFLUXQL_CALLS = new Set([
  'FILL', 'NOW', 'MEAN', 'MEDIAN', 'MODE', 'SPREAD', 'STDDEV', 'SUM', 'COUNT', 'DISTINCT', 'INTEGRAL',
  'DERIVATIVE', 'DIFFERENCE', 'NON_NEGATIVE_DERIVATIVE', 'MOVING_AVERAGE', 'CUMULATIVE_SUM', 'HOLT_WINTERS',
  'PERCENTILE', 'TOP', 'BOTTOM', 'FIRST', 'LAST', 'MAX', 'MIN', 'SAMPLE',
]);

// prettier-ignore
const SQL_UPPERCASE = new Set([
  'SELECT', 'FROM', 'WHERE', 'JOIN', 'INNER', 'LEFT', 'RIGHT', 'FULL', 'OUTER', 'ON', 'GROUP', 'BY', 'HAVING',
  'ORDER', 'LIMIT', 'OFFSET', 'UNION', 'ALL', 'DISTINCT', 'AS', 'AND', 'OR', 'NOT', 'IN', 'EXISTS', 'BETWEEN', 'LIKE',
  'IS', 'NULL', 'TRUE', 'FALSE', 'CASE', 'WHEN', 'THEN', 'ELSE', 'END', 'INSERT', 'INTO', 'VALUES', 'UPDATE', 'SET',
  'DELETE', 'CREATE', 'DROP', 'ALTER', 'TABLE', 'INDEX', 'VIEW', 'DATABASE', 'SCHEMA', 'ASC', 'DESC',
]);

const INFLUXQL_LINE_STARTS = new Set([
  'SELECT',
  'FROM',
  'WHERE',
  'GROUP',
  'ORDER',
  'LIMIT',
  'SHOW',
  'CREATE',
  'DROP',
  'INSERT',
]);
// prettier-ignore
const SQL_LINE_STARTS = new Set([
  'SELECT', 'FROM', 'WHERE', 'JOIN', 'INNER', 'LEFT', 'RIGHT', 'GROUP', 'HAVING', 'ORDER', 'LIMIT', 'UNION',
  'INSERT', 'UPDATE', 'DELETE', 'CREATE', 'DROP', 'ALTER',
]);
const JOIN_PREFIXES = new Set(['INNER', 'LEFT', 'RIGHT']);

const COMPARISONS = new Set(['=', '!=', '<>', '<', '<=', '>', '>=', '==', '=~', '!~', '!']);

// prettier-ignore
const FLUX_STAGES = new Set([
  'from', 'range', 'filter', 'group', 'aggregatewindow', 'map', 'keep', 'drop', 'pivot', 'join', 'union', 'yield',
  'to',
]);

interface Lookup {
  next(index: number): Token | undefined;
  previous(index: number): Token | undefined;
}

function lookup(tokens: readonly Token[]): Lookup {
  const isSignificant = (token: Token): boolean => token.type !== 'space' && token.type !== 'comment';
  return {
    next(index) {
      for (let i = index + 1; i < tokens.length; i += 1) {
        const token = tokens[i];
        if (token && isSignificant(token)) return token;
      }
      return undefined;
    },
    previous(index) {
      for (let i = index - 1; i >= 0; i -= 1) {
        const token = tokens[i];
        if (token && isSignificant(token)) return token;
      }
      return undefined;
    },
  };
}

function isLineComment(token: Token): boolean {
  return token.type === 'comment' && !token.text.startsWith('/*');
}

type Separator = 0 | 1 | 2; // nothing, one blank, a line break

/** InfluxQL and SQL: one clause per line, top-level list items on indented lines. */
function formatClauses(text: string, kind: 'influxql' | 'sql', options: FormatOptions): string {
  const tokens = tokenize(text, kind);
  const around = lookup(tokens);
  const lineStarts = kind === 'influxql' ? INFLUXQL_LINE_STARTS : SQL_LINE_STARTS;

  const startsLine = (token: Token, index: number): boolean => {
    if (token.type !== 'word') return false;
    const word = token.text.toUpperCase();
    if (!lineStarts.has(word)) return false;
    if (kind === 'sql') {
      if (word === 'JOIN' && JOIN_PREFIXES.has(around.previous(index)?.text.toUpperCase() ?? '')) return false;
      if (JOIN_PREFIXES.has(word)) {
        const next = around.next(index)?.text.toUpperCase();
        return next === 'JOIN' || next === 'OUTER';
      }
    }
    return true;
  };

  const wordText = (token: Token, index: number): string => {
    const upper = token.text.toUpperCase();
    if (kind === 'influxql') {
      if (token.text === 'TIME') return 'time';
      if (!options.uppercase) return token.text;
      if (INFLUXQL_RESERVED.has(upper)) return upper;
      if (INFLUXQL_CALLS.has(upper) && around.next(index)?.text === '(') return upper;
      return token.text;
    }
    return options.uppercase && SQL_UPPERCASE.has(upper) ? upper : token.text;
  };

  let out = '';
  let pending: Separator = 0;
  let depth = 0;
  let forceBreak = false;

  tokens.forEach((token, index) => {
    if (token.type === 'space') {
      pending = Math.max(pending, token.text.includes('\n') ? 2 : 1) as Separator;
      return;
    }
    let separator: Separator = pending;
    const lineStart = startsLine(token, index);
    if (lineStart || forceBreak) separator = 2;
    const previous = around.previous(index);
    if (token.type === 'operator' && COMPARISONS.has(token.text)) separator = Math.max(separator, 1) as Separator;
    if (previous && previous.type === 'operator' && COMPARISONS.has(previous.text) && tokens[index - 1] === previous) {
      separator = Math.max(separator, 1) as Separator;
    }
    if (out === '') separator = 0;

    if (separator === 2) out += '\n' + (lineStart ? '' : options.indent);
    else if (separator === 1) out += ' ';

    out += token.type === 'word' ? wordText(token, index) : token.text;

    pending = 0;
    forceBreak = false;
    if (isLineComment(token)) forceBreak = true;
    if (token.text === '(') depth += 1;
    if (token.text === ')') depth = Math.max(0, depth - 1);
    if (token.type === 'punct' && token.text === ',' && depth === 0) {
      const next = around.next(index);
      if (next && next.text !== ',') forceBreak = true;
    }
    if (token.type === 'punct' && token.text === ';') depth = 0;
  });
  return out.trim();
}

/** Flux: one pipe stage per indented line. */
function formatFlux(text: string, options: FormatOptions): string {
  const tokens = tokenize(text, 'flux');
  const around = lookup(tokens);
  let out = '';
  let pending: Separator = 0;
  let depth = 0;
  let forceBreak = false;
  let afterComma = false;

  tokens.forEach((token, index) => {
    if (token.type === 'space') {
      pending = Math.max(pending, token.text.includes('\n') ? 2 : 1) as Separator;
      return;
    }
    const previous = around.previous(index);
    let separator: Separator = pending;
    let indent = '';
    if (afterComma && separator === 0) separator = 1;
    if (token.text === '(' && previous?.type === 'word') separator = 0;
    if (token.type === 'operator' && token.text === '|>') {
      separator = 2;
      indent = options.indent;
    } else if (previous?.text === '|>') {
      separator = 1;
    } else if (
      token.type === 'word' &&
      depth === 0 &&
      FLUX_STAGES.has(token.text.toLowerCase()) &&
      around.next(index)?.text === '(' &&
      previous?.text !== '.'
    ) {
      separator = 2;
    } else if (separator === 2) {
      // Continuation lines of a stage keep their place under the pipe.
      indent = depth > 0 ? options.indent : '';
    }
    if (forceBreak) separator = 2;
    if (out === '') separator = 0;

    if (separator === 2) out += '\n' + indent;
    else if (separator === 1) out += ' ';
    out += token.text;

    pending = 0;
    forceBreak = isLineComment(token);
    afterComma = token.text === ',';
    if (token.text === '(' || token.text === '{' || token.text === '[') depth += 1;
    if (token.text === ')' || token.text === '}' || token.text === ']') depth = Math.max(0, depth - 1);
  });
  return out.trim();
}

/** PromQL: lines re-indented by bracket depth. */
function formatPromQL(text: string, options: FormatOptions): string {
  let depth = 0;
  const lines: string[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '') continue;
    if (line.startsWith('}') || line.startsWith(')')) depth = Math.max(0, depth - 1);
    lines.push(options.indent.repeat(depth) + line);
    if (line.endsWith('{') || line.endsWith('(')) depth += 1;
  }
  return lines.join('\n');
}

function formatWith(kind: FormatterKind, text: string, options: FormatOptions): string {
  switch (kind) {
    case 'influxql':
      return formatClauses(text, 'influxql', options);
    case 'sql':
      return formatClauses(text, 'sql', options);
    case 'flux':
      return formatFlux(text, options);
    case 'promql':
      return formatPromQL(text, options);
  }
}

const KIND_OF_DIALECT: Readonly<Record<Dialect, FormatterKind>> = {
  influxql: 'influxql',
  flux: 'flux',
  sql: 'sql',
  'iotdb-sql': 'sql',
  promql: 'promql',
};

/** Formats in the tab's own language, the one the editor highlights. */
export function formatByDialect(
  text: string,
  dialect: string,
  options: FormatOptions = getDefaultFormatOptions(),
): string {
  if (text.trim() === '') return text;
  const kind = KIND_OF_DIALECT[dialect as Dialect];
  if (!kind) {
    logger.warn('Unknown dialect for formatting:', dialect);
    return text;
  }
  if (kind === 'promql' && options.conservative) return text;
  try {
    return formatWith(kind, text, options);
  } catch (error) {
    logger.warn('Formatting error:', error);
    return text;
  }
}

/**
 * Formats the whole document of an editor in one transaction; false when nothing changed or the
 * formatter failed, so the caller knows whether the text moved.
 */
export function formatDocument(
  view: Pick<EditorView, 'state' | 'dispatch'>,
  dialect: string,
  options: FormatOptions = getDefaultFormatOptions(),
): boolean {
  const timer = `format-${Date.now()}`;
  editorTelemetry.startTimer(timer);
  const text = view.state.doc.toString();
  let changed = false;
  try {
    const formatted = formatByDialect(text, dialect, options);
    if (formatted === text) {
      logger.debug('No formatting changes needed');
      return false;
    }
    view.dispatch({ changes: { from: 0, to: text.length, insert: formatted }, scrollIntoView: false });
    changed = true;
    return true;
  } catch (error) {
    logger.warn('Failed to format document:', error);
    return false;
  } finally {
    editorTelemetry.endTimer(timer, 'editor.format', { dialect, size: text.length, changed });
  }
}
