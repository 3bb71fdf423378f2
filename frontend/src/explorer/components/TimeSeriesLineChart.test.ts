import { describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({ ...(await original<object>()) }));

import { CHART_PALETTE, chartLines, chartPoints, formatValueTick } from './TimeSeriesLineChart';

describe('table information chart', () => {
  it('draws one line per column of the first row, colours repeating after the palette', () => {
    const row: Record<string, unknown> = { time: 't' };
    for (let i = 0; i < 10; i += 1) row[`v${i}`] = i;
    const lines = chartLines([row], 'time');
    expect(lines.map((line) => line.dataKey)).toEqual(Object.keys(row).slice(1));
    expect(lines[8]?.color).toBe(CHART_PALETTE[0]);
    expect(lines.every((line) => line.strokeWidth === 2)).toBe(true);
    expect(chartLines([row], 'time', [{ dataKey: 'v1', name: 'one' }])).toEqual([
      { dataKey: 'v1', name: 'one', color: CHART_PALETTE[0], strokeWidth: 2 },
    ]);
  });
  it.each([
    [2_500_000, '2.5M'],
    [1_000, '1.0K'],
    [999, '999.00'],
    [0.5, '0.50'],
  ])('writes %d on the value axis as %s', (value, text) => expect(formatValueTick(value)).toBe(text));
  it('keeps numeric cells only and puts the oldest point first', () => {
    const points = chartPoints(
      ['time', 'host', 'usage', 'load'],
      [
        ['2026-01-01T00:02:00Z', 'a', 3, null],
        ['2026-01-01T00:01:00Z', 'b', 2.5, 7],
      ],
    );
    expect(points).toEqual([
      { time: '2026-01-01T00:01:00Z', usage: 2.5, load: 7 },
      { time: '2026-01-01T00:02:00Z', usage: 3 },
    ]);
  });
});
