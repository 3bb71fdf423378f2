import { describe, expect, it } from 'vitest';

import fixture from '../../../../tests/fixtures/query/answers.json';
import { parseAnswer } from '@core';
import { CompactTable } from '@data';
import {
  classifyStatement,
  operationDetails,
  compactResult,
  fieldStatistics,
  pageSizeOptions,
  readQueryAnswer,
  statementCategory,
  tableNameOf,
  type QueryResult,
  type StatementKind,
} from './results';
import type { Dialect } from './dialects';

describe('classifyStatement', () => {
  const rows: [string, string, string][] = [
    ['SELECT * FROM cpu', 'SELECT', 'query'],
    ['select mean(v) from cpu group by time(1m)', 'SELECT_AGGREGATE', 'query'],
    ['SELECT v FROM cpu GROUP BY host', 'SELECT_GROUP', 'query'],
    ['SELECT * FROM a JOIN b ON a.x = b.x', 'SELECT_JOIN', 'query'],
    ['SELECT * FROM (SELECT v FROM cpu)', 'SELECT_SUBQUERY', 'query'],
    ['from(bucket: "b") |> range(start: -1h)', 'FLUX', 'query'],
    ['INSERT cpu v=1', 'INSERT', 'write'],
    ['DROP DATABASE x', 'DROP_DATABASE', 'ddl'],
    ['DROP MEASUREMENT cpu', 'DROP', 'ddl'],
    ['CREATE UNIQUE INDEX i ON t (a)', 'CREATE_INDEX', 'ddl'],
    ['DELETE FROM cpu', 'DELETE', 'delete'],
    ['SHOW DATABASES', 'SHOW', 'query'],
    ['DESC t', 'DESCRIBE', 'query'],
    ['GRANT ALL TO bob', 'GRANT', 'permission'],
    ['START TRANSACTION', 'BEGIN', 'transaction'],
    ['USE db', 'USE', 'other'],
    ['', 'UNKNOWN', 'unknown'],
  ];
  it.each(rows)('%s is %s', (statement, kind, category) => {
    expect(classifyStatement(statement)).toBe(kind);
    expect(statementCategory(classifyStatement(statement))).toBe(category);
  });
});

