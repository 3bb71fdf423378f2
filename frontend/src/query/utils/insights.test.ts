import { describe, expect, it } from 'vitest';

import { CompactTable, type CellValue } from '@data';

import { computeInsights, groupThousands, type InsightRule } from './insights';

const BASE = Date.UTC(2026, 0, 1);

function iso(milliseconds: number): string {
  return new Date(milliseconds).toISOString().replace('.000Z', 'Z');
}

function table(columns: string[], rows: CellValue[][]): CompactTable {
  return CompactTable.fromRows(columns, rows);
}

/** `count` rows one `step` apart, with the values `value(index)`. */
function timeSeries(count: number, value: (index: number) => CellValue, step = 1000): CompactTable {
  return table(
    ['time', 'v'],
    Array.from({ length: count }, (_, index) => [iso(BASE + index * step), value(index)]),
  );
}

const keys = (rules: InsightRule[]): string[] => rules.map((rule) => rule.titleKey.replace(/\.title$/, ''));
const find = (rules: InsightRule[], key: string): InsightRule | undefined =>
  rules.find((rule) => rule.titleKey === `${key}.title`);

describe('computeInsights', () => {
  it('orders a 5-row result without nulls taking 40 ms lowest confidence first', () => {
    const rules = computeInsights(table(['host'], [['a'], ['a'], ['a'], ['a'], ['a']]), 40, 1);
    expect(keys(rules)).toEqual(['smallDataset', 'performanceExcellent', 'dataQuality.noNullFields']);
    expect(rules.map((rule) => rule.confidence)).toEqual([0.7, 0.9, 1.0]);
    expect(rules[0]).toMatchObject({ descriptionKey: 'smallDatasetSimple.description', params: { rows: '5' } });
    expect(find(rules, 'performanceExcellent')?.params).toEqual({ time: '40' });
  });

  it('reports a field null in 3 of 5 rows as high-null only', () => {
    const rules = computeInsights(
      table(
        ['a', 'b'],
        [
          [1, null],
          [2, null],
          [3, null],
          [4, 1],
          [5, 2],
        ],
      ),
      500,
      1,
    );
    expect(find(rules, 'dataQuality.highNullFields')).toMatchObject({
      type: 'anomaly',
      severity: 'high',
      descriptionKey: 'dataQuality.highNullFields.descriptionShort',
      params: { fields: 'b' },
    });
    expect(find(rules, 'dataQuality.mediumNullFields')).toBeUndefined();
    expect(find(rules, 'dataQuality.noNullFields')).toBeUndefined();
  });

  it.each([
    {
      name: 'timestamps a second apart',
      step: 1000,
      key: 'timeSeries.secondLevelSampling',
      params: { seconds: '1.0' },
    },
    { name: 'half a second apart', step: 500, key: 'timeSeries.highFrequencySampling', params: { ms: '500' } },
    { name: 'five minutes apart', step: 300_000, key: 'timeSeries.minuteLevelSampling', params: { minutes: '5.0' } },
    { name: 'two hours apart', step: 7_200_000, key: 'timeSeries.hourLevelSampling', params: { hours: '2.0' } },
  ])('finds the sampling of $name', ({ step, key, params }) => {
    const rules = computeInsights(
      timeSeries(20, (index) => index + 1, step),
      10,
      1,
    );
    expect(find(rules, key)?.params).toEqual(params);
  });

  it.each([
    { name: 'two years', span: 730 * 86_400_000, key: 'timeSeries.veryLongTimeSpan', params: { years: '2.0' } },
    { name: 'forty days', span: 40 * 86_400_000, key: 'timeSeries.longTimeSpan', params: { days: '40.0' } },
    { name: 'ten minutes', span: 600_000, key: 'timeSeries.shortTimeSpan', params: { minutes: '10.0' } },
  ])('names a time span of $name', ({ span, key, params }) => {
    const rules = computeInsights(
      timeSeries(3, () => 1, span / 2),
      10,
      1,
    );
    expect(find(rules, key)?.params).toEqual(params);
  });

  it('finds uneven sampling', () => {
    const times = [0, 1000, 2000, 30_000, 31_000, 90_000];
    const rules = computeInsights(
      table(
        ['time', 'v'],
        times.map((time, index) => [iso(BASE + time), index]),
      ),
      10,
      1,
    );
    expect(find(rules, 'timeSeries.unevenSampling')?.type).toBe('anomaly');
  });

  it('gives the significant upward trend of 100.0 when the last 50 values double the previous 50', () => {
    const rules = computeInsights(
      timeSeries(150, (index) => (index < 100 ? 10 : 20)),
      10,
      1,
    );
    expect(find(rules, 'significantTrendUp')).toMatchObject({
      type: 'trend',
      params: { field: 'v', percent: '100.0' },
    });
  });

  it.each([
    { name: 'a 30 % fall', before: 10, after: 7, key: 'trendDown', percent: '30.0' },
    { name: 'a 60 % fall', before: 10, after: 4, key: 'significantTrendDown', percent: '60.0' },
    { name: 'a 25 % rise', before: 8, after: 10, key: 'trendUp', percent: '25.0' },
  ])('names $name', ({ before, after, key, percent }) => {
    const rules = computeInsights(
      timeSeries(100, (index) => (index < 50 ? before : after)),
      10,
      1,
    );
    expect(find(rules, key)?.params.percent).toBe(percent);
  });

  it('shares the total time between the statements', () => {
    const rows = table(['v'], [[1], [2]]);
    expect(keys(computeInsights(rows, 6000, 2))).toContain('performanceOptimizableApprox');
    expect(keys(computeInsights(rows, 6000, 2))).not.toContain('performanceSlowApprox');
    expect(find(computeInsights(rows, 12_000, 2), 'performanceSlowApprox')?.params).toEqual({ seconds: '6.00' });
  });

  it('sizes large results with thousands separators', () => {
    const rules = computeInsights(
      table(
        ['v'],
        Array.from({ length: 60_000 }, (_, index) => [index]),
      ),
      10,
      1,
    );
    expect(find(rules, 'largeDataAggregationSimple')?.params).toEqual({ rows: '60,000' });
    expect(groupThousands(1234567)).toBe('1,234,567');
  });

  it('reads the numeric fields: zeros, negatives, constants, variation', () => {
    const rules = computeInsights(
      table(
        ['zeros', 'neg', 'same', 'wild'],
        Array.from({ length: 20 }, (_, index) => [index < 15 ? 0 : 1, index === 3 ? -1 : 5, 7, index === 0 ? 1000 : 1]),
      ),
      10,
      1,
    );
    expect(find(rules, 'numericFields.manyZeros')?.params).toEqual({ field: 'zeros', percent: '75.0' });
    expect(find(rules, 'numericFields.hasNegatives')?.params).toEqual({ field: 'neg', count: '1', percent: '5.0' });
    expect(find(rules, 'numericFields.constantField')?.params).toEqual({ field: 'same', value: 7 });
    expect(find(rules, 'numericFields.highVariation')?.params).toMatchObject({
      field: 'wild',
      min: '1.00',
      max: '1000.00',
    });
  });

  it('gives no variation or trend ratio for a field whose mean is 0', () => {
    const rules = computeInsights(
      timeSeries(40, (index) => (index % 2 === 0 ? -1 : 1)),
      10,
      1,
    );
    expect(find(rules, 'numericFields.highVariation')).toBeUndefined();
    expect(rules.some((rule) => rule.type === 'trend')).toBe(false);
  });

  it('finds outliers under 5 % of the latest values', () => {
    const rules = computeInsights(
      timeSeries(100, (index) => (index === 60 ? 1000 : 10 + (index % 3))),
      10,
      1,
    );
    expect(find(rules, 'outliers')?.params).toEqual({ field: 'v', count: 1, percent: '1.0' });
  });

  it('names categorical and identifier fields and too many fields', () => {
    const wide = Array.from({ length: 21 }, (_, index) => `f${index}`);
    const rows = Array.from({ length: 120 }, (_, index) => [index, ...wide.slice(1).map(() => index % 3)]);
    const rules = computeInsights(table(wide, rows), 10, 1);
    expect(find(rules, 'tooManyFields')?.params).toEqual({ count: 21 });
    expect(find(rules, 'uniqueIdentifierFields')?.params).toEqual({ fields: 'f0' });
    expect(find(rules, 'categoricalFields')?.params.fields).toBe(wide.slice(1).join(', '));
  });

  it('has nothing to say about a result without rows', () => {
    expect(computeInsights(table(['v'], []), 10, 1)).toEqual([]);
  });
});
