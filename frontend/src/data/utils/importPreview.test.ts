import { describe, expect, it } from 'vitest';

import { autoKind, epochUnit, mappingsOf, previewColumns, suggestedTimeColumn, timeColumnUnit } from './importPreview';

describe('the kinds a CSV preview offers', () => {
  it.each([
    ['a time name', 'ts', ['1704067200000'], 'time'],
    ['a date name in any case', 'Date', ['2024-01-01'], 'time'],
    ['numbers', 'v', ['1', '2.5', '-3'], 'number'],
    ['a number among texts: the back end refuses the texts rather than writing them', 'v', ['1', 'abc'], 'number'],
    ['booleans', 'ok', ['true', 'F', ''], 'boolean'],
    ['texts', 'host', ['a', 'b'], 'tag'],
    ['nothing but blanks', 'x', ['', ''], 'tag'],
  ])('%s', (_name, column, cells, kind) => {
    expect(autoKind(column, cells)).toBe(kind);
  });

  it.each([
    ['1704067200', 's'],
    ['1704067200000', 'ms'],
    ['1704067200000000', 'us'],
    ['1704067200000000000', 'ns'],
    ['42', null],
    ['1.5', null],
  ])('reads %s as a time in %s', (cell, unit) => {
    expect(epochUnit(cell)).toBe(unit);
  });

  it('names the columns by the header, or field0, field1, ... without one', () => {
    const records = [
      ['host', 'v'],
      ['a', '1'],
    ];
    expect(previewColumns(records, true)).toEqual([
      { name: 'host', kind: 'tag' },
      { name: 'v', kind: 'number' },
    ]);
    expect(previewColumns(records, false).map((column) => column.name)).toEqual(['field0', 'field1']);
  });

  it('offers a column of dates or epoch times as the time only while none is', () => {
    const rows = [
      ['a', '2024-01-01', '1'],
      ['b', '2024-01-02', '2'],
    ];
    const columns = previewColumns([['host', 'day', 'v'], ...rows], true);
    expect(suggestedTimeColumn(columns, rows)).toEqual({ index: 1, look: 'date' });
    const chosen = columns.map((column, index) => (index === 1 ? { ...column, kind: 'time' as const } : column));
    expect(suggestedTimeColumn(chosen, rows)).toBeNull();
    const epoch = [['a', '1704067200000']];
    expect(timeColumnUnit(previewColumns([['host', 'ts'], ...epoch], true), epoch)).toBe('ms');
  });

  it('maps each column in order, fields with their type and a left-out column as skipped', () => {
    expect(
      mappingsOf([
        { name: 'day', kind: 'time' },
        { name: 'host', kind: 'tag' },
        { name: 'v', kind: 'number' },
        { name: 'note', kind: 'text' },
        { name: 'junk', kind: 'skip' },
      ]),
    ).toEqual([
      { source_field: 'day', target_field: 'day', field_type: 'time' },
      { source_field: 'host', target_field: 'host', field_type: 'tag' },
      { source_field: 'v', target_field: 'v', field_type: 'field', data_type: 'number' },
      { source_field: 'note', target_field: 'note', field_type: 'field', data_type: 'string' },
      { source_field: 'junk', target_field: 'junk', field_type: 'skip' },
    ]);
  });
});
