import { describe, expect, it } from 'vitest';

import {
  countOf,
  filterCondition,
  filterStatement,
  guessFilterType,
  incompleteFilters,
  mapRows,
  pageStatement,
  rowsCopyText,
  schemaColumns,
  type BrowserRow,
  type FilterCondition,
  type TableRef,
} from './dataBrowser';

const influx: TableRef = { table: 'cpu', database: 'db', iotdb: false };
const iotdb: TableRef = { table: 'root.sg.d1', database: 'root.sg', iotdb: true };
const filter = (change: Partial<FilterCondition>): FilterCondition => ({
  column: 'host',
  operator: 'equals',
  value: '',
  value2: '',
  dataType: 'string',
  ...change,
});

describe('filter conditions', () => {
  it.each([
    {
      name: 'starts with',
      ref: influx,
      f: filter({ operator: 'starts_with', value: 'web' }),
      want: '"host" =~ /^web.*/',
    },
    {
      name: 'contains escapes regex',
      ref: influx,
      f: filter({ operator: 'contains', value: 'a.b/c' }),
      want: '"host" =~ /.*a\\.b\\/c.*/',
    },
    { name: 'string quote escaped', ref: influx, f: filter({ value: "o'k" }), want: `"host" = 'o\\'k'` },
    {
      name: 'number bare',
      ref: influx,
      f: filter({ column: 'usage', dataType: 'number', operator: 'gte', value: '1.5' }),
      want: '"usage" >= 1.5',
    },
    { name: 'number not a number', ref: influx, f: filter({ dataType: 'number', value: '1; DROP' }), want: null },
    {
      name: 'between needs both',
      ref: influx,
      f: filter({ dataType: 'number', operator: 'between', value: '1' }),
      want: null,
    },
    {
      name: 'between',
      ref: influx,
      f: filter({ column: 'u', dataType: 'number', operator: 'between', value: '1', value2: '3' }),
      want: '"u" >= 1 AND "u" <= 3',
    },
    {
      name: 'time range one side',
      ref: influx,
      f: filter({ column: 'time', dataType: 'time', operator: 'time_range', value2: '2024-01-01T00:00:00Z' }),
      want: `"time" <= '2024-01-01T00:00:00Z'`,
    },
    {
      name: 'iotdb like',
      ref: iotdb,
      f: filter({ column: 's1', operator: 'contains', value: '50%' }),
      want: "s1 LIKE '%50\\%%'",
    },
    { name: 'empty value left out', ref: influx, f: filter({}), want: null },
  ])('$name', ({ ref, f, want }) => {
    expect(filterCondition(ref, f)).toBe(want);
  });

  it('refuses incomplete conditions by column', () => {
    expect(
      incompleteFilters([
        filter({ column: 'a', value: 'x' }),
        filter({ column: 'b', dataType: 'number' }),
        filter({ column: 'c', operator: 'between', value: '1' }),
        filter({ column: 'time', operator: 'time_range', value: '2024-01-01' }),
      ]),
    ).toEqual(['b', 'c']);
  });
});

describe('statements', () => {
  const options = { page: 3, pageSize: 500, filters: [], sort: null };
  it.each([
    {
      name: 'influx page with schema columns',
      got: () => pageStatement(influx, ['#', 'time', 'host', 'usage'], options),
      want: 'SELECT time, "host", "usage"\n      FROM "cpu" ORDER BY time DESC LIMIT 500 OFFSET 1000',
    },
    {
      name: 'influx page sorted by time ascending, all rows',
      got: () =>
        pageStatement(influx, ['#', 'time'], { ...options, pageSize: -1, sort: { column: 'time', direction: 'asc' } }),
      want: 'SELECT *\n      FROM "cpu" ORDER BY time ASC',
    },
    {
      name: 'iotdb page keeps filters and has no ordering',
      got: () => pageStatement(iotdb, [], { ...options, filters: [filter({ column: 's1', value: 'x' })] }),
      want: "SELECT * FROM root.sg.d1 WHERE s1 = 'x' LIMIT 500 OFFSET 1000",
    },
    {
      name: 'filter statement reads page 1',
      got: () => filterStatement(influx, { ...options, filters: [filter({ operator: 'starts_with', value: 'web' })] }),
      want: 'SELECT *\n      FROM "cpu" WHERE "host" =~ /^web.*/ ORDER BY time DESC LIMIT 500 OFFSET 0',
    },
    {
      name: 'a quote in the measurement stays a name',
      got: () => pageStatement({ ...influx, table: 'x" ; DROP' }, [], options),
      want: 'SELECT *\n      FROM "x\\" ; DROP" ORDER BY time DESC LIMIT 500 OFFSET 1000',
    },
  ])('$name', ({ got, want }) => {
    expect(got()).toBe(want);
  });
});