describe('statements read through their tokens', () => {
  // Text that a plain text search misreads: comments, quoted names, lower case, leading lines.
  const kinds: { name: string; statement: string; dialect?: Dialect; kind: StatementKind }[] = [
    { name: 'leading comment line', statement: '-- the last hour\nSELECT * FROM cpu', kind: 'SELECT' },
    { name: 'leading block comment', statement: '/* note */ drop database x', kind: 'DROP_DATABASE' },
    { name: 'leading blank lines and tabs', statement: '\n\n\t  show measurements', kind: 'SHOW' },
    { name: 'lower-case create index', statement: 'create unique index i on t (a)', kind: 'CREATE_INDEX' },
    {
      name: 'aggregate with a space before its parenthesis',
      statement: 'SELECT count (v) FROM cpu',
      kind: 'SELECT_AGGREGATE',
    },
    { name: 'call inside a quoted name', statement: 'SELECT "count(v)" FROM cpu', kind: 'SELECT' },
    { name: 'GROUP BY inside a string', statement: "SELECT v FROM cpu WHERE note = 'group by'", kind: 'SELECT' },
    { name: 'SELECT in a comment is no subquery', statement: 'SELECT v FROM cpu -- was: SELECT *', kind: 'SELECT' },
    { name: 'SELECT inside a quoted name of an INSERT', statement: 'INSERT "select" v=1', kind: 'INSERT' },
    {
      name: 'Flux markers inside an InfluxQL string',
      statement: "SELECT v FROM cpu WHERE a = 'x |> y'",
      kind: 'SELECT',
    },
    { name: 'Flux on a 1.x connection', statement: 'from(bucket: "b")\n  |> range(start: -1h)', kind: 'FLUX' },
    { name: 'Flux after a comment', statement: '// mine\nfrom(bucket: "b")', dialect: 'flux', kind: 'FLUX' },
    { name: 'IoTDB path', statement: 'select * from root.sg.d1', dialect: 'iotdb-sql', kind: 'SELECT' },
    { name: 'lower-case describe shorthand', statement: 'desc t', dialect: 'sql', kind: 'DESCRIBE' },
    { name: 'a word only starting like a kind', statement: 'SELECTED v', kind: 'UNKNOWN' },
    { name: 'nothing but a comment', statement: '-- SELECT 1', kind: 'UNKNOWN' },
  ];
  it.each(kinds)('classifies: $name', ({ statement, dialect, kind }) => {
    expect(classifyStatement(statement, dialect)).toBe(kind);
  });

  const tables: { name: string; statement: string; dialect?: Dialect; table: string | null }[] = [
    { name: 'quoted with a space', statement: 'SELECT * FROM "cpu load" WHERE a', table: 'cpu load' },
    { name: 'lower case after a comment', statement: '-- FROM wrong\nselect * from mem', table: 'mem' },
    { name: 'subquery', statement: 'SELECT * FROM (SELECT v FROM cpu)', table: 'cpu' },
    { name: 'FROM inside a string', statement: "SELECT * FROM m WHERE a = 'from x'", table: 'm' },
    { name: 'dotted name', statement: 'SELECT * FROM db.rp.cpu;', table: 'db.rp.cpu' },
    { name: 'IoTDB path', statement: 'SELECT s FROM root.sg.d1', dialect: 'iotdb-sql', table: 'root.sg.d1' },
    { name: 'INSERT INTO a backquoted name', statement: 'INSERT INTO `t` VALUES (1)', dialect: 'sql', table: 't' },
    { name: 'UPDATE', statement: 'update orders set a = 1', dialect: 'sql', table: 'orders' },
    { name: 'none', statement: 'SHOW DATABASES', table: null },
  ];
  it.each(tables)('names the table: $name', ({ statement, dialect, table }) => {
    expect(tableNameOf(statement, dialect)).toBe(table);
  });

  const details: { name: string; statement: string; lines: Record<string, string> }[] = [
    {
      name: 'lower-case DELETE after a comment',
      statement: "-- clean up\ndelete from cpu where host = 'a' ;",
      lines: { targetMeasurement: 'cpu', condition: "host = 'a'" },
    },
    {
      name: 'WHERE inside a quoted name',
      statement: 'DELETE FROM "where" WHERE time < 10',
      lines: { targetMeasurement: 'where', condition: 'time < 10' },
    },
    {
      name: 'DROP of a measurement named like an object',
      statement: 'DROP MEASUREMENT "retention policy"',
      lines: { operationType: 'DROP MEASUREMENT', objectName: 'retention policy' },
    },
    {
      name: 'lower-case policy across lines',
      statement: 'create retention policy\n  week on db duration 7d replication 1',
      lines: { operationType: 'CREATE RETENTION POLICY', objectName: 'week' },
    },
    {
      name: 'GRANT to a user named like a permission',
      statement: 'grant read on db to "all"',
      lines: { permission: 'READ', user: 'all' },
    },
  ];
  it.each(details)('sums up: $name', ({ statement, lines }) => {
    const summary = operationDetails(
      statement,
      classifyStatement(statement),
      { executionTime: 1, rowCount: 0 },
      'rows',
    );
    expect(Object.fromEntries(summary.lines.map((line) => [line.label, line.value]))).toMatchObject(lines);
  });
});

