// The builder's form → statement text, for each language: the plain cases, the clauses a language
// cannot write, and names and values made to break out of their quotes.
import { describe, expect, it } from 'vitest';

import { matchingNames } from './TablePicker';
import {
  buildStatement,
  defaultBuilderState,
  newCondition,
  orderFieldsOf,
  tableChosen,
  type BuilderCondition,
  type BuilderDialect,
  type BuilderSchema,
  type BuilderState,
} from './statement';

const SCHEMA: BuilderSchema = {
  fields: [
    { name: 'usage', type: 'Float' },
    { name: 'idle', type: 'Integer' },
    { name: 'note', type: 'String' },
    { name: 'up', type: 'Boolean' },
  ],
  tags: ['host', 'region'],
};
const BARE: BuilderSchema = { fields: [{ name: 'usage' }, { name: 'label' }], tags: [] };

const HOSTILE = 'cpu"; DROP DATABASE "x';

function cond(field: string, operator: BuilderCondition['operator'], value: string, logical: 'AND' | 'OR' = 'AND') {
  return { ...newCondition(), field, operator, value, logicalOperator: logical };
}

function state(table: string, changes: Partial<BuilderState> = {}, database = 'db'): BuilderState {
  return { ...defaultBuilderState(database, table), ...changes };
}

const START = new Date('2024-01-01T00:00:00Z');
const END = new Date('2024-01-02T12:30:00Z');

type Case = [name: string, dialect: BuilderDialect, state: BuilderState, expected: string, schema?: BuilderSchema];

const INFLUXQL: Case[] = [
  [
    'nothing chosen',
    'influxql',
    state('cpu'),
    'SELECT * FROM "cpu" WHERE time > now() - 1h ORDER BY time DESC LIMIT 100',
  ],
  [
    'MEAN over two fields',
    'influxql',
    state('cpu', { selectedFields: ['usage', 'idle'], aggregate: 'MEAN' }),
    'SELECT MEAN("usage") AS "usage_mean", MEAN("idle") AS "idle_mean" FROM "cpu" WHERE time > now() - 1h ORDER BY time DESC LIMIT 100',
  ],
  [
    'a tag value is a string even when it reads as a number; a field number is bare',
    'influxql',
    state('cpu', { conditions: [cond('host', '=', 'server1'), cond('region', '=', '5'), cond('idle', '>', '5')] }),
    `SELECT * FROM "cpu" WHERE time > now() - 1h AND ("host" = 'server1' AND "region" = '5' AND "idle" > 5) ORDER BY time DESC LIMIT 100`,
  ],
  [
    'an OR stays inside the parentheses after the time condition',
    'influxql',
    state('cpu', { conditions: [cond('host', '=', 'a'), cond('host', '=', 'b', 'OR')] }),
    `SELECT * FROM "cpu" WHERE time > now() - 1h AND ("host" = 'a' OR "host" = 'b') ORDER BY time DESC LIMIT 100`,
  ],
  [
    'LIKE becomes an anchored regex, IN an OR chain',
    'influxql',
    state('cpu', { conditions: [cond('host', 'LIKE', 'web_%.a/b'), cond('idle', 'IN', '1, 2,,3')] }),
    `SELECT * FROM "cpu" WHERE time > now() - 1h AND ("host" =~ /^web..*\\.a\\/b$/ AND ("idle" = 1 OR "idle" = 2 OR "idle" = 3)) ORDER BY time DESC LIMIT 100`,
  ],
  [
    'an empty value, a text in a number field and a boolean that is none are left out',
    'influxql',
    state('cpu', {
      conditions: [cond('host', '=', ''), cond('usage', '>', 'abc'), cond('up', '=', 'yes'), cond('up', '=', 'TRUE')],
    }),
    'SELECT * FROM "cpu" WHERE time > now() - 1h AND "up" = true ORDER BY time DESC LIMIT 100',
  ],
  [
    'custom bounds are written in UTC',
    'influxql',
    state('cpu', { timeRange: 'custom', customStart: START, customEnd: END }),
    `SELECT * FROM "cpu" WHERE time >= '2024-01-01T00:00:00.000Z' AND time <= '2024-01-02T12:30:00.000Z' ORDER BY time DESC LIMIT 100`,
  ],
  [
    'custom without both bounds has no time condition',
    'influxql',
    state('cpu', { timeRange: 'custom', customStart: START }),
    'SELECT * FROM "cpu" ORDER BY time DESC LIMIT 100',
  ],
  [
    'time and tag grouping; a ticked tag beside an aggregate is grouped, not selected',
    'influxql',
    state('cpu', {
      selectedFields: ['usage'],
      selectedTags: ['region'],
      aggregate: 'MAX',
      timeInterval: '5m',
      groupByTags: ['host'],
    }),
    'SELECT MAX("usage") AS "usage_max" FROM "cpu" WHERE time > now() - 1h GROUP BY time(5m), "host", "region" ORDER BY time DESC LIMIT 100',
  ],
  [
    'an aggregate without fields runs over all of them',
    'influxql',
    state('cpu', { aggregate: 'COUNT' }),
    'SELECT COUNT(*) FROM "cpu" WHERE time > now() - 1h ORDER BY time DESC LIMIT 100',
  ],
  [
    'a bad interval, time() without aggregate and a bad limit are left out',
    'influxql',
    state('cpu', { timeInterval: '5 minutes', limit: '-3' }),
    'SELECT * FROM "cpu" WHERE time > now() - 1h ORDER BY time DESC',
  ],
  [
    'an interval without aggregate is no GROUP BY time',
    'influxql',
    state('cpu', { timeInterval: '1h', limit: '' }),
    'SELECT * FROM "cpu" WHERE time > now() - 1h ORDER BY time DESC',
  ],
  [
    'hostile names stay names; a hostile value stays a string',
    'influxql',
    state(HOSTILE, {
      selectedFields: ['a"b\\'],
      conditions: [cond('host', '=', "x' OR 1=1; DROP DATABASE db --")],
    }),
    `SELECT "a\\"b\\\\" FROM "cpu\\"; DROP DATABASE \\"x" WHERE time > now() - 1h AND "host" = 'x\\' OR 1=1; DROP DATABASE db --' ORDER BY time DESC LIMIT 100`,
  ],
];

