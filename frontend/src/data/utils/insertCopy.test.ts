import { describe, expect, it } from 'vitest';

import { InsertCopyProblem, insertCopy, type InsertSchema } from './insertCopy';

const CPU: InsertSchema = {
  tags: ['host', 'zone'],
  types: { usage: 'float', count: 'integer', big: 'integer', note: 'string', ok: 'boolean', free: 'unsigned' },
};
const DEVICE: InsertSchema = { tags: [], types: { s: 'FLOAT', n: 'INT64', label: 'TEXT', ok: 'BOOLEAN' } };
const schemas: Record<string, InsertSchema> = { cpu: CPU, 'cpu load': CPU, 'root.sg.d1': DEVICE, 'root.sg.d2': DEVICE };
const describeTable = (table: string) => Promise.resolve(schemas[table] ?? null);
const T0 = '2026-01-01T00:00:00.123456789Z';
const N0 = '1767225600123456789';

describe('copy as INSERT', () => {
  it.each([
    {
      name: 'InfluxQL rows: tags as tags, each field in its type, the time to the nanosecond',
      kind: 'influxdb1',
      keys: ['time', 'count', 'host', 'note', 'ok', 'usage', 'big', 'free', 'zone'],
      rows: [[T0, 5, 'a,b', 'say "hi"', false, 5, '9007199254740993', 7, null]],
      text: `cpu\\ load,host=a\\,b count=5i,note="say \\"hi\\"",ok=false,usage=5,big=9007199254740993i,free=7u ${N0}`,
      leftOut: [],
    },
    {
      name: 'an aggregate column is left out and named',
      kind: 'influxdb2',
      keys: ['time', 'host', 'usage', 'mean'],
      rows: [
        ['2026-01-01T00:00:00Z', 'h1', 0.5, 0.25],
        ['2026-01-01T00:00:01Z', 'h1', null, 0.3],
      ],
      text: 'cpu\\ load,host=h1 usage=0.5 1767225600000000000',
      leftOut: ['mean'],
    },
    {
      name: 'rows of several measurements and the series tags of a GROUP BY',
      kind: 'influxdb1',
      keys: ['measurement', 'region', 'time', 'count'],
      rows: [['cpu', 'eu', '2026-01-01T00:00:00Z', 2]],
      tagKeys: ['region'],
      text: 'cpu,region=eu count=2i 1767225600000000000',
      leftOut: [],
    },
    {
      name: 'Flux rows: one field per row, the frame columns left aside',
      kind: 'influxdb2',
      keys: ['result', 'table', '_start', '_stop', '_time', '_value', '_field', '_measurement', 'host'],
      rows: [
        ['_result', 0, T0, T0, T0, 3, 'count', 'cpu', 'h1'],
        ['_result', 1, T0, T0, T0, 1.5, 'usage', 'cpu', 'h1'],
      ],
      text: `cpu,host=h1 count=3i ${N0}\ncpu,host=h1 usage=1.5 ${N0}`,
      leftOut: [],
    },
    {
      name: 'IoTDB paths: one statement per row with its timestamp, an aggregate left out, nulls skipped',
      kind: 'iotdb',
      keys: ['Time', 'root.sg.d1.s', 'root.sg.d1.label', 'avg(root.sg.d1.s)', 'root.sg.d1.n'],
      rows: [
        [1000, 1.5, '12', 1.5, '9007199254740993'],
        [2000, null, "it's", 2, 3],
      ],
      text:
        "INSERT INTO root.sg.d1(timestamp, s, label, n) VALUES (1000, 1.5, '12', 9007199254740993);\n" +
        "INSERT INTO root.sg.d1(timestamp, label, n) VALUES (2000, 'it''s', 3);",
      leftOut: ['avg(root.sg.d1.s)'],
    },
    {
      name: 'IoTDB rows aligned by device',
      kind: 'iotdb',
      keys: ['Time', 'Device', 's', 'ok'],
      rows: [
        [5, 'root.sg.d1', 1, true],
        [5, 'root.sg.d2', 2, false],
      ],
      text:
        'INSERT INTO root.sg.d1(timestamp, s, ok) VALUES (5, 1, true);\n' +
        'INSERT INTO root.sg.d2(timestamp, s, ok) VALUES (5, 2, false);',
      leftOut: [],
    },
    {
      name: "the data browser's short names, below the storage group",
      kind: 'iotdb',
      table: 'd1',
      keys: ['Time', 's', 'count(s)'],
      rows: [[7, 0.5, 1]],
      text: 'INSERT INTO root.sg.d1(timestamp, s) VALUES (7, 0.5);',
      leftOut: ['count(s)'],
    },
  ])('$name', async ({ kind, keys, rows, text, leftOut, tagKeys, table }) => {
    const copy = await insertCopy(keys, rows, {
      tableName: table ?? (kind === 'iotdb' ? 'root.sg.d1' : 'cpu load'),
      database: kind === 'iotdb' ? 'root.sg' : 'db',
      dataSourceType: kind,
      ...(tagKeys ? { tagKeys } : {}),
      describe: describeTable,
    });
    expect(copy).toEqual({ text, leftOut });
  });

  it.each([
    { name: 'without the time column', kind: 'influxdb1', keys: ['usage'], table: 'cpu', reason: 'no_time' },
    {
      name: 'without a timestamp column',
      kind: 'iotdb',
      keys: ['root.sg.d1.s'],
      table: 'root.sg.d1',
      reason: 'no_time',
    },
    {
      name: 'a table the server does not know',
      kind: 'influxdb1',
      keys: ['time', 'v'],
      table: 'gone',
      reason: 'no_schema',
    },
    {
      name: 'only aggregates',
      kind: 'iotdb',
      keys: ['Time', 'avg(root.sg.d1.s)'],
      table: 'root.sg.d1',
      reason: 'nothing',
    },
  ])('refuses a copy $name', async ({ kind, keys, table, reason }) => {
    const copied = insertCopy(keys, [keys.map(() => 1)], {
      tableName: table,
      dataSourceType: kind,
      describe: describeTable,
    });
    await expect(copied).rejects.toBeInstanceOf(InsertCopyProblem);
    await expect(copied).rejects.toMatchObject({ reason });
  });
});