describe('answers', () => {
  it.each([
    { name: '1.x [time, count]', ref: influx, row: ['1970-01-01T00:00:00Z', 42], want: 42 },
    { name: 'single count', ref: influx, row: [42], want: 42 },
    { name: 'iotdb longest series', ref: iotdb, row: [3, 7], want: 7 },
  ])('count $name', ({ ref, row, want }) => {
    expect(countOf(ref, { columns: [], rows: [row] })).toBe(want);
  });

  it('rewrites IoTDB answer columns', () => {
    const timed = mapRows(iotdb, { columns: ['Time', 'root.sg.d1.s1'], rows: [[1, 2]] });
    expect(timed.columns).toEqual(['Time', 's1']);
    expect(timed.rows[0]).toMatchObject({ Time: 1, s1: 2, '#': 1, _id: 0 });
    const untimed = mapRows(iotdb, { columns: ['root.sg.d1.s1', 'root.sg.d1.s2'], rows: [[10, 1, 2]] }, 501, 'row_');
    expect(untimed.columns).toEqual(['Time', 's1', 's2']);
    expect(untimed.rows[0]).toMatchObject({ Time: 10, s1: 1, s2: 2, '#': 501, _id: 'row_500' });
    const device = mapRows(iotdb, { columns: ['root.sg.d1', 'Device', 's1'], rows: [['t', 'd', 5]] });
    expect(device.columns).toEqual(['Device', 's1']);
  });

  it('reads schema columns tags first without repeats', () => {
    const fields = {
      columns: ['fieldKey', 'fieldType'],
      rows: [
        ['usage', 'float'],
        ['host', 'string'],
      ],
    };
    const tags = { columns: ['tagKey'], rows: [['host']] };
    expect(schemaColumns(influx, [fields, tags])).toEqual(['host', 'usage']);
    // Columns are found by name: one a newer server put in front is passed over.
    const wider = { columns: ['measurement', 'fieldKey', 'fieldType'], rows: [['cpu', 'idle', 'float']] };
    expect(schemaColumns(influx, [wider, null])).toEqual(['idle']);
    const series = { columns: ['Timeseries', 'Alias'], rows: [['root.sg.d1.s1', null]] };
    expect(schemaColumns(iotdb, [series])).toEqual(['s1']);
  });
});

describe('rows', () => {
  const rows = [
    { _id: 0, '#': 1, time: 't1', host: 'a,b', usage: 0 },
    { _id: 1, '#': 2, time: 't2', host: 'c', usage: null },
  ] as BrowserRow[];
  it.each([
    { format: 'text' as const, want: 't1\ta,b\t0\nt2\tc\t' },
    { format: 'csv' as const, want: 'time,host,usage\nt1,"a,b",0\nt2,c,' },
  ])('copies as $format', ({ format, want }) => {
    expect(rowsCopyText(format, ['#', 'time', 'host', 'usage'], rows)).toBe(want);
  });

  it.each([
    { name: 'numbers', values: ['1', '2.5', 3], want: 'number' },
    { name: 'dates', values: ['2024-01-01', '2024-02-01T00:00:00Z'], want: 'time' },
    { name: 'empty', values: [null, ''], want: 'string' },
    { name: 'text', values: ['web', 'db'], want: 'string' },
    { name: 'loosely date-like text', values: ['web-1', 'db-2'], want: 'string' },
  ])('guesses $name', ({ values, want }) => {
    const sample = values.map((value, index) => ({ _id: index, '#': index + 1, c: value }) as BrowserRow);
    expect(guessFilterType('c', sample)).toBe(want);
  });
});