describe('result helpers', () => {
  it('offers page sizes by row count', () => {
    expect(pageSizeOptions(400)).toEqual(['all']);
    expect(pageSizeOptions(1200)).toEqual(['500', '1000', 'all']);
    expect(pageSizeOptions(1_000_000)).toEqual(['500', '1000', '2000', '5000', 'all']);
  });

  it('names the table of a statement', () => {
    expect(tableNameOf('SELECT * FROM "cpu load" WHERE a')).toBe('cpu load');
    expect(tableNameOf('INSERT INTO `t` VALUES (1)')).toBe('t');
    expect(tableNameOf('SHOW DATABASES')).toBeNull();
  });

  it('keeps every series of a GROUP BY with its tags', () => {
    const stored = compactResult({
      results: [
        {
          series: [
            { name: 'cpu', columns: ['time', 'v'], values: [['2026-01-01T00:00:00Z', 1]], tags: { host: 'a' } },
            { name: 'cpu', columns: ['time', 'v'], values: [['2026-01-01T00:00:00Z', 2]], tags: { host: 'b' } },
          ],
        },
      ],
      rowCount: 2,
      executionTime: 5,
      data: [[1], [2]],
    });
    expect(stored.table.columns).toEqual(['host', 'time', 'v']);
    expect(stored.table.toRows()).toEqual([
      ['a', '2026-01-01T00:00:00Z', 1],
      ['b', '2026-01-01T00:00:00Z', 2],
    ]);
    expect(stored.hasData).toBe(true);
    expect(JSON.stringify(stored.summary)).not.toContain('values');
    expect(stored.summary).not.toHaveProperty('data');
  });

  it.each([
    [
      'one group keeps its tag values',
      [{ name: 'cpu', columns: ['time', 'v'], values: [['t1', 1]], tags: { host: 'a' } }],
      ['host', 'time', 'v'],
      [['a', 't1', 1]],
    ],
    [
      'several measurements carry their names',
      [
        { name: 'cpu', columns: ['time', 'v'], values: [['t1', 1]] },
        { name: 'mem', columns: ['time', 'v'], values: [['t2', 2]] },
      ],
      ['measurement', 'time', 'v'],
      [
        ['cpu', 't1', 1],
        ['mem', 't2', 2],
      ],
    ],
    [
      'measurements of different columns share their union',
      [
        { name: 'cpu', columns: ['time', 'usage'], values: [['t1', 1]] },
        { name: 'mem', columns: ['time', 'free', 'usage'], values: [['t2', 9, 2]] },
      ],
      ['measurement', 'time', 'usage', 'free'],
      [
        ['cpu', 't1', 1, null],
        ['mem', 't2', 2, 9],
      ],
    ],
    [
      'one plain series stays as it is',
      [{ name: 'cpu', columns: ['time', 'v'], values: [['t1', 1]], tags: {} }],
      ['time', 'v'],
      [['t1', 1]],
    ],
  ])('%s', (_name, series, columns, rows) => {
    const stored = compactResult({ results: [{ series }], rowCount: 1 });
    expect(stored.table.columns).toEqual(columns);
    expect(stored.table.toRows()).toEqual(rows);
    expect(stored.rowCount).toBe(rows.length);
  });

  it('reads an error result from its columns and data', () => {
    const stored = compactResult({ error: 'bad', columns: ['错误'], data: [['语句 2: x - bad']], rowCount: 1 });
    expect(stored.error).toBe('bad');
    expect(stored.table.toRows()).toEqual([['语句 2: x - bad']]);
  });

  it('computes field statistics', () => {
    const table = CompactTable.fromRows(
      ['time', 'v', 'host'],
      [
        ['2026-01-01T00:00:00Z', 1, 'a'],
        ['2026-01-01T00:00:01Z', 3, null],
        ['2026-01-01T00:00:02Z', null, 'a'],
        ['2026-01-01T00:00:03Z', 10, 'b'],
      ],
    );
    expect(fieldStatistics(table)).toEqual([
      { fieldName: 'time', dataType: 'datetime', nullCount: 0, uniqueCount: 4 },
      { fieldName: 'v', dataType: 'number', nullCount: 1, uniqueCount: 3, min: 1, max: 10, mean: 14 / 3, median: 3 },
      { fieldName: 'host', dataType: 'string', nullCount: 1, uniqueCount: 2 },
    ]);
  });
});

