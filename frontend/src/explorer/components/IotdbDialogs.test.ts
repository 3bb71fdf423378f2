import { describe, expect, it } from 'vitest';

import { templateProblem, templateRequest, type TemplateRow } from './IotdbDialogs';

const row = (measurement: string, dataType = 'FLOAT', encoding = 'PLAIN', compression = 'SNAPPY'): TemplateRow => ({
  id: measurement,
  measurement,
  dataType,
  encoding,
  compression,
});

describe('template create form', () => {
  it('sends the rows as parallel lists in row order', () => {
    expect(templateRequest(' sensor ', [row('temp'), row('hum', 'INT32', 'RLE', 'GZIP')])).toEqual({
      name: 'sensor',
      measurements: ['temp', 'hum'],
      data_types: ['FLOAT', 'INT32'],
      encodings: ['PLAIN', 'RLE'],
      compressions: ['SNAPPY', 'GZIP'],
    });
  });
  it.each([
    { name: '', rows: [row('a')], want: 'template.create.emptyName' },
    { name: '   ', rows: [row('a')], want: 'template.create.emptyName' },
    { name: 'ok', rows: [], want: 'template.create.emptyTimeseries' },
    { name: '1bad', rows: [row('a')], want: 'dialogs.template_name_pattern' },
    { name: 'ok', rows: [row('a'), row('b c')], want: 'dialogs.bad_measurement' },
    { name: 'ok', rows: [row('a')], want: null },
  ])('"$name" with $rows.length rows: $want', ({ name, rows, want }) => {
    expect(templateProblem(name, rows)?.[0] ?? null).toBe(want);
  });
});
