import { describe, expect, it } from 'vitest';

import { CompactTable } from './compactTable';
import {
  FULL_PRECISION,
  floatText,
  buildCopyText,
  gatherCells,
  moveColumn,
  pagingInfo,
  recordSource,
  rowsShown,
  visibleColumns,
} from './gridModel';

const table = CompactTable.fromRows(
  ['name', 'n'],
  [
    ['b', 2],
    ['a', null],
    ['c', 0],
    [null, 1],
  ],
);
const shown = (rows: { length: number; at(index: number): number }): number[] =>
  Array.from({ length: rows.length }, (_, index) => rows.at(index));

describe('rowsShown', () => {
  const rows = [
    { name: 'no options keeps order', options: {}, expected: [0, 1, 2, 3] },
    {
      name: 'number ascending, null last',
      options: { sort: { column: 'n', direction: 'asc' as const } },
      expected: [2, 3, 0, 1],
    },
    {
      name: 'number descending, null last',
      options: { sort: { column: 'n', direction: 'desc' as const } },
      expected: [0, 3, 2, 1],
    },
    {
      name: 'text descending, null last',
      options: { sort: { column: 'name', direction: 'desc' as const } },
      expected: [2, 0, 1, 3],
    },
    { name: 'search "0" finds the number 0', options: { search: '0' }, expected: [2] },
    { name: 'search never matches null', options: { search: 'null' }, expected: [] },
    { name: 'second page of two', options: { pagination: { current: 2, pageSize: 2, total: 4 } }, expected: [2, 3] },
    { name: 'all rows', options: { pagination: { current: 1, pageSize: -1, total: 4 } }, expected: [0, 1, 2, 3] },
    {
      name: 'server side page kept',
      options: { pagination: { current: 3, pageSize: 2, total: 40, serverSide: true } },
      expected: [0, 1, 2, 3],
    },
  ];
  it.each(rows)('$name', ({ options, expected }) => {
    expect(shown(rowsShown(table, options).rows)).toEqual(expected);
  });

  it('sorts record rows stably', () => {
    const source = recordSource([{ k: 1 }, { k: 1 }, { k: 0 }], ['k']);
    expect(shown(rowsShown(source, { sort: { column: 'k', direction: 'desc' } }).rows)).toEqual([0, 1, 2]);
  });
});

describe('pagingInfo', () => {
  it('reads 1 - 500 of 1200', () => {
    expect(pagingInfo({ current: 1, pageSize: 500, total: 1200 }, 500)).toMatchObject({
      start: 1,
      end: 500,
      total: 1200,
      totalPages: 3,
    });
  });
  it('shows 1 - 0 of 0 with no way forward', () => {
    expect(pagingInfo({ current: 1, pageSize: 500, total: 0 }, 0)).toMatchObject({
      start: 1,
      end: 0,
      total: 0,
      canGoForward: false,
    });
  });
  it('shows one page for all', () => {
    expect(pagingInfo({ current: 1, pageSize: -1, total: 1200 }, 1200)).toMatchObject({
      start: 1,
      end: 1200,
      totalPages: 1,
    });
  });
});

describe('visibleColumns', () => {
  it('orders, marks the sort and keeps user widths', () => {
    const columns = [
      { key: 'a', title: 'A' },
      { key: 'b', title: 'B', width: 180 },
      { key: 'c', title: 'C' },
    ];
    expect(
      visibleColumns(columns, {
        selectedColumns: ['a', 'b'],
        columnOrder: ['b', 'a', 'x'],
        sort: { column: 'a', direction: 'desc' },
        userWidths: { a: 99 },
      }),
    ).toEqual([
      { key: 'b', title: 'B', width: 180, userWidth: false },
      { key: 'a', title: 'A ↓', width: 99, userWidth: true },
    ]);
  });
});

