// One lexer per statement language. Everything that rewrites or inspects statement text (the
// splitter, the formatter, the linter, the time filter) reads these tokens, so a quote, a comment
// or a regular expression is never mistaken for statement structure.
import type { Dialect } from './dialects';

export type TokenType =
  'space' | 'comment' | 'string' | 'identifier' | 'regex' | 'number' | 'operator' | 'punct' | 'word' | 'path' | 'other';

export interface Token {
  type: TokenType;
  text: string;
  from: number;
  to: number;
  /** A string, quoted name, regex or block comment that the text ends inside. */
  unterminated?: boolean;
}

/** What a scan must carry from one token (or one editor line) to the next. */
export interface ScanState {
  blockComment: boolean;
  /** Type and text of the last token that was neither space nor comment. */
  prevType: TokenType | null;
  prevText: string;
}

export function initialScanState(): ScanState {
  return { blockComment: false, prevType: null, prevText: '' };
}

interface QuoteRule {
  quote: string;
  type: 'string' | 'identifier';
}

interface LexRules {
  lineComments: readonly string[];
  blockComments: boolean;
  quotes: readonly QuoteRule[];
  regex: boolean;
  paths: boolean;
  operators: readonly string[];
  operatorChars: string;
  punctuation: string;
  wordExtra: string;
}

const SQL_OPERATORS = ['<>', '!=', '<=', '>=', '==', '=~', '!~', '||'];

const RULES: Readonly<Record<Dialect, LexRules>> = {
  influxql: {
    lineComments: ['--', '#'],
    blockComments: true,
    quotes: [
      { quote: "'", type: 'string' },
      { quote: '"', type: 'identifier' },
    ],
    regex: true,
    paths: false,
    operators: ['=~', '!~', '!=', '<>', '<=', '>=', '=='],
    operatorChars: '+-*/%=<>!~&|^',
    punctuation: '(),.;:',
    wordExtra: '',
  },
  flux: {
    lineComments: ['//'],
    blockComments: true,
    quotes: [{ quote: '"', type: 'string' }],
    regex: true,
    paths: false,
    operators: ['|>', '=>', '<-', '==', '!=', '<=', '>=', '=~', '!~'],
    operatorChars: '+-*/%<>=!^?',
    punctuation: '(){}[],.;:',
    wordExtra: '',
  },
  'iotdb-sql': {
    lineComments: ['--', '//'],
    blockComments: true,
    quotes: [
      { quote: "'", type: 'string' },
      { quote: '"', type: 'string' },
      { quote: '`', type: 'identifier' },
    ],
    regex: false,
    paths: true,
    operators: SQL_OPERATORS,
    operatorChars: '+-*/%<>=!|&',
    punctuation: '(),.;[]',
    wordExtra: '',
  },
  sql: {
    lineComments: ['--', '#'],
    blockComments: true,
    quotes: [
      { quote: "'", type: 'string' },
      { quote: '"', type: 'identifier' },
      { quote: '`', type: 'identifier' },
    ],
    regex: false,
    paths: false,
    operators: SQL_OPERATORS,
    operatorChars: '+-*/%<>=!|&^~',
    punctuation: '(),.;[]:',
    wordExtra: '',
  },
  promql: {
    lineComments: ['#'],
    blockComments: false,
    quotes: [
      { quote: '"', type: 'string' },
      { quote: "'", type: 'string' },
      { quote: '`', type: 'string' },
    ],
    regex: false,
    paths: false,
    operators: ['==', '!=', '<=', '>=', '=~', '!~'],
    operatorChars: '+-*/%^<>=!',
    punctuation: '(){}[],',
    wordExtra: ':',
  },
};

// Words after which a slash opens a regular expression rather than dividing.
const REGEX_AFTER_WORDS = new Set(['from', 'select', 'where', 'and', 'or', 'not', 'by', 'return', 'on', 'with']);

function isWordStart(ch: string): boolean {
  return /[A-Za-z_]/.test(ch);
}

function isWordPart(ch: string, extra: string): boolean {
  return /[A-Za-z0-9_]/.test(ch) || (extra !== '' && extra.includes(ch));
}

function isDigit(ch: string | undefined): boolean {
  return ch !== undefined && ch >= '0' && ch <= '9';
}

function regexMayStart(state: ScanState): boolean {
  switch (state.prevType) {
    case null:
    case 'operator':
      return true;
    case 'punct':
      return state.prevText !== ')' && state.prevText !== ']' && state.prevText !== '}';
    case 'word':
      return REGEX_AFTER_WORDS.has(state.prevText.toLowerCase());
    default:
      return false;
  }
}

/** End of a quoted text opened at `from`; a backslash or a doubled quote keeps it open. */
function scanQuoted(text: string, from: number, quote: string): { end: number; closed: boolean } {
  let pos = from + 1;
  while (pos < text.length) {
    const ch = text[pos];
    if (ch === '\\') {
      pos += 2;
      continue;
    }
    if (ch === quote) {
      if (text[pos + 1] === quote) {
        pos += 2;
        continue;
      }
      return { end: pos + 1, closed: true };
    }
    pos += 1;
  }
  return { end: text.length, closed: false };
}

