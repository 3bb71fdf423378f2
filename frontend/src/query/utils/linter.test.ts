import { describe, expect, it } from 'vitest';

import { lintDocument } from './linter';

type Row = {
  name: string;
  dialect: string;
  text: string;
  expected: { from: number; to: number; severity: string; message: string }[];
};

const rows: Row[] = [
  { name: 'clean InfluxQL', dialect: 'influxql', text: "SELECT a FROM b WHERE c = 'x'", expected: [] },
  {
    name: 'unbalanced closing parenthesis',
    dialect: 'influxql',
    text: 'SELECT a) FROM b',
    expected: [{ from: 8, to: 9, severity: 'error', message: 'Unmatched closing parenthesis' }],
  },
  {
    name: 'unclosed opening at depth one',
    dialect: 'influxql',
    text: 'SELECT mean((a) FROM b',
    expected: [{ from: 11, to: 12, severity: 'error', message: 'Unmatched opening parenthesis' }],
  },
  {
    name: 'unclosed string',
    dialect: 'sql',
    text: "SELECT a FROM b WHERE c = 'x",
    expected: [{ from: 26, to: 27, severity: 'error', message: 'Unclosed string literal' }],
  },
  {
    name: 'quotes and brackets in comments do not count',
    dialect: 'influxql',
    text: "SELECT a FROM b -- don't (",
    expected: [],
  },
  {
    name: 'missing FROM',
    dialect: 'influxql',
    text: 'select 1 where x',
    expected: [
      { from: 0, to: 6, severity: 'warning', message: 'SELECT statement without FROM clause' },
      { from: 9, to: 14, severity: 'error', message: 'WHERE clause without FROM clause' },
    ],
  },
  {
    name: 'GROUP BY without SELECT',
    dialect: 'iotdb-sql',
    text: 'SHOW x FROM y GROUP BY z',
    expected: [{ from: 14, to: 22, severity: 'error', message: 'GROUP BY without SELECT' }],
  },
  {
    name: 'Flux without a pipe',
    dialect: 'flux',
    text: 'from(bucket:"b")',
    expected: [{ from: 0, to: 0, severity: 'info', message: 'Flux queries typically use pipe operators (|>)' }],
  },
  {
    name: 'Flux brackets and braces',
    dialect: 'flux',
    text: 'x = [1, 2 |> map(fn: (r) => ({r with a: 1})',
    expected: [
      { from: 16, to: 17, severity: 'error', message: 'Unmatched opening parenthesis' },
      { from: 4, to: 5, severity: 'error', message: 'Unmatched opening bracket' },
    ],
  },
  {
    name: 'PromQL brace',
    dialect: 'promql',
    text: 'up{job="a"}}',
    expected: [{ from: 11, to: 12, severity: 'error', message: 'Unmatched closing brace' }],
  },
];

describe('lintDocument', () => {
  it.each(rows)('$name', ({ dialect, text, expected }) => {
    expect(lintDocument(text, dialect)).toEqual(expected);
  });
});
