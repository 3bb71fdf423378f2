import { describe, expect, it } from 'vitest';

import { modulesMatching } from '../../test/pageModules';

import { groupByColumns } from './chartData';
import { clauseBefore, fluxBucket, groupByItems, tableNamedIn } from './statementReaders';

// Each reader goes by the statement's tokens: the same words inside a comment, a string or a
// quoted name are not the statement's own.
describe('the bucket a Flux text reads', () => {
  it.each([
    { text: 'from(bucket: "metrics") |> range(start: -1h)', bucket: 'metrics' },
    { text: 'from(bucket:"a \\"b\\"")', bucket: 'a "b"' },
    { text: 'from(host: "h", bucket: "later")', bucket: 'later' },
    { text: '// from(bucket: "old")\nfrom(bucket: "new")', bucket: 'new' },
    { text: 'x = "from(bucket: \\"no\\")"', bucket: null },
    { text: 'from(bucket: "")', bucket: null },
    { text: 'from(bucket: "open', bucket: null },
    { text: 'from(bucketID: "0a1b") |> range(start: -1h)', bucket: null },
    { text: 'from(bucket: v.bucket)', bucket: null },
  ])('$text', ({ text, bucket }) => {
    expect(fluxBucket(text)).toBe(bucket);
  });
});

describe('the measurement a statement names', () => {
  it.each([
    { text: 'SELECT * FROM cpu WHERE ', table: 'cpu' },
    { text: 'select * from "tele"."autogen"."cpu x" where ', table: 'cpu x' },
    { text: 'select * from db.rp.cpu where ', table: 'cpu' },
    { text: 'select * from cpu-load where ', table: 'cpu-load' },
    { text: 'select * from "a\\"b"', table: 'a"b' },
    { text: '-- from nope\nselect * from yes', table: 'yes' },
    { text: "select 'from x' from real", table: 'real' },
    { text: '|> filter(fn: (r) => r._measurement == "mem")', table: 'mem' },
    { text: 'select 1', table: null },
  ])('$text', ({ text, table }) => {
    expect(tableNamedIn(text)).toBe(table);
  });

  it('reads a Flux filter with the Flux lexer', () => {
    expect(tableNamedIn('from(bucket: "b") |> filter(fn: (r) => r._measurement == "disk")', 'flux')).toBe('disk');
    expect(tableNamedIn('// r._measurement == "old"\n|> filter(fn: (r) => r.host == "h")', 'flux')).toBeNull();
  });
});

describe('the clause before the cursor', () => {
  it.each([
    { text: 'SELECT * FROM ', dialect: 'influxql' as const, clause: 'from' },
    { text: 'SELECT * FROM "cp', dialect: 'influxql' as const, clause: 'from' },
    { text: 'SELECT * FROM db.rp.c', dialect: 'influxql' as const, clause: 'from' },
    { text: 'SELECT * FROM "cpu"', dialect: 'influxql' as const, clause: 'other' },
    { text: 'SELECT * FROM', dialect: 'influxql' as const, clause: 'other' },
    { text: 'select us', dialect: 'influxql' as const, clause: 'select' },
    { text: 'SELECT v FROM m WHERE ho', dialect: 'influxql' as const, clause: 'where' },
    { text: 'SELECT v FROM m GROUP BY ', dialect: 'influxql' as const, clause: 'group' },
    { text: "SELECT v FROM m WHERE x = 'from ", dialect: 'influxql' as const, clause: 'other' },
    { text: 'SELECT 1 -- from ', dialect: 'influxql' as const, clause: 'other' },
    { text: 'from(bucket: "', dialect: 'flux' as const, clause: 'bucket' },
    { text: 'from(bucket: "my-b', dialect: 'flux' as const, clause: 'bucket' },
    { text: 'from(bucket: ', dialect: 'flux' as const, clause: 'bucket' },
    { text: 'from(bucket: "done") |> ', dialect: 'flux' as const, clause: 'other' },
    { text: 'select * from root.', dialect: 'iotdb-sql' as const, clause: 'from' },
  ])('$dialect: $text', ({ text, dialect, clause }) => {
    expect(clauseBefore(text, dialect)).toBe(clause);
  });
});

describe('the items of a GROUP BY', () => {
  it.each([
    { text: 'SELECT mean(v) FROM m GROUP BY time(1m), host LIMIT 5', items: ['time(1m)', 'host'] },
    { text: 'SELECT a, b FROM t GROUP BY 1, "b c" ORDER BY a', items: ['1', '"b c"'] },
    { text: "SELECT 'GROUP BY x' FROM t", items: [] },
    { text: 'SELECT v FROM t -- GROUP BY host\nGROUP BY region;', items: ['region'] },
    {
      text: 'SELECT v FROM t GROUP BY date_bin(INTERVAL \'1 hour\', time), "order"',
      items: ["date_bin(INTERVAL '1 hour', time)", '"order"'],
    },
  ])('$text', ({ text, items }) => {
    expect(groupByItems(text)).toEqual(items);
  });

  it('names the result columns by name or position', () => {
    expect(groupByColumns('SELECT a, b FROM t GROUP BY 2, "A"', ['a', 'b'])).toEqual(['b', 'a']);
  });
});

// Like the back end's check: outside the tokenizer and these readers, no page module reads a
// statement with a regular expression that holds a statement word, or searches it for a Flux call.
describe("the page's modules", () => {
  const KEYWORDS = 'select|from|where|group|order|limit|show|drop|delete|insert|create|alter|bucket|measurement';
  const MATCHES = [
    new RegExp(
      `(?<![\\w)\\]])/(?![/*])(?:[^/\\n\\\\]|\\\\.)*\\\\b(?:${KEYWORDS})\\b(?:[^/\\n\\\\]|\\\\.)*/[gimsuy]*`,
      'i',
    ),
    /\.(?:includes|startsWith|endsWith|indexOf)\(\s*(['"`])(?:[^'"`]*\|>|(?:from|range|filter|yield|import)\()[^'"`]*\1/,
  ];
  const READERS = ['query/utils/tokenizer.ts', 'query/utils/statementReaders.ts'];
  const LEFT: string[] = [];

  it('read statements through the tokens', () => {
    expect(modulesMatching(MATCHES).filter((module) => !READERS.includes(module))).toEqual(LEFT);
  });

  // A quote doubled or escaped by a replace, or a name split on its quote and joined with two.
  const QUOTINGS = [
    /\.replace(?:All)?\([^,]+,\s*(?:"''"|'""'|'``'|'\\\\"'|"\\\\'"|'\\\\`')\s*\)/,
    /\.split\((\w+)\)\.join\(\s*\1\s*\+\s*\1\s*\)/,
  ];

  it('quote names and values through core/utils/quoting.ts alone', () => {
    expect(modulesMatching(QUOTINGS)).toEqual(['core/utils/quoting.ts']);
  });
});