describe('buildCopyText', () => {
  const keys = ['host', 'note'];
  const rows = [
    ['a', 'x,"y"'],
    ['b|c', null],
  ];
  const cases = [
    { name: 'text', format: 'text', expected: 'host\tnote\na\tx,"y"\nb|c\t' },
    { name: 'csv', format: 'csv', expected: 'host,note\na,"x,""y"""\nb|c,' },
    { name: 'markdown', format: 'markdown', expected: '| host | note |\n| --- | --- |\n| a | x,"y" |\n| b\\|c |  |' },
    {
      name: 'json',
      format: 'json',
      expected: JSON.stringify(
        [
          { host: 'a', note: 'x,"y"' },
          { host: 'b|c', note: null },
        ],
        null,
        2,
      ),
    },
    { name: 'unknown', format: 'yaml', expected: '' },
  ];
  it.each(cases)('$name', ({ format, expected }) => {
    expect(buildCopyText(format, keys, rows)).toBe(expected);
  });

  it('writes INSERT statements per data source', () => {
    const values = [["it's", true, 1]];
    const names = ['s', 'b', 'n'];
    expect(buildCopyText('insert', names, values, { dataSourceType: 'generic' })).toBe(
      `INSERT INTO "table_name" ("s", "b", "n") VALUES ('it''s', TRUE, 1);`,
    );
    expect(buildCopyText('insert', ['a'], [[null]], { tableName: 't', dataSourceType: 'mysql' })).toBe(
      'INSERT INTO `t` (`a`) VALUES (NULL);',
    );
  });
});

describe('gatherCells', () => {
  it('prefers columns, then rows, then the range, then the cell', () => {
    expect(gatherCells({ columns: [2, 0], rows: [1] }, 3, 2)).toEqual({ columns: [0, 2], rows: [0, 1], cells: 4 });
    expect(gatherCells({ columns: [], rows: [1] }, 3, 2)).toEqual({ columns: [0, 1, 2], rows: [1], cells: 3 });
    expect(gatherCells({ columns: [], rows: [], range: { x: 1, y: 0, width: 2, height: 2 } }, 3, 2)).toEqual({
      columns: [1, 2],
      rows: [0, 1],
      cells: 4,
    });
    expect(gatherCells({ columns: [], rows: [], cell: [0, 1] }, 3, 2)).toEqual({ columns: [0], rows: [1], cells: 1 });
    expect(gatherCells({ columns: [], rows: [] }, 3, 2).cells).toBe(0);
  });
});

describe('moveColumn', () => {
  it.each([
    ['drag right', ['a', 'b', 'c'], ['a', 'b', 'c'], 0, 2, ['b', 'c', 'a']],
    ['drag left', ['a', 'b', 'c'], ['a', 'b', 'c'], 2, 0, ['c', 'a', 'b']],
    ['hidden columns stay after the shown ones', ['a', 'h', 'b', 'c'], ['a', 'b', 'c'], 1, 0, ['b', 'a', 'c', 'h']],
    ['a position outside the shown columns changes nothing', ['a', 'b'], ['a', 'b'], 0, 5, ['a', 'b']],
  ])('%s', (_, order, shown, from, to, expected) => {
    expect(moveColumn(order, shown, from, to)).toEqual(expected);
  });
});

describe('floatText', () => {
  it.each([
    { value: 21.533333333333335, precision: 4, text: '21.5333' },
    { value: 21.5, precision: 4, text: '21.5' },
    { value: 0.000012345678, precision: 4, text: '0.00001235' },
    { value: -0.5, precision: 2, text: '-0.5' },
    { value: -0.0001, precision: 0, text: '-0.0001' },
    { value: 1234567.891, precision: 2, text: '1234567.89' },
    { value: 2.999999, precision: 2, text: '3' },
    { value: -0.004, precision: 2, text: '-0.004' },
    { value: 42, precision: 2, text: '42' },
    { value: 2 ** 53, precision: 2, text: '9007199254740992' },
    { value: 0.1 + 0.2, precision: FULL_PRECISION, text: '0.30000000000000004' },
    { value: 1e-7, precision: 4, text: '1e-7' },
    { value: 2.5e-10, precision: 4, text: '2.5e-10' },
    { value: -1e-7, precision: 2, text: '-1e-7' },
    { value: 10.5, precision: 0, text: '11' },
    { value: 100.25, precision: 1, text: '100.3' },
  ])('$value at $precision places reads $text', ({ value, precision, text }) => {
    expect(floatText(value, precision)).toBe(text);
  });
});