const FLUX: Case[] = [
  [
    'nothing chosen',
    'flux',
    state('cpu', {}, 'bucket'),
    [
      'from(bucket: "bucket")',
      '  |> range(start: -1h)',
      '  |> filter(fn: (r) => r._measurement == "cpu")',
      '  |> sort(columns: ["_time"], desc: true)',
      '  |> limit(n: 100)',
    ].join('\n'),
  ],
  [
    'fields, tag and field conditions, a windowed mean grouped by tag',
    'flux',
    state(
      'cpu',
      {
        selectedFields: ['usage', 'idle'],
        conditions: [cond('host', 'LIKE', 'web%'), cond('usage', '>', '5', 'OR'), cond('up', '=', 'false')],
        aggregate: 'MEAN',
        timeInterval: '10m',
        groupByTags: ['host'],
        orderDirection: 'ASC',
        timeRange: 'now() - 7d',
      },
      'b',
    ),
    [
      'from(bucket: "b")',
      '  |> range(start: -7d)',
      '  |> filter(fn: (r) => r._measurement == "cpu")',
      '  |> filter(fn: (r) => r._field == "usage" or r._field == "idle")',
      '  |> filter(fn: (r) => r["host"] =~ /^web.*$/ or (r._field == "usage" and float(v: r._value) > 5.0) and (r._field == "up" and r._value == false))',
      '  |> group(columns: ["host", "_field"])',
      '  |> aggregateWindow(every: 10m, fn: mean, createEmpty: false)',
      '  |> sort(columns: ["_time"], desc: false)',
      '  |> limit(n: 100)',
    ].join('\n'),
  ],
  [
    'a plain aggregate has no _time to sort by; custom bounds; tags kept',
    'flux',
    state('cpu', {
      aggregate: 'COUNT',
      selectedTags: ['host'],
      timeRange: 'custom',
      customStart: START,
      customEnd: END,
      conditions: [cond('host', 'IN', 'a, b')],
    }),
    [
      'from(bucket: "db")',
      '  |> range(start: 2024-01-01T00:00:00.000Z, stop: 2024-01-02T12:30:00.000Z)',
      '  |> filter(fn: (r) => r._measurement == "cpu")',
      '  |> filter(fn: (r) => (r["host"] == "a" or r["host"] == "b"))',
      '  |> count()',
      '  |> keep(columns: ["_time", "_start", "_stop", "_measurement", "_field", "_value", "host"])',
      '  |> limit(n: 100)',
    ].join('\n'),
  ],
  [
    'no bounds reads from the start; hostile names and values stay strings',
    'flux',
    state(HOSTILE, { timeRange: 'custom', conditions: [cond('host', '=', '") |> drop() //${x}')] }, 'b"ucket'),
    [
      'from(bucket: "b\\"ucket")',
      '  |> range(start: 0)',
      '  |> filter(fn: (r) => r._measurement == "cpu\\"; DROP DATABASE \\"x")',
      '  |> filter(fn: (r) => r["host"] == "\\") |> drop() //\\${x}")',
      '  |> sort(columns: ["_time"], desc: true)',
      '  |> limit(n: 100)',
    ].join('\n'),
  ],
];

