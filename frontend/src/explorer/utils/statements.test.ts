import { describe, expect, it } from 'vitest';

import {
  formatDuration,
  generateQuery,
  isInfluxqlDuration,
  normaliseDuration,
  retentionSeconds,
  timeCondition,
} from './statements';

describe('statement building', () => {
  const ranges = [
    { name: 'no range', range: undefined, expected: '' },
    { name: 'none', range: { value: 'none', start: 'now() - 1h', end: 'now()' }, expected: '' },
    { name: 'until now', range: { value: '1h', start: 'now() - 1h', end: 'now()' }, expected: 'time >= now() - 1h' },
    {
      name: 'timestamps',
      range: { value: 'c', start: '2024-01-01T00:00:00Z', end: '2024-01-02T00:00:00Z' },
      expected: "time >= '2024-01-01T00:00:00Z' AND time <= '2024-01-02T00:00:00Z'",
    },
    {
      name: 'free text is dropped',
      range: { value: 'c', start: 'now() - 1h; DROP DATABASE x', end: 'now()' },
      expected: '',
    },
  ];
  for (const row of ranges)
    it(`time condition: ${row.name}`, () => expect(timeCondition(row.range)).toBe(row.expected));

  it('generates the table statement per dialect', () => {
    expect(generateQuery('cpu', undefined, false)).toBe('SELECT * FROM "cpu"\nORDER BY time DESC\nLIMIT 500');
    expect(generateQuery('root.sg.d1', { value: '1h', start: 'now() - 1h', end: 'now()' }, true)).toBe(
      'SELECT * FROM root.sg.d1 WHERE time >= now() - 1h LIMIT 500',
    );
  });

  it('reads bucket retention and normalises policy durations', () => {
    expect([retentionSeconds('30d'), retentionSeconds('0'), retentionSeconds(''), retentionSeconds('1w')]).toEqual([
      2592000,
      null,
      null,
      null,
    ]);
    expect([
      normaliseDuration('720h0m0s'),
      normaliseDuration('168h0m0s'),
      normaliseDuration('0s'),
      normaliseDuration('2h0m0s'),
      normaliseDuration(''),
    ]).toEqual(['30d', '7d', '0s', '2h', '0s']);
  });
});

describe('policy durations as the InfluxQL parser takes them', () => {
  // Each row as InfluxDB 1.6.7 and 1.13.2 answered CREATE RETENTION POLICY ... DURATION <text>.
  it.each([
    ['14d', true],
    ['52w', true],
    ['1h30m', true],
    ['30m1h', true],
    ['1h1u', true],
    ['1h1µ', true],
    ['1h1ms', true],
    ['1h1ns', true],
    ['0s', true],
    ['INF', true],
    ['inf', true],
    ['1h1us', false],
    ['1h1µs', false],
    ['2W', false],
    ['1H', false],
    ['1h30', false],
    ['1.5h', false],
    ['0', false],
    ['1h 30m', false],
    ['1d-1h', false],
    ['1h; DROP DATABASE x', false],
    ['', false],
  ])('%s is taken: %s', (text, taken) => {
    expect(isInfluxqlDuration(text)).toBe(taken);
  });

  // The server's listing as the form takes it back, so saving unchanged alters nothing.
  it.each([
    ['720h0m0s', '30d'],
    ['336h0m0s', '14d'],
    ['8736h0m0s', '364d'],
    ['168h0m0s', '7d'],
    ['1h30m0s', '1h30m'],
    ['36h0m0s', '36h'],
    ['1h0m0.001s', '1h1ms'],
    ['1h0m0.000000001s', '1h1ns'],
    ['2h0m0s', '2h'],
    ['0s', '0s'],
    ['', '0s'],
    ['not listed', 'not listed'],
  ])('%s is offered as %s', (listed, offered) => {
    expect(normaliseDuration(listed)).toBe(offered);
  });
});

describe('durations for reading', () => {
  it.each([
    ['0s', '∞'],
    ['', '∞'],
    ['INF', '∞'],
    ['24h0m0s', '1d'],
    ['168h0m0s', '7d'],
    ['36h0m0s', '1d12h'],
    ['1h0m0s', '1h'],
    ['90m', '1h30m'],
    ['not a duration', 'not a duration'],
  ])('%s reads %s', (text, want) => {
    expect(formatDuration(text)).toBe(want);
  });
});
