import { describe, expect, it } from 'vitest';

import { CompactTable, type CellValue } from '@data';

import { ColumnAssembly, columnMessages } from './columnPieces';
import { computeInsights } from './insights';

/** The table as the worker rebuilds it from the messages, each through a structured clone. */
function sentInPieces(table: CompactTable, pieceLength: number): { table: CompactTable; pieces: number } {
  const assembly = new ColumnAssembly();
  const data: unknown[] = [];
  let pieces = 0;
  for (let column = 0; column < table.columns.length; column += 1)
    for (const message of columnMessages(table.columnData(column), pieceLength)) {
      const { bytes: _bytes, transfer, ...rest } = message;
      const received = structuredClone(rest, { transfer });
      if ('piece' in received) {
        pieces += 1;
        assembly.add(received.key, received.piece);
      } else data.push(assembly.column(received.column));
    }
  return { table: CompactTable.revive({ columns: [...table.columns], rowCount: table.rowCount, data }), pieces };
}

const BASE = Date.UTC(2026, 0, 1);

function rows(count: number): CellValue[][] {
  return Array.from({ length: count }, (_, index) => [
    new Date(BASE + index * 1000).toISOString().replace('Z', '123456Z'),
    index % 7 === 0 ? null : (index % 1000) / 10,
    `h${index % 16}`,
    index % 3 === 0,
    index % 5 === 0 ? { nested: [index] } : index,
  ]);
}

const COLUMNS = ['time', 'value', 'host', 'flag', 'mixed'];

describe('columnMessages', () => {
  it.each([
    { name: 'no rows', count: 0, pieceLength: 64 },
    { name: 'fewer rows than a piece', count: 10, pieceLength: 64 },
    { name: 'whole pieces', count: 256, pieceLength: 64 },
    { name: 'a short last piece', count: 1_001, pieceLength: 64 },
  ])('gives the worker every cell and the same insights: $name', ({ count, pieceLength }) => {
    const table = CompactTable.fromRows(COLUMNS, rows(count));
    const { table: rebuilt, pieces } = sentInPieces(table, pieceLength);
    expect(rebuilt.rowCount).toBe(count);
    expect(rebuilt.toRows()).toEqual(table.toRows());
    expect(computeInsights(rebuilt, 40, 1)).toEqual(computeInsights(table, 40, 1));
    // Each array of a long column goes in several pieces, none longer than asked.
    if (count > pieceLength) expect(pieces).toBeGreaterThan(COLUMNS.length * Math.floor(count / pieceLength));
  });

  it('hands each piece over: the page keeps its own table whole', () => {
    const table = CompactTable.fromRows(COLUMNS, rows(300));
    const before = table.toRows();
    sentInPieces(table, 64);
    expect(table.toRows()).toEqual(before);
  });
});
