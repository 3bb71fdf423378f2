import { describe, expect, it } from 'vitest';

import { keyedReasonText } from '@core';

import { databaseFigures, type DatabaseStatsRecord } from './dialogs/DatabaseInfoDialog';
import { designFrom } from './dialogs/TableDesignerDialog';
import { queryTemplate, tableFigures, tableInfoFrom } from './TableInfoDialog';

const series = (values: unknown[][], columns: string[] = []) => ({ columns, values });
const fieldKeys = (values: unknown[][]) => series(values, ['fieldKey', 'fieldType']);
const tagKeys = (values: unknown[][]) => series(values, ['tagKey']);
const times = (values: unknown[][]) => series(values, ['time', 'usage']);

// SHOW RETENTION POLICIES as InfluxDB 1.6.7 and 1.13 answer it: 1.12 and later hold two columns more,
// before "default".
const POLICIES = {
  '1.6.7': series(
    [
      ['autogen', '0s', '168h0m0s', 1, true],
      ['week', '168h0m0s', '24h0m0s', 2, false],
    ],
    ['name', 'duration', 'shardGroupDuration', 'replicaN', 'default'],
  ),
  '1.13': series(
    [
      ['autogen', '0s', '168h0m0s', 1, '0s', '0s', true],
      ['week', '168h0m0s', '24h0m0s', 2, '0s', '0s', false],
    ],
    ['name', 'duration', 'shardGroupDuration', 'replicaN', 'futureWriteLimit', 'pastWriteLimit', 'default'],
  ),
};

describe('table information figures', () => {
  it.each([
    ['a [time, n] row', series([['1970-01-01T00:00:00Z', 42]], ['time', 'count_usage']), 42, true],
    ['an [n] row', series([[42]]), 42, true],
    ['fields counted alike', series([['1970-01-01T00:00:00Z', 7, 7]], ['time', 'count_a', 'count_b']), 7, true],
    // A point need not hold every field: the largest count is then a lower bound.
    ['fields counted differently', series([['1970-01-01T00:00:00Z', 5, 3]], ['time', 'count_a', 'count_b']), 5, false],
    ['no answer', null, 0, true],
  ])('reads the records of %s', (_name, count, records, exact) => {
    const info = tableInfoFrom({ count });
    expect([info.recordCount, info.recordsExact]).toEqual([records, exact]);
  });

  // The cardinality as each server answers it; a refused or silent statement leaves its figure
  // unknown with the reason, never a guess.
  it.each([
    ['1.6.7 count', { series: series([[3]], ['count']) }, { value: 3 }],
    ['1.13 estimate', { series: series([[3]], ['cardinality estimation']) }, { value: 3 }],
    ['a measurement without series', { series: null }, { value: 0 }],
    ['a refused statement', { failed: 'error parsing query' }, { unknown: 'error parsing query' }],
    ['no answer at all', undefined, { unknown: 'no answer' }],
  ])('takes the cardinality figure of %s', (_name, answer, figure) => {
    expect(tableInfoFrom({ cardinality: answer }, 'no answer')).toMatchObject({ cardinality: figure });
  });

  // The series are the rows of the listing, each series once whatever the shards.
  it.each([
    ['three listed series', { series: series([['m,host=a'], ['m,host=b'], ['m,host=c']], ['key']) }, { value: 3 }],
    ['a measurement without series', { series: null }, { value: 0 }],
    ['a refused statement', { failed: 'error parsing query' }, { unknown: 'error parsing query' }],
    ['no answer at all', undefined, { unknown: 'no answer' }],
  ])('takes the series figure of %s', (_name, answer, figure) => {
    expect(tableInfoFrom({ series: answer }, 'no answer')).toMatchObject({ series: figure });
  });

  it('spans the first to the last point and averages the records per day', () => {
    const info = tableInfoFrom({
      count: series([[0, 480]]),
      first: { series: times([['2024-01-01T00:00:00Z', 1]]) },
      last: { series: times([['2024-01-05T00:00:00Z', 2]]) },
    });
    expect([info.firstRecord, info.lastRecord, info.spanHours]).toEqual([
      '2024-01-01T00:00:00Z',
      '2024-01-05T00:00:00Z',
      96,
    ]);
    expect(tableFigures(info)).toEqual({ avgRecordsPerDay: 120 });
    expect(tableFigures(tableInfoFrom({})).avgRecordsPerDay).toBeUndefined();
  });

  it('shows the designer the same figures', () => {
    const answers = {
      series: { series: series([[3]], ['count']) },
      cardinality: { failed: 'not supported' },
      first: { series: times([['2024-01-01T00:00:00Z', 1]]) },
      last: { series: times([['2024-01-05T00:00:00Z', 2]]) },
    } as const;
    const design = designFrom(answers);
    const info = tableInfoFrom(answers);
    expect([design.series, design.cardinality, design.first, design.last]).toEqual([
      info.series,
      info.cardinality,
      info.firstRecord,
      info.lastRecord,
    ]);
  });

  it('falls back to the plain select when a template lacks its field or tag', () => {
    const bare = tableInfoFrom({ fields: fieldKeys([['usage', 'float']]) });
    expect(queryTemplate('group', 'cpu', bare)).toBe('SELECT * FROM "cpu" WHERE time > now() - 1h LIMIT 100');
    expect(queryTemplate('aggregate', 'cpu', bare)).toBe(
      'SELECT MEAN("usage"), MAX("usage"), MIN("usage") FROM "cpu" WHERE time > now() - 1h',
    );
    expect(queryTemplate('count', 'cpu', null)).toBe('SELECT COUNT(*) FROM "cpu" WHERE time > now() - 1h');
  });
});

describe('retention policies of either 1.x line', () => {
  it.each(Object.entries(POLICIES))('reads the default of %s by column name', (_line, policies) => {
    expect(tableInfoFrom({ policies }).policies).toEqual([
      { name: 'autogen', duration: '0s', shardDuration: '168h0m0s', isDefault: true },
      { name: 'week', duration: '168h0m0s', shardDuration: '24h0m0s', isDefault: false },
    ]);
    expect(
      designFrom({ fields: fieldKeys([['usage', 'float']]), tags: tagKeys([['host']]), policies }).policies,
    ).toEqual([
      { name: 'autogen', duration: '0s', shardGroupDuration: '168h0m0s', replicaN: 1, default: true },
      { name: 'week', duration: '168h0m0s', shardGroupDuration: '24h0m0s', replicaN: 2, default: false },
    ]);
  });
});

describe('database information figures', () => {
  const text = (key: string, options?: Record<string, unknown>): string =>
    options?.reason !== undefined ? `${key}(${String(options.reason)})` : key;
  const disk = (stats: DatabaseStatsRecord): string | undefined =>
    databaseFigures(stats, null, text).find((figure) => figure.id === 'disk')?.note;

  // The reason is worded from its key when the back end sends one, else from its text.
  it('words a missing disk figure from its key', () => {
    expect(
      disk({
        disk_bytes: null,
        disk_bytes_reason: '服务器没有这个数据库的数据区',
        disk_bytes_reason_key: { key: 'disk_region_missing', args: [] },
      }),
    ).toBe(`unknownBecause(${keyedReasonText({ key: 'disk_region_missing', args: [] })})`);
    expect(disk({ disk_bytes: null, disk_bytes_reason: 'no figure' })).toBe('unknownBecause(no figure)');
  });
});