describe('readQueryAnswer', () => {
  const series = (values: string): string =>
    `{"results":[{"series":[{"name":"cpu","columns":["time","v","tag"],"values":${values},"tags":null}],` +
    `"error":null}],"executionTime":3,"rowCount":2,"error":null`;
  const rows = '[["2026-01-01T00:00:00Z",1.5,"a"],["2026-01-01T00:00:01.25Z",12345678901234567890,"b"]]';
  it.each([
    ['rows in the series and again in "data"', `${series(rows)},"data":${rows},"columns":["time","v","tag"]}`],
    ['"data" last, with no "columns"', `${series(rows)},"data":${rows}}`],
    ['"data" empty', `${series('[]')},"data":[],"columns":["time","v","tag"]}`],
    [
      'rows only in "data"',
      '{"results":[{}],"rowCount":1,"error":"bad","data":[["语句 2: x - bad"]],"columns":["错误"]}',
    ],
    [
      'cells that are objects with "data" and "columns" keys, no top-level "data"',
      `${series('[["2026-01-01T00:00:00Z",{"data":[1],"columns":["x"]},"a"]]')},"columns":["time","v","tag"]}`,
    ],
    [
      'a cell with a "data" key inside "data"',
      `${series('[["2026-01-01T00:00:00Z",{"data":[1]},"a"]]')},"data":[["2026-01-01T00:00:00Z",{"data":[1]},"a"]],"columns":["time","v","tag"]}`,
    ],
    ['no "data"', `${series(rows)}}`],
  ])('%s: the same table as the whole answer gives', (_name, text) => {
    const whole = parseAnswer(text) as QueryResult;
    const { result, stored } = readQueryAnswer(text);
    expect(stored).toEqual(compactResult(whole));
    const { data: _data, ...rest } = whole;
    expect({ ...result, data: undefined }).toEqual({ ...rest, data: undefined });
  });

  it.each(fixture.cases.map((entry) => [entry.name, entry.answer, entry.result]))(
    'as the back end writes it, %s: the table of the record it stands for',
    (_name, answer, record) => {
      const whole = parseAnswer(record) as QueryResult;
      const { result, stored } = readQueryAnswer(answer);
      expect(stored).toEqual(compactResult(whole));
      const { data: _data, ...rest } = whole;
      expect({ ...result, data: undefined }).toEqual({ ...rest, data: undefined });
      // The record keeps "data" only where no series holds the rows.
      expect('data' in result).toBe(stored.hasData && !whole.results?.[0]?.series);
    },
  );

  it('keeps 64-bit integers exact', () => {
    const { stored } = readQueryAnswer(`${series(rows)},"data":${rows},"columns":["time","v","tag"]}`);
    expect(stored.table.cell(1, 1)).toBe('12345678901234567890');
    expect(stored.hasData).toBe(true);
  });

  it('fails on text that is not JSON', () => {
    expect(() => readQueryAnswer('{"results":[,"data":[]}')).toThrow(SyntaxError);
  });
});

describe('operationDetails', () => {
  const values = (statement: string) => {
    const details = operationDetails(
      statement,
      classifyStatement(statement),
      { executionTime: 7, rowCount: 0 },
      'rows',
    );
    return { ...details, lines: Object.fromEntries(details.lines.map((line) => [line.label, line.value])) };
  };

  it.each([
    [
      "DELETE FROM cpu WHERE host = 'a';",
      { targetMeasurement: 'cpu', condition: "host = 'a'", executionTime: '7ms', status: 'completed' },
      'deleteWarnings.irreversible',
    ],
    [
      'DROP MEASUREMENT "my cpu"',
      { operationType: 'DROP MEASUREMENT', objectName: 'my cpu', executionTime: '7ms', status: 'completed' },
      'dropWarnings.backupFirst',
    ],
    [
      "DROP SERIES FROM mem WHERE host = 'x'",
      { operationType: 'DROP SERIES', objectName: 'mem', executionTime: '7ms', status: 'completed' },
      'dropWarnings.permanent',
    ],
    [
      'CREATE RETENTION POLICY week ON db DURATION 7d REPLICATION 1',
      { operationType: 'CREATE RETENTION POLICY', objectName: 'week', executionTime: '7ms', createStatus: 'created' },
      'createTips.useShow',
    ],
    [
      'ALTER RETENTION POLICY "week" ON db DURATION 14d',
      { operationType: 'ALTER RETENTION POLICY', objectName: 'week', executionTime: '7ms', modifyStatus: 'modified' },
      undefined,
    ],
    [
      'GRANT READ ON db TO alice',
      { operationType: 'GRANT', permission: 'READ', user: 'alice', executionTime: '7ms', status: 'completed' },
      undefined,
    ],
    ['REVOKE ALL PRIVILEGES FROM bob', { permission: 'ALL', user: 'bob' }, undefined],
  ])('%s', (statement, expected, notice) => {
    const details = values(statement);
    expect(details.card).toBe('details');
    expect(details.lines).toMatchObject(expected);
    if (notice) expect(details.notice?.keys).toContain(notice);
    else expect(details.notice).toBeUndefined();
  });

  it('gives DROP DATABASE and other statements the execution figures, rows only when there are some', () => {
    expect(values('DROP DATABASE x')).toEqual({
      card: 'statistics',
      lines: { executionTime: '7ms', statementKind: 'DROP_DATABASE' },
    });
    const counted = operationDetails('UPDATE t SET a = 1', 'UPDATE', { executionTime: 1, rowCount: 4 }, 'updated');
    expect(counted.lines.map((line) => [line.label, line.value])).toEqual([
      ['executionTime', '1ms'],
      ['updated', '4'],
      ['statementKind', 'UPDATE'],
    ]);
  });
});
