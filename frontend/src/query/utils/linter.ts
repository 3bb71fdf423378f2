// Lint rules shown while typing. They read tokens, so a quote or bracket inside a comment or a
// string never counts.
import { logger } from '@core';
import type { Dialect } from './dialects';
import { significantTokens, tokenize, upperWord, type Token } from './tokenizer';

export type Severity = 'error' | 'warning' | 'info';

export interface Diagnostic {
  from: number;
  to: number;
  severity: Severity;
  message: string;
}

type RuleSet = 'sql' | 'flux' | 'promql';

function ruleSetOf(dialect: string): RuleSet {
  if (dialect === 'flux') return 'flux';
  if (dialect === 'promql') return 'promql';
  return 'sql';
}

function lexerOf(dialect: string): Dialect {
  return dialect === 'flux' || dialect === 'promql' || dialect === 'iotdb-sql' || dialect === 'sql'
    ? dialect
    : 'influxql';
}

interface BracketKind {
  open: string;
  close: string;
  unmatchedOpen: string;
  unmatchedClose: string;
}

const PARENTHESIS: BracketKind = {
  open: '(',
  close: ')',
  unmatchedOpen: 'Unmatched opening parenthesis',
  unmatchedClose: 'Unmatched closing parenthesis',
};
const BRACKET: BracketKind = {
  open: '[',
  close: ']',
  unmatchedOpen: 'Unmatched opening bracket',
  unmatchedClose: 'Unmatched closing bracket',
};
const BRACE: BracketKind = {
  open: '{',
  close: '}',
  unmatchedOpen: 'Unmatched opening brace',
  unmatchedClose: 'Unmatched closing brace',
};

function checkBrackets(tokens: readonly Token[], kind: BracketKind, out: Diagnostic[]): void {
  let depth = 0;
  let outermostOpen: Token | null = null;
  for (const token of tokens) {
    if (token.type !== 'punct') continue;
    if (token.text === kind.open) {
      if (depth === 0) outermostOpen = token;
      depth += 1;
    } else if (token.text === kind.close) {
      depth -= 1;
      if (depth < 0) {
        out.push({ from: token.from, to: token.to, severity: 'error', message: kind.unmatchedClose });
        depth = 0;
      }
    }
  }
  if (depth > 0 && outermostOpen) {
    out.push({
      from: outermostOpen.from,
      to: outermostOpen.to,
      severity: 'error',
      message: kind.unmatchedOpen,
    });
  }
}

function checkStrings(tokens: readonly Token[], out: Diagnostic[]): void {
  for (const token of tokens) {
    if (token.unterminated && (token.type === 'string' || token.type === 'identifier')) {
      out.push({ from: token.from, to: token.from + 1, severity: 'error', message: 'Unclosed string literal' });
    }
  }
}

function firstWord(tokens: readonly Token[], word: string): Token | undefined {
  return tokens.find((token) => upperWord(token) === word);
}

function checkClauses(tokens: readonly Token[], out: Diagnostic[]): void {
  const select = firstWord(tokens, 'SELECT');
  const from = firstWord(tokens, 'FROM');
  const where = firstWord(tokens, 'WHERE');
  if (select && !from) {
    out.push({
      from: select.from,
      to: select.to,
      severity: 'warning',
      message: 'SELECT statement without FROM clause',
    });
  }
  if (where && !from) {
    out.push({ from: where.from, to: where.to, severity: 'error', message: 'WHERE clause without FROM clause' });
  }
  const groupIndex = tokens.findIndex(
    (token, index) => upperWord(token) === 'GROUP' && upperWord(tokens[index + 1]) === 'BY',
  );
  if (groupIndex >= 0 && !select) {
    const group = tokens[groupIndex] as Token;
    const by = tokens[groupIndex + 1] as Token;
    out.push({ from: group.from, to: by.to, severity: 'error', message: 'GROUP BY without SELECT' });
  }
}

/** Diagnostics for a whole document in a dialect; a failure gives none. */
export function lintDocument(text: string, dialect: string): Diagnostic[] {
  try {
    const tokens = significantTokens(tokenize(text, lexerOf(dialect)));
    const out: Diagnostic[] = [];
    const rules = ruleSetOf(dialect);
    if (rules === 'sql') {
      checkStrings(tokens, out);
      checkBrackets(tokens, PARENTHESIS, out);
      checkClauses(tokens, out);
    } else if (rules === 'flux') {
      checkStrings(tokens, out);
      checkBrackets(tokens, PARENTHESIS, out);
      checkBrackets(tokens, BRACKET, out);
      checkBrackets(tokens, BRACE, out);
      const reads = tokens.some((token, at) => token.text === 'from' && tokens[at + 1]?.text === '(');
      if (reads && !tokens.some((token) => token.text === '|>')) {
        out.push({ from: 0, to: 0, severity: 'info', message: 'Flux queries typically use pipe operators (|>)' });
      }
    } else {
      checkBrackets(tokens, BRACE, out);
      checkBrackets(tokens, PARENTHESIS, out);
    }
    return out;
  } catch (error) {
    logger.warn('Linting error:', error);
    return [];
  }
}