const SQL: Case[] = [
  [
    'nothing chosen',
    'sql',
    state('cpu'),
    `SELECT * FROM "cpu" WHERE time > now() - INTERVAL '1 hours' ORDER BY time DESC LIMIT 100`,
  ],
  [
    'fields and tags, LIKE and IN as SQL has them, ordered by a field',
    'sql',
    state('cpu', {
      selectedFields: ['usage'],
      selectedTags: ['host'],
      conditions: [cond('host', 'LIKE', 'web%'), cond('idle', 'IN', '1,2', 'OR')],
      orderField: 'usage',
      timeRange: 'now() - 30d',
    }),
    `SELECT "usage", "host" FROM "cpu" WHERE time > now() - INTERVAL '30 days' AND ("host" LIKE 'web%' OR "idle" IN (1, 2)) ORDER BY "usage" DESC LIMIT 100`,
  ],
  [
    'a time-binned aggregate groups by the bin and every plain column',
    'sql',
    state('cpu', { selectedFields: ['usage'], selectedTags: ['host'], aggregate: 'MEAN', timeInterval: '5m' }),
    `SELECT date_bin(INTERVAL '5 minutes', time) AS time, "host", avg("usage") AS "usage_mean" FROM "cpu" WHERE time > now() - INTERVAL '1 hours' GROUP BY date_bin(INTERVAL '5 minutes', time), "host" ORDER BY time DESC LIMIT 100`,
  ],
  [
    'an aggregate without fields takes the numeric ones; no bin, no ORDER BY',
    'sql',
    state('cpu', { aggregate: 'SUM' }),
    `SELECT sum("usage") AS "usage_sum", sum("idle") AS "idle_sum" FROM "cpu" WHERE time > now() - INTERVAL '1 hours' LIMIT 100`,
  ],
  [
    'FIRST is ordered by time; custom bounds as timestamps',
    'sql',
    state('cpu', {
      selectedFields: ['note'],
      aggregate: 'FIRST',
      timeRange: 'custom',
      customStart: START,
      customEnd: END,
    }),
    `SELECT first_value("note" ORDER BY time) AS "note_first" FROM "cpu" WHERE time >= TIMESTAMP '2024-01-01T00:00:00.000Z' AND time <= TIMESTAMP '2024-01-02T12:30:00.000Z' LIMIT 100`,
  ],
  [
    'COUNT over nothing known is count(*); a tag grouping without aggregate is left out',
    'sql',
    state('cpu', { aggregate: 'COUNT', groupByTags: [] }),
    `SELECT count(*) FROM "cpu" WHERE time > now() - INTERVAL '1 hours' LIMIT 100`,
    { fields: [], tags: ['host'] },
  ],
  [
    'hostile names and values',
    'sql',
    state(HOSTILE, { selectedFields: ['a"b'], conditions: [cond('host', '=', "x'; DROP TABLE t; --")] }),
    `SELECT "a""b" FROM "cpu""; DROP DATABASE ""x" WHERE time > now() - INTERVAL '1 hours' AND "host" = 'x''; DROP TABLE t; --' ORDER BY time DESC LIMIT 100`,
  ],
];

