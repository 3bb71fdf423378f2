// What the page reads out of a statement's text (the bucket a Flux text reads, the measurement a
// statement names, the clause the cursor stands in) goes through the dialect's tokens, so a word
// inside a comment, a string or a quoted name never counts as the statement's own.
import type { Dialect } from './dialects';
import { significantTokens, tokenize, upperWord, type Token } from './tokenizer';

/** A quoted token's text without its quotes, its backslash escapes undone. */
function unquoted(token: Token): string {
  return token.text.slice(1, -1).replace(/\\(.)/g, '$1');
}

function closedQuote(token: Token | undefined): token is Token {
  return (
    token !== undefined &&
    (token.type === 'string' || token.type === 'identifier') &&
    !token.unterminated &&
    token.text.length > 2
  );
}

/** The bucket a Flux text reads: the `bucket` argument of its first from(...) that names one. */
export function fluxBucket(text: string): string | null {
  const tokens = significantTokens(tokenize(text, 'flux'));
  for (let at = 0; at < tokens.length; at += 1) {
    if (tokens[at]!.type !== 'word' || tokens[at]!.text !== 'from' || tokens[at + 1]?.text !== '(') continue;
    let depth = 0;
    for (let inner = at + 1; inner < tokens.length; inner += 1) {
      const token = tokens[inner]!;
      if (token.text === '(') depth += 1;
      else if (token.text === ')' && --depth === 0) break;
      // An argument of this call's own, not of a call inside it.
      else if (depth === 1 && token.type === 'word' && token.text === 'bucket' && tokens[inner + 1]?.text === ':') {
        const value = tokens[inner + 2];
        if (value?.type === 'string' && closedQuote(value)) return unquoted(value);
      }
    }
  }
  return null;
}

/** One segment of a dotted name at `at`: a quoted name, or a bare word with its hyphens. */
function nameSegment(tokens: readonly Token[], at: number): { name: string; next: number } | null {
  const first = tokens[at];
  if (!first) return null;
  if (first.type === 'identifier') return closedQuote(first) ? { name: unquoted(first), next: at + 1 } : null;
  if (first.type !== 'word') return null;
  let name = first.text;
  let next = at + 1;
  // cpu-load: the lexer splits a bare name at its hyphens; the pieces touch.
  while (
    tokens[next]?.text === '-' &&
    tokens[next]!.from === tokens[next - 1]!.to &&
    (tokens[next + 1]?.type === 'word' || tokens[next + 1]?.type === 'number') &&
    tokens[next + 1]!.from === tokens[next]!.to
  ) {
    name += `-${tokens[next + 1]!.text}`;
    next += 2;
  }
  return { name, next };
}

/** The measurement a statement reads: the last segment of its FROM's name, else a Flux measurement filter. */
export function tableNamedIn(text: string, dialect: Dialect = 'influxql'): string | null {
  const tokens = significantTokens(tokenize(text, dialect));
  const from = tokens.findIndex((token) => upperWord(token) === 'FROM');
  if (from >= 0) {
    // "db"."rp"."m" and db.rp.m name the measurement last.
    let segment = nameSegment(tokens, from + 1);
    let last: string | null = null;
    while (segment) {
      last = segment.name;
      if (tokens[segment.next]?.text !== '.') break;
      segment = nameSegment(tokens, segment.next + 1);
    }
    if (last !== null) return last;
  }
  // r._measurement == "cpu"
  for (let at = 0; at + 2 < tokens.length; at += 1) {
    const word = tokens[at]!;
    if (word.type !== 'word' || !/^_?measurement$/i.test(word.text)) continue;
    if (tokens[at + 1]?.text !== '==' && tokens[at + 1]?.text !== '=') continue;
    const value = tokens[at + 2];
    if (closedQuote(value)) return unquoted(value);
  }
  return null;
}

export type ClauseBefore = 'bucket' | 'from' | 'select' | 'where' | 'group' | 'other';

/** Whether a token is part of a name still being typed (db.rp.c, "cp, a bucket's my-b). */
function partOfTypedName(token: Token, bucket: boolean): boolean {
  if (token.type === 'word' || token.type === 'number') return true;
  if (token.type === 'punct' && token.text === '.') return true;
  if (bucket && token.type === 'operator' && token.text === '-') return true;
  return (token.type === 'identifier' || token.type === 'string') && token.unterminated === true;
}

/** The tokens before the name being typed at the end of `text`. */
function beforeTypedName(tokens: readonly Token[], bucket: boolean): Token[] {
  let end = tokens.length;
  while (end > 0 && partOfTypedName(tokens[end - 1]!, bucket)) {
    const token = tokens[end - 1]!;
    end -= 1;
    // An opening quote starts the name: nothing before it belongs to it.
    if (token.unterminated) break;
  }
  return tokens.slice(0, end);
}

/** The clause the end of `text` (the text before the cursor) stands in, by the word before it. */
export function clauseBefore(text: string, dialect: Dialect): ClauseBefore {
  const tokens = tokenize(text, dialect);
  if (dialect === 'flux') {
    const before = significantTokens(beforeTypedName(tokens, true));
    const colon = before[before.length - 1];
    const word = before[before.length - 2];
    if (colon?.text === ':' && word?.type === 'word' && word.text === 'bucket') return 'bucket';
  }
  const before = beforeTypedName(tokens, false);
  // A clause word, then white space: the name after it is what is typed now.
  if (before[before.length - 1]?.type !== 'space') return 'other';
  const meaningful = significantTokens(before);
  const last = upperWord(meaningful[meaningful.length - 1]);
  if (last === 'FROM') return 'from';
  if (last === 'SELECT') return 'select';
  if (last === 'WHERE') return 'where';
  if (last === 'BY' && upperWord(meaningful[meaningful.length - 2]) === 'GROUP') return 'group';
  return 'other';
}

const AFTER_GROUP_BY = new Set(['ORDER', 'LIMIT', 'OFFSET', 'SLIMIT', 'SOFFSET', 'HAVING', 'FILL', 'TZ']);

/** The items of a statement's first GROUP BY, each as written, up to the clause after it. */
export function groupByItems(statement: string, dialect: Dialect = 'sql'): string[] {
  const tokens = significantTokens(tokenize(statement, dialect));
  const group = tokens.findIndex((token, at) => upperWord(token) === 'GROUP' && upperWord(tokens[at + 1]) === 'BY');
  if (group < 0) return [];
  const items: string[] = [];
  let depth = 0;
  let first: Token | null = null;
  let last: Token | null = null;
  const close = (): void => {
    if (first && last) items.push(statement.slice(first.from, last.to));
    first = last = null;
  };
  for (const token of tokens.slice(group + 2)) {
    if (depth === 0 && (token.text === ';' || AFTER_GROUP_BY.has(upperWord(token)))) break;
    if (token.text === '(') depth += 1;
    else if (token.text === ')') depth -= 1;
    if (token.text === ',' && depth === 0) {
      close();
      continue;
    }
    first ??= token;
    last = token;
  }
  close();
  return items;
}