/** End of a regular expression opened at `from`, or -1 when no closing slash is on that line. */
function scanRegex(text: string, from: number): number {
  let pos = from + 1;
  while (pos < text.length) {
    const ch = text[pos];
    if (ch === '\n') return -1;
    if (ch === '\\') {
      pos += 2;
      continue;
    }
    if (ch === '/') return pos + 1;
    pos += 1;
  }
  return -1;
}

function scanNumber(text: string, from: number): number {
  let pos = from;
  while (isDigit(text[pos])) pos += 1;
  if (text[pos] === '.' && isDigit(text[pos + 1])) {
    pos += 1;
    while (isDigit(text[pos])) pos += 1;
  }
  if (
    (text[pos] === 'e' || text[pos] === 'E') &&
    (isDigit(text[pos + 1]) || ((text[pos + 1] === '+' || text[pos + 1] === '-') && isDigit(text[pos + 2])))
  ) {
    pos += 2;
    while (isDigit(text[pos])) pos += 1;
  }
  return pos;
}

/**
 * Reads the token that starts at `pos`. `state` is updated in place so that a caller can feed
 * one editor line at a time and keep block comments and the regex rule right across lines.
 */
export function scanToken(text: string, pos: number, dialect: Dialect, state: ScanState): Token {
  const rules = RULES[dialect];
  const make = (type: TokenType, end: number, unterminated = false): Token => {
    const token: Token = { type, text: text.slice(pos, end), from: pos, to: end };
    if (unterminated) token.unterminated = true;
    if (type !== 'space' && type !== 'comment') {
      state.prevType = type;
      state.prevText = token.text;
    }
    return token;
  };

  if (state.blockComment) {
    const close = text.indexOf('*/', pos);
    if (close < 0) return make('comment', text.length, true);
    state.blockComment = false;
    return make('comment', close + 2);
  }

  const ch = text[pos] ?? '';
  if (/\s/.test(ch)) {
    let end = pos + 1;
    while (end < text.length && /\s/.test(text[end] ?? '')) end += 1;
    return make('space', end);
  }
  for (const marker of rules.lineComments) {
    if (text.startsWith(marker, pos)) {
      const newline = text.indexOf('\n', pos);
      return make('comment', newline < 0 ? text.length : newline);
    }
  }
  if (rules.blockComments && text.startsWith('/*', pos)) {
    const close = text.indexOf('*/', pos + 2);
    if (close < 0) {
      state.blockComment = true;
      return make('comment', text.length, true);
    }
    return make('comment', close + 2);
  }
  for (const rule of rules.quotes) {
    if (ch === rule.quote) {
      const { end, closed } = scanQuoted(text, pos, rule.quote);
      return make(rule.type, end, !closed);
    }
  }
  if (rules.regex && ch === '/' && regexMayStart(state)) {
    const end = scanRegex(text, pos);
    if (end > 0) return make('regex', end);
  }
  if (rules.paths && /^root\b/i.test(text.slice(pos, pos + 5)) && text[pos + 4] === '.') {
    const match = /^root(?:\.(?:[A-Za-z0-9_*]+|`[^`]*`))+/i.exec(text.slice(pos));
    if (match) return make('path', pos + match[0].length);
  }
  if (isDigit(ch) || (ch === '.' && isDigit(text[pos + 1]))) {
    return make('number', scanNumber(text, pos));
  }
  for (const operator of rules.operators) {
    if (text.startsWith(operator, pos)) return make('operator', pos + operator.length);
  }
  if (rules.operatorChars.includes(ch)) return make('operator', pos + 1);
  if (rules.punctuation.includes(ch)) return make('punct', pos + 1);
  if (isWordStart(ch)) {
    let end = pos + 1;
    while (end < text.length && isWordPart(text[end] ?? '', rules.wordExtra)) end += 1;
    return make('word', end);
  }
  return make('other', pos + 1);
}

/** All tokens of a text, white space and comments included, covering it without gaps. */
export function tokenize(text: string, dialect: Dialect): Token[] {
  const state = initialScanState();
  const tokens: Token[] = [];
  let pos = 0;
  while (pos < text.length) {
    const token = scanToken(text, pos, dialect, state);
    tokens.push(token);
    pos = token.to;
  }
  return tokens;
}

/** Tokens that carry meaning: no white space, no comments. */
export function significantTokens(tokens: readonly Token[]): Token[] {
  return tokens.filter((token) => token.type !== 'space' && token.type !== 'comment');
}

/** The word in upper case, or the empty text for any other token. */
export function upperWord(token: Token | undefined): string {
  return token && token.type === 'word' ? token.text.toUpperCase() : '';
}