const IOTDB: Case[] = [
  [
    'nothing chosen',
    'iotdb-sql',
    state('root.sg.d1', {}, 'root.sg'),
    'SELECT * FROM root.sg.d1 WHERE time > now() - 1h ORDER BY TIME DESC LIMIT 100',
    BARE,
  ],
  [
    'fields, LIKE and IN; a number-looking value is bare, text quoted',
    'iotdb-sql',
    state('root.sg.d1', {
      selectedFields: ['usage', 'label'],
      conditions: [cond('label', 'LIKE', 'a%'), cond('usage', 'IN', '1.5, 2', 'OR'), cond('label', '!=', 'x')],
    }),
    `SELECT usage, label FROM root.sg.d1 WHERE time > now() - 1h AND (label LIKE 'a%' OR usage IN (1.5, 2) AND label != 'x') ORDER BY TIME DESC LIMIT 100`,
    BARE,
  ],
  [
    'windows over the chosen range',
    'iotdb-sql',
    state('root.sg.d1', { selectedFields: ['usage'], aggregate: 'MEAN', timeInterval: '10m', timeRange: 'now() - 6h' }),
    'SELECT AVG(usage) AS usage_mean FROM root.sg.d1 WHERE time > now() - 6h GROUP BY ([now() - 6h, now()), 10m) ORDER BY TIME DESC LIMIT 100',
    BARE,
  ],
  [
    'an aggregate without windows has no ORDER BY; custom bounds in milliseconds',
    'iotdb-sql',
    state('root.sg.d1', { aggregate: 'MAX', timeRange: 'custom', customStart: START, customEnd: END }),
    'SELECT MAX_VALUE(*) FROM root.sg.d1 WHERE time >= 1704067200000 AND time <= 1704198600000 LIMIT 100',
    BARE,
  ],
  [
    'hostile nodes are back-quoted, quotes in values doubled',
    'iotdb-sql',
    state('root.sg.`a.b`', { selectedFields: ['x`y', '1'], conditions: [cond('label', '=', "b'c")] }),
    "SELECT `x``y`, `1` FROM root.sg.`a.b` WHERE time > now() - 1h AND label = 'b''c' ORDER BY TIME DESC LIMIT 100",
    BARE,
  ],
];

describe('buildStatement', () => {
  for (const [group, cases] of [
    ['InfluxQL', INFLUXQL],
    ['Flux', FLUX],
    ['SQL', SQL],
    ['IoTDB', IOTDB],
  ] as const) {
    describe(group, () => {
      it.each(cases.map((entry) => [entry[0], entry] as const))('%s', (_name, [, dialect, form, expected, schema]) => {
        expect(buildStatement(dialect, form, schema ?? SCHEMA)).toBe(expected);
      });
    });
  }

  it('builds nothing without a measurement', () => {
    expect(buildStatement('influxql', state(''), SCHEMA)).toBe('');
  });
});

describe('form rules', () => {
  it('orders by time only, except SQL without aggregate', () => {
    const form = { selectedFields: ['usage'], aggregate: 'none' as const };
    expect(orderFieldsOf('influxql', form)).toEqual(['time']);
    expect(orderFieldsOf('flux', form)).toEqual(['time']);
    expect(orderFieldsOf('iotdb-sql', form)).toEqual(['time']);
    expect(orderFieldsOf('sql', form)).toEqual(['time', 'usage']);
    expect(orderFieldsOf('sql', { ...form, aggregate: 'MEAN' })).toEqual(['time']);
  });

  it('keeps the chosen time range and limit when the table is chosen, and drops the old columns', () => {
    const start = new Date('2026-12-01T00:00:00Z');
    const before = {
      ...state('cpu', {
        selectedFields: ['usage'],
        selectedTags: ['host'],
        conditions: [{ ...newCondition(), field: 'usage', value: '1' }],
        groupByTags: ['host'],
        orderField: 'usage',
        timeRange: 'custom',
        customStart: start,
        limit: '50',
        orderDirection: 'ASC' as const,
      }),
    };
    const after = tableChosen(before, 'telegraf', 'mem');
    expect(after).toEqual({
      ...defaultBuilderState('telegraf', 'mem'),
      timeRange: 'custom',
      customStart: start,
      limit: '50',
      orderDirection: 'ASC',
    });
    expect(tableChosen(state('', { timeRange: 'now() - 7d' }), 'telegraf', 'cpu').timeRange).toBe('now() - 7d');
  });

  it('gives conditions added in the same millisecond their own ids', () => {
    const ids = new Set(Array.from({ length: 50 }, () => newCondition().id));
    expect(ids.size).toBe(50);
  });

  it('draws at most the first matches of ten thousand names', () => {
    const names = Array.from({ length: 10_000 }, (_, index) => `m${index}`);
    const all = matchingNames(names, '');
    expect(all.matches).toHaveLength(200);
    expect(all.total).toBe(10_000);
    const some = matchingNames(names, 'M999');
    expect(some.matches).toEqual([
      'm999',
      'm9990',
      'm9991',
      'm9992',
      'm9993',
      'm9994',
      'm9995',
      'm9996',
      'm9997',
      'm9998',
      'm9999',
    ]);
  });
});
