import { describe, expect, it } from 'vitest';

import { formatByDialect, getDefaultFormatOptions } from './formatter';
import { significantTokens, tokenize } from './tokenizer';

type Row = { name: string; dialect: string; text: string; expected: string };

const rows: Row[] = [
  {
    name: 'InfluxQL select keeps DESC',
    dialect: 'influxql',
    text: "select mean(v),max(v) from cpu where host='a' order by time desc",
    expected: "SELECT MEAN(v),\n  MAX(v)\nFROM cpu\nWHERE host = 'a'\nORDER BY time DESC",
  },
  {
    name: 'words inside strings and names keep their case',
    dialect: 'influxql',
    text: `select "count" from "select" where host='first, last' and sample = 'from'`,
    expected: `SELECT "count"\nFROM "select"\nWHERE host = 'first, last' AND sample = 'from'`,
  },
  {
    name: 'unquoted measurement named like a function keeps its case',
    dialect: 'influxql',
    text: 'select count(v) from count',
    expected: 'SELECT COUNT(v)\nFROM count',
  },
  {
    name: 'regex operators stay whole',
    dialect: 'influxql',
    text: 'select * from cpu where host=~/web.*/ and dc!~/x=y/',
    expected: 'SELECT *\nFROM cpu\nWHERE host =~ /web.*/ AND dc !~ /x=y/',
  },
  {
    name: 'comment keeps its words and ends its line',
    dialect: 'influxql',
    text: '-- select all\nselect * from cpu -- from here\nlimit 10',
    expected: '-- select all\nSELECT *\nFROM cpu -- from here\nLIMIT 10',
  },
  {
    name: 'TIME becomes time, durations untouched',
    dialect: 'influxql',
    text: 'select * from m where TIME > now() - 5m group by time(1m),host fill(none)',
    expected: 'SELECT *\nFROM m\nWHERE time > NOW() - 5m\nGROUP BY time(1m),\n  host FILL(none)',
  },
  {
    name: 'commas inside calls do not break',
    dialect: 'influxql',
    text: 'select percentile(v,95) from m',
    expected: 'SELECT PERCENTILE(v,95)\nFROM m',
  },
  {
    name: 'two statements on their own lines',
    dialect: 'influxql',
    text: 'show databases; show measurements',
    expected: 'SHOW DATABASES;\nSHOW MEASUREMENTS',
  },
  {
    name: 'SQL join and order',
    dialect: 'sql',
    text: "select a.x, b.y from a left join b on a.id = b.id where a.s = 'select' order by a.x desc",
    expected: "SELECT a.x,\n  b.y\nFROM a\nLEFT JOIN b ON a.id = b.id\nWHERE a.s = 'select'\nORDER BY a.x DESC",
  },
  {
    name: 'IoTDB SQL uses the SQL formatter and keeps paths',
    dialect: 'iotdb-sql',
    text: 'select s1 from root.sg.d1 where time > 10',
    expected: 'SELECT s1\nFROM root.sg.d1\nWHERE time > 10',
  },
  {
    name: 'Flux pipeline, one stage per line',
    dialect: 'flux',
    text: 'from(bucket:"b") |> range(start: -1h) |> filter(fn: (r) => r._measurement == "cpu,x")',
    expected: 'from(bucket:"b")\n  |> range(start: -1h)\n  |> filter(fn: (r) => r._measurement == "cpu,x")',
  },
  {
    name: 'PromQL nesting',
    dialect: 'promql',
    text: 'sum by (job) (\nrate(x[5m])\n)',
    expected: 'sum by (job) (\n  rate(x[5m])\n)',
  },
];

describe('formatByDialect', () => {
  it.each(rows)('$name', ({ dialect, text, expected }) => {
    expect(formatByDialect(text, dialect)).toBe(expected);
  });

  it.each(rows.filter((row) => row.dialect !== 'promql'))('keeps every token of "$name"', ({ dialect, text }) => {
    const lexer = dialect === 'sql' || dialect === 'iotdb-sql' || dialect === 'flux' ? dialect : 'influxql';
    const before = significantTokens(tokenize(text, lexer)).map((token) => [token.type, token.text.toUpperCase()]);
    const formatted = formatByDialect(text, dialect);
    const after = significantTokens(tokenize(formatted, lexer)).map((token) => [token.type, token.text.toUpperCase()]);
    expect(after).toEqual(before);
  });

  it('leaves a blank document untouched', () => {
    expect(formatByDialect('  \n', 'influxql')).toBe('  \n');
  });

  it('is stable when run twice', () => {
    for (const row of rows) {
      const once = formatByDialect(row.text, row.dialect);
      expect(formatByDialect(once, row.dialect), row.name).toBe(once);
    }
  });

  it('can keep the case of keywords', () => {
    expect(formatByDialect('select a from b', 'influxql', { ...getDefaultFormatOptions(), uppercase: false })).toBe(
      'select a\nfrom b',
    );
  });

  it('leaves PromQL alone in conservative mode and unknown dialects always', () => {
    const options = { ...getDefaultFormatOptions(), conservative: true };
    expect(formatByDialect('sum(\nx)', 'promql', options)).toBe('sum(\nx)');
    expect(formatByDialect('select 1', 'cobol')).toBe('select 1');
  });
});

describe('formatByDialect by the language a connection speaks', () => {
  const rows = [
    { dialect: 'influxql', text: 'show databases', expected: 'SHOW DATABASES' },
    { dialect: 'sql', text: 'select a from b', expected: 'SELECT a\nFROM b' },
    {
      dialect: 'flux',
      text: 'from(bucket:"b")|>range(start:-1h)',
      expected: 'from(bucket:"b")\n  |> range(start:-1h)',
    },
  ];
  it.each(rows)('$dialect', ({ dialect, text, expected }) => {
    expect(formatByDialect(text, dialect)).toBe(expected);
  });
});
