// Splitting a tab's text into statements, finding the statement at the cursor and stripping
// comments, all on tokens of the tab's language.
import type { Dialect } from './dialects';
import { significantTokens, tokenize, upperWord, type Token } from './tokenizer';

export interface StatementSpan {
  start: number;
  end: number;
  /** Trimmed text, its terminating ";" included. */
  statement: string;
}

export type StatementType =
  'SELECT' | 'INSERT' | 'UPDATE' | 'DELETE' | 'CREATE' | 'DROP' | 'SHOW' | 'EXPLAIN' | 'UNKNOWN';

export interface ParsedStatement {
  original: string;
  cleaned: string;
  isEmpty: boolean;
  type: StatementType;
}

const DEFAULT_DIALECT: Dialect = 'influxql';

function pushSpan(spans: StatementSpan[], text: string, start: number, end: number): void {
  const raw = text.slice(start, end);
  const statement = raw.trim();
  if (statement === '') return;
  const lead = raw.length - raw.trimStart().length;
  spans.push({ start: start + lead, end: start + lead + statement.length, statement });
}

/** Statements of a text; a ";" inside quotes, comments or a regex never splits. */
export function getAllStatementSpans(text: string, dialect: Dialect = DEFAULT_DIALECT): StatementSpan[] {
  const spans: StatementSpan[] = [];
  let start = 0;
  for (const token of tokenize(text, dialect)) {
    if (token.type === 'punct' && token.text === ';') {
      pushSpan(spans, text, start, token.to);
      start = token.to;
    }
  }
  pushSpan(spans, text, start, text.length);
  return spans;
}

export function getAllStatements(text: string, dialect: Dialect = DEFAULT_DIALECT): string[] {
  return getAllStatementSpans(text, dialect).map((span) => span.statement);
}

/** The statement texts of a run, comments still in them. */
export const splitSQLStatements = getAllStatements;

/**
 * The statement around `cursor`: the first whose span reaches it, so a cursor right after a ";"
 * belongs to the statement that the ";" ends. Between statements the next one counts.
 */
export function getCurrentStatement(
  text: string,
  cursor: number,
  dialect: Dialect = DEFAULT_DIALECT,
): StatementSpan | null {
  const spans = getAllStatementSpans(text, dialect);
  let before: StatementSpan | null = null;
  for (const span of spans) {
    if (span.start <= cursor && cursor <= span.end) return span;
    if (span.end < cursor) before = span;
    else return span;
  }
  return before;
}

/** The text without comments; line breaks that ended line comments stay. */
export function removeComments(text: string, dialect: Dialect = DEFAULT_DIALECT): string {
  return tokenize(text, dialect)
    .filter((token) => token.type !== 'comment')
    .map((token) => token.text)
    .join('');
}

export function hasComments(text: string, dialect: Dialect = DEFAULT_DIALECT): boolean {
  return tokenize(text, dialect).some((token) => token.type === 'comment');
}

const STATEMENT_TYPES: readonly StatementType[] = [
  'SELECT',
  'INSERT',
  'UPDATE',
  'DELETE',
  'CREATE',
  'DROP',
  'SHOW',
  'EXPLAIN',
];

/** The kind of a statement by its first word. */
export function getStatementType(text: string, dialect: Dialect = DEFAULT_DIALECT): StatementType {
  const first = upperWord(significantTokens(tokenize(text, dialect))[0]);
  return (STATEMENT_TYPES as readonly string[]).includes(first) ? (first as StatementType) : 'UNKNOWN';
}

export function parseStatement(text: string, dialect: Dialect = DEFAULT_DIALECT): ParsedStatement {
  const cleaned = removeComments(text, dialect).trim();
  return { original: text, cleaned, isEmpty: cleaned === '', type: getStatementType(cleaned, dialect) };
}

/** Statements with and without their comments; empty ones dropped. */
export function parseMultipleSQL(text: string, dialect: Dialect = DEFAULT_DIALECT): ParsedStatement[] {
  return getAllStatements(text, dialect)
    .map((statement) => parseStatement(statement, dialect))
    .filter((parsed) => !parsed.isEmpty && !isOnlySemicolons(parsed.cleaned));
}

function isOnlySemicolons(text: string): boolean {
  return /^[;\s]*$/.test(text);
}

/** The texts to send, without comments, in order. */
export function parseStatements(text: string, dialect: Dialect = DEFAULT_DIALECT): string[] {
  return parseMultipleSQL(text, dialect).map((parsed) => parsed.cleaned);
}

/** White space outside quotes folded to one blank, and no blanks around ";". */
export function formatSQL(text: string, dialect: Dialect = DEFAULT_DIALECT): string {
  const tokens = tokenize(text, dialect);
  let out = '';
  tokens.forEach((token: Token, index: number) => {
    if (token.type !== 'space') {
      out += token.text;
      return;
    }
    const previous = tokens[index - 1];
    const next = tokens[index + 1];
    if (!previous || !next) return;
    // A line comment must keep the line break that ends it.
    if (previous.type === 'comment' && !previous.text.endsWith('*/')) {
      out += '\n';
      return;
    }
    if (previous.text === ';' || next.text === ';') return;
    out += ' ';
  });
  return out;
}

/** The first word of each statement kind that destroys data and so may need a confirmation. */
export function destructiveKind(statement: string, dialect: Dialect = DEFAULT_DIALECT): 'DELETE' | 'DROP' | null {
  const type = getStatementType(statement, dialect);
  return type === 'DELETE' || type === 'DROP' ? type : null;
}

/** What a DROP removes when it is a whole database or measurement, else null. */
export function dropTarget(statement: string, dialect: Dialect = DEFAULT_DIALECT): 'DATABASE' | 'MEASUREMENT' | null {
  const [first, second] = significantTokens(tokenize(statement, dialect)).map(upperWord);
  return first === 'DROP' && (second === 'DATABASE' || second === 'MEASUREMENT') ? second : null;
}

/** The name an INSERT names first (after INTO when it has one), without double quotes; null for other statements. */
export function insertTarget(statement: string, dialect: Dialect = DEFAULT_DIALECT): string | null {
  const tokens = significantTokens(tokenize(statement, dialect));
  if (upperWord(tokens[0]) !== 'INSERT') return null;
  const name = tokens[upperWord(tokens[1]) === 'INTO' ? 2 : 1];
  return name && name.type !== 'punct' ? name.text.replace(/"/g, '') : null;
}

/** The splitting, cleaning and classifying that a run goes through, in one place. */
export const StatementParser = {
  parseStatements,
  parseMultipleSQL,
  splitSQLStatements,
  parseStatement,
  removeComments,
  getStatementType,
  hasComments,
  formatSQL,
} as const;
