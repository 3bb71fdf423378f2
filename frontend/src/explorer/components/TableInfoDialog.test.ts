import { describe, expect, it } from 'vitest';

import { queryTemplate, tableFigures, tableInfoFrom } from './TableInfoDialog';

const series = (values: unknown[][]) => ({ columns: [], values });

describe('table information figures', () => {
  it('reads the count from a [time, n] row and from an [n] row', () => {
    expect(tableInfoFrom([series([['1970-01-01T00:00:00Z', 42]])]).recordCount).toBe(42);
    expect(tableInfoFrom([series([[42]])]).recordCount).toBe(42);
  });

  it('guesses the size, the average per day and the cardinality', () => {
    const info = tableInfoFrom([
      series([[0, 480]]),
      series([['usage', 'float']]),
      series([['host'], ['region']]),
      series([['2024-01-01T00:00:00Z']]),
      series([['2024-01-05T00:00:00Z']]),
    ]);
    expect(tableFigures(info)).toEqual({ avgRecordsPerDay: 120, estimatedSizeKb: '48.0', estimatedCardinality: 20 });
    expect(tableFigures(tableInfoFrom([])).estimatedSizeKb).toBeUndefined();
  });

  it('falls back to the plain select when a template lacks its field or tag', () => {
    const bare = tableInfoFrom([null, series([['usage', 'float']])]);
    expect(queryTemplate('group', 'cpu', bare)).toBe('SELECT * FROM "cpu" WHERE time > now() - 1h LIMIT 100');
    expect(queryTemplate('aggregate', 'cpu', bare)).toBe(
      'SELECT MEAN("usage"), MAX("usage"), MIN("usage") FROM "cpu" WHERE time > now() - 1h',
    );
    expect(queryTemplate('count', 'cpu', null)).toBe('SELECT COUNT(*) FROM "cpu" WHERE time > now() - 1h');
  });
});
