import { describe, expect, it } from 'vitest';

import type { Dialect } from './dialects';
import { initialScanState, scanToken, tokenize, type TokenType } from './tokenizer';

type Row = { name: string; dialect: Dialect; text: string; tokens: [TokenType, string][] };

const rows: Row[] = [
  {
    name: 'InfluxQL select with a string and a number',
    dialect: 'influxql',
    text: "SELECT v FROM cpu WHERE host='a' LIMIT 5",
    tokens: [
      ['word', 'SELECT'],
      ['word', 'v'],
      ['word', 'FROM'],
      ['word', 'cpu'],
      ['word', 'WHERE'],
      ['word', 'host'],
      ['operator', '='],
      ['string', "'a'"],
      ['word', 'LIMIT'],
      ['number', '5'],
    ],
  },
  {
    name: 'regex after =~ keeps a hash and a slash escape',
    dialect: 'influxql',
    text: 'host =~ /web#1\\/x/',
    tokens: [
      ['word', 'host'],
      ['operator', '=~'],
      ['regex', '/web#1\\/x/'],
    ],
  },
  {
    name: 'regex measurement after FROM, division elsewhere',
    dialect: 'influxql',
    text: 'SELECT a / 2 FROM /cpu.*/',
    tokens: [
      ['word', 'SELECT'],
      ['word', 'a'],
      ['operator', '/'],
      ['number', '2'],
      ['word', 'FROM'],
      ['regex', '/cpu.*/'],
    ],
  },
  {
    name: 'doubled and backslash-escaped quotes stay inside the string',
    dialect: 'influxql',
    text: "'it''s' 'a\\'b'",
    tokens: [
      ['string', "'it''s'"],
      ['string', "'a\\'b'"],
    ],
  },
  {
    name: 'double quotes are a name in InfluxQL',
    dialect: 'influxql',
    text: '"my measurement";',
    tokens: [
      ['identifier', '"my measurement"'],
      ['punct', ';'],
    ],
  },
  {
    name: 'duration is a number followed by a name',
    dialect: 'influxql',
    text: 'now() - 5m',
    tokens: [
      ['word', 'now'],
      ['punct', '('],
      ['punct', ')'],
      ['operator', '-'],
      ['number', '5'],
      ['word', 'm'],
    ],
  },
  {
    name: 'line and block comments',
    dialect: 'influxql',
    text: "-- a 'quote\nSELECT /* ; */ 1",
    tokens: [
      ['comment', "-- a 'quote"],
      ['word', 'SELECT'],
      ['comment', '/* ; */'],
      ['number', '1'],
    ],
  },
  {
    name: 'Flux pipe, regex and comment',
    dialect: 'flux',
    text: 'from(bucket:"b") |> filter(fn: (r) => r.host =~ /web.*/) // done',
    tokens: [
      ['word', 'from'],
      ['punct', '('],
      ['word', 'bucket'],
      ['punct', ':'],
      ['string', '"b"'],
      ['punct', ')'],
      ['operator', '|>'],
      ['word', 'filter'],
      ['punct', '('],
      ['word', 'fn'],
      ['punct', ':'],
      ['punct', '('],
      ['word', 'r'],
      ['punct', ')'],
      ['operator', '=>'],
      ['word', 'r'],
      ['punct', '.'],
      ['word', 'host'],
      ['operator', '=~'],
      ['regex', '/web.*/'],
      ['punct', ')'],
      ['comment', '// done'],
    ],
  },
  {
    name: 'IoTDB path is one token, backquotes a name',
    dialect: 'iotdb-sql',
    text: 'SELECT s1 FROM root.sg1.d1.* WHERE `a b` > 1',
    tokens: [
      ['word', 'SELECT'],
      ['word', 's1'],
      ['word', 'FROM'],
      ['path', 'root.sg1.d1.*'],
      ['word', 'WHERE'],
      ['identifier', '`a b`'],
      ['operator', '>'],
      ['number', '1'],
    ],
  },
  {
    name: 'PromQL names with colons and a hash comment',
    dialect: 'promql',
    text: 'rate(job:http_requests[5m]) # per second',
    tokens: [
      ['word', 'rate'],
      ['punct', '('],
      ['word', 'job:http_requests'],
      ['punct', '['],
      ['number', '5'],
      ['word', 'm'],
      ['punct', ']'],
      ['punct', ')'],
      ['comment', '# per second'],
    ],
  },
];

describe('tokenize', () => {
  it.each(rows)('$name', (row) => {
    const tokens = tokenize(row.text, row.dialect)
      .filter((token) => token.type !== 'space')
      .map((token) => [token.type, token.text]);
    expect(tokens).toEqual(row.tokens);
  });

  it('covers the text without gaps', () => {
    const text = 'SELECT * FROM "a" WHERE x =~ /y/ -- z\n; /* open';
    const tokens = tokenize(text, 'influxql');
    expect(tokens.map((token) => token.text).join('')).toBe(text);
    expect(tokens.at(-1)).toMatchObject({ type: 'comment', unterminated: true });
  });

  it('marks an unclosed string', () => {
    expect(tokenize("WHERE a = 'x", 'influxql').at(-1)).toMatchObject({ type: 'string', unterminated: true });
  });

  it('carries a block comment from one editor line to the next', () => {
    const state = initialScanState();
    const first = scanToken('a /* start', 2, 'flux', state);
    expect(first).toMatchObject({ type: 'comment', unterminated: true });
    expect(state.blockComment).toBe(true);
    const second = scanToken('end */ b', 0, 'flux', state);
    expect(second).toMatchObject({ type: 'comment', text: 'end */' });
    expect(state.blockComment).toBe(false);
  });
});
