import { describe, expect, it } from 'vitest';

import { CompactTable, type CellValue } from './compactTable';

describe('CompactTable', () => {
  const rows: { name: string; values: CellValue[] }[] = [
    { name: 'numbers with a null', values: [1.5, null, -3, 0] },
    { name: 'booleans with a null', values: [true, false, null, true] },
    { name: 'repeated texts', values: ['a', 'b', 'a', null] },
    {
      name: 'RFC 3339 times of any precision',
      values: ['2026-01-01T00:00:00Z', '2026-01-01T00:00:00.1Z', '2026-12-31T23:59:59.123456789Z', null],
    },
    {
      name: 'times that do not read back stay texts',
      values: ['2026-02-30T00:00:00Z', '2026-01-01T00:00:00Z', 'x', 'y'],
    },
    {
      name: 'leap days and old dates',
      values: [
        '2024-02-29T23:59:59.000000001Z',
        '1900-01-01T00:00:00Z',
        '1969-12-31T23:59:59.5Z',
        '2100-12-31T00:00:00Z',
      ],
    },
    { name: 'a time with an offset stays a text', values: ['2026-01-01T00:00:00+01:00', null] },
    { name: 'mixed values', values: [1, 'a', { k: 1 }, [2]] },
  ];

  it.each(rows)('gives back $name exactly', ({ values }) => {
    const table = CompactTable.fromRows(
      ['v'],
      values.map((value) => [value]),
    );
    expect(Array.from({ length: values.length }, (_, row) => table.cell(row, 0))).toEqual(values);
  });

  it.each(rows)('reads the sort keys of $name in one pass as one row at a time', ({ values }) => {
    const table = CompactTable.fromRows(
      ['v'],
      values.map((value) => [value]),
    );
    expect(Array.from(table.sortKeys(0))).toEqual(
      Array.from({ length: values.length }, (_, row) => table.sortKey(row, 0)),
    );
  });

  it('keeps a time and number table small', () => {
    const count = 200_000;
    const rows: CellValue[][] = [];
    const base = Date.UTC(2026, 0, 1);
    for (let row = 0; row < count; row += 1) {
      rows.push([new Date(base + row * 1000).toISOString().replace('.000Z', 'Z'), `host${row % 10}`, row * 0.5]);
    }
    const table = CompactTable.fromRows(['time', 'host', 'value'], rows);
    expect(table.rowCount).toBe(count);
    expect(table.estimatedBytes()).toBeLessThan(count * 30);
    expect(table.row(count - 1)).toEqual(rows[count - 1]);
    expect(table.sortKey(1, 0)).toBeGreaterThan(table.sortKey(0, 0));
    // 200,000 rows take a while on a loaded machine.
  }, 30_000);

  it('works again after a structured clone', () => {
    const table = CompactTable.fromRows(
      ['time', 'v', 'host'],
      [
        ['2026-01-01T00:00:00Z', 1.5, 'a'],
        [null, null, 'b'],
      ],
    );
    const copy = CompactTable.revive(structuredClone(table));
    expect(copy.toRows()).toEqual(table.toRows());
    expect(CompactTable.revive({ nonsense: true }).rowCount).toBe(0);
  });

  it('reads rows and records', () => {
    const table = CompactTable.fromRows(
      ['a', 'b'],
      [
        [1, 'x'],
        [2, 'y'],
      ],
    );
    expect(table.record(1)).toEqual({ a: 2, b: 'y' });
    expect(table.toRows()).toEqual([
      [1, 'x'],
      [2, 'y'],
    ]);
    expect(table.cell(5, 0)).toBeUndefined();
  });
});
