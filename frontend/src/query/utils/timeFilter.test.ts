import { describe, expect, it } from 'vitest';

import { applyTimeFilter, timeCondition, type TimeFilter } from './timeFilter';

const lastHour: TimeFilter = { label: '1h', value: '1h', start: 'now() - 1h', end: 'now()' };
const v1 = { dbType: 'influxdb', version: '1.x' };

type Row = {
  name: string;
  statement: string;
  expected: string;
  range?: TimeFilter;
  connection?: { dbType?: string; version?: string } | null;
};

const rows: Row[] = [
  {
    name: 'plain select',
    statement: 'SELECT * FROM cpu',
    expected: 'SELECT * FROM cpu WHERE time >= now() - 1h AND time <= now()',
  },
  {
    name: 'terminating semicolon stays last',
    statement: 'SELECT * FROM cpu;',
    expected: 'SELECT * FROM cpu WHERE time >= now() - 1h AND time <= now();',
  },
  {
    name: 'existing condition kept whole in parentheses',
    statement: "SELECT * FROM cpu WHERE host='a' OR host='b' GROUP BY host",
    expected: "SELECT * FROM cpu WHERE time >= now() - 1h AND time <= now() AND (host='a' OR host='b') GROUP BY host",
  },
  {
    name: 'filter before GROUP BY, LIMIT',
    statement: 'SELECT mean(v) FROM cpu GROUP BY time(1m) LIMIT 5',
    expected: 'SELECT mean(v) FROM cpu WHERE time >= now() - 1h AND time <= now() GROUP BY time(1m) LIMIT 5',
  },
  {
    name: 'several sources',
    statement: 'SELECT * FROM cpu, mem',
    expected: 'SELECT * FROM cpu, mem WHERE time >= now() - 1h AND time <= now()',
  },
  {
    name: 'quoted source with blanks',
    statement: 'SELECT * FROM "my db"."autogen"."cpu load"',
    expected: 'SELECT * FROM "my db"."autogen"."cpu load" WHERE time >= now() - 1h AND time <= now()',
  },
  {
    name: 'subquery gets the filter on the outer query',
    statement: 'SELECT max(m) FROM (SELECT mean(v) AS m FROM cpu WHERE a = 1 GROUP BY time(1m))',
    expected:
      'SELECT max(m) FROM (SELECT mean(v) AS m FROM cpu WHERE a = 1 GROUP BY time(1m)) WHERE time >= now() - 1h AND time <= now()',
  },
  {
    name: 'condition already on time',
    statement: 'SELECT * FROM cpu WHERE time > now() - 5m',
    expected: 'SELECT * FROM cpu WHERE time > now() - 5m',
  },
  {
    name: 'a field called runtime is not time',
    statement: 'SELECT * FROM cpu WHERE runtime > 5',
    expected: 'SELECT * FROM cpu WHERE time >= now() - 1h AND time <= now() AND (runtime > 5)',
  },
  {
    name: 'SHOW FIELD KEYS is left alone',
    statement: 'SHOW FIELD KEYS FROM cpu',
    expected: 'SHOW FIELD KEYS FROM cpu',
  },
  { name: 'DELETE is left alone', statement: 'DELETE FROM cpu', expected: 'DELETE FROM cpu' },
  { name: 'select without FROM', statement: 'SELECT 1', expected: 'SELECT 1' },
  {
    name: 'no range',
    statement: 'SELECT * FROM cpu',
    range: { label: '', value: 'none' },
    expected: 'SELECT * FROM cpu',
  },
  {
    name: '2.x connection',
    statement: 'SELECT * FROM cpu',
    connection: { dbType: 'influxdb', version: '2.x' },
    expected: 'SELECT * FROM cpu',
  },
  {
    name: 'IoTDB carrying 1.x',
    statement: 'SELECT * FROM cpu',
    connection: { dbType: 'iotdb', version: '1.x' },
    expected: 'SELECT * FROM cpu',
  },
  {
    name: 'unknown connection counts as 1.x',
    statement: 'select * from cpu',
    connection: null,
    expected: 'select * from cpu WHERE time >= now() - 1h AND time <= now()',
  },
  {
    name: 'custom bounds are quoted',
    statement: 'SELECT * FROM cpu',
    range: { label: 'c', value: 'custom', start: '2026-01-01T10:00:00Z', end: '2026-01-01T11:00:00Z' },
    expected: "SELECT * FROM cpu WHERE time >= '2026-01-01T10:00:00Z' AND time <= '2026-01-01T11:00:00Z'",
  },
  {
    name: 'comment text with WHERE does not count',
    statement: "SELECT * FROM cpu WHERE host = 'where time'",
    expected: "SELECT * FROM cpu WHERE time >= now() - 1h AND time <= now() AND (host = 'where time')",
  },
];

describe('applyTimeFilter', () => {
  it.each(rows)('$name', ({ statement, expected, range, connection }) => {
    expect(applyTimeFilter(statement, range ?? lastHour, connection === undefined ? v1 : connection)).toBe(expected);
  });
});

describe('timeCondition', () => {
  it('uses the value when the bounds are missing', () => {
    expect(timeCondition({ label: '', value: '6h' })).toBe('time >= now() - 6h');
    expect(timeCondition({ label: '', value: '7d' })).toBeNull();
    expect(timeCondition({ label: '', value: 'custom', start: "a'b", end: 'now()' })).toBe(
      "time >= 'a\\'b' AND time <= now()",
    );
  });
});
