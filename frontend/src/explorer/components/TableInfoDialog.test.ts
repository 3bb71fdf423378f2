import { describe, expect, it } from 'vitest';

import { designFrom } from './ExplorerPanels';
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
  it('reads the count from a [time, n] row and from an [n] row', () => {
    expect(tableInfoFrom([series([['1970-01-01T00:00:00Z', 42]])]).recordCount).toBe(42);
    expect(tableInfoFrom([series([[42]])]).recordCount).toBe(42);
  });

  it('guesses the size, the average per day and the cardinality', () => {
    const info = tableInfoFrom([
      series([[0, 480]]),
      fieldKeys([['usage', 'float']]),
      tagKeys([['host'], ['region']]),
      times([['2024-01-01T00:00:00Z', 1]]),
      times([['2024-01-05T00:00:00Z', 2]]),
    ]);
    expect(tableFigures(info)).toEqual({ avgRecordsPerDay: 120, estimatedSizeKb: '48.0', estimatedCardinality: 20 });
    expect(tableFigures(tableInfoFrom([])).estimatedSizeKb).toBeUndefined();
  });

  it('falls back to the plain select when a template lacks its field or tag', () => {
    const bare = tableInfoFrom([null, fieldKeys([['usage', 'float']])]);
    expect(queryTemplate('group', 'cpu', bare)).toBe('SELECT * FROM "cpu" WHERE time > now() - 1h LIMIT 100');
    expect(queryTemplate('aggregate', 'cpu', bare)).toBe(
      'SELECT MEAN("usage"), MAX("usage"), MIN("usage") FROM "cpu" WHERE time > now() - 1h',
    );
    expect(queryTemplate('count', 'cpu', null)).toBe('SELECT COUNT(*) FROM "cpu" WHERE time > now() - 1h');
  });
});

describe('retention policies of either 1.x line', () => {
  it.each(Object.entries(POLICIES))('reads the default of %s by column name', (_line, policies) => {
    expect(tableInfoFrom([null, null, null, null, null, policies]).policies).toEqual([
      { name: 'autogen', duration: '0s', shardDuration: '168h0m0s', isDefault: true },
      { name: 'week', duration: '168h0m0s', shardDuration: '24h0m0s', isDefault: false },
    ]);
    expect(designFrom([fieldKeys([['usage', 'float']]), tagKeys([['host']]), policies]).policies).toEqual([
      { name: 'autogen', duration: '0s', shardGroupDuration: '168h0m0s', replicaN: 1, default: true },
      { name: 'week', duration: '168h0m0s', shardGroupDuration: '24h0m0s', replicaN: 2, default: false },
    ]);
  });
});
