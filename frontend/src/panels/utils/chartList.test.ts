import { describe, expect, it } from 'vitest';

import {
  CHART_LIST_STORAGE_KEY,
  SAVED_CHART_POINTS,
  buildSavedChartOption,
  loadCharts,
  saveCharts,
  themedOption,
  visibleCharts,
  type SavedChart,
} from './chartList';

type Option = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const result = (values: unknown[][], columns = ['time', 'usage']) => ({
  results: [{ series: [{ name: 'cpu', columns, values: values as never }] }],
});

function chart(overrides: Partial<SavedChart> = {}): SavedChart {
  return {
    id: 'chart-1',
    title: 'Load',
    type: 'line',
    query: 'SELECT usage FROM CPU',
    database: 'db',
    connectionId: 'c',
    createdAt: new Date('2026-01-01T00:00:00Z'),
    updatedAt: new Date('2026-01-02T03:04:00Z'),
    ...overrides,
  };
}

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, value),
  };
}

describe('saved chart options', () => {
  const rows = [
    ['2026-01-01T00:00:00Z', 1],
    ['2026-01-01T00:01:00Z', 2],
  ];

  it.each([
    { type: 'line' as const, series: 'line', area: false },
    { type: 'area' as const, series: 'line', area: true },
    { type: 'bar' as const, series: 'bar', area: false },
  ])('draws $type from the first series', ({ type, series, area }) => {
    const option = buildSavedChartOption(type, result(rows), false) as Option;
    expect(option.series[0]).toMatchObject({ type: series, name: 'usage', data: [1, 2] });
    expect('areaStyle' in option.series[0]).toBe(area);
    expect(option.grid).toEqual({ left: '10%', right: '10%', top: '15%', bottom: '15%' });
    expect(option.xAxis.data).toHaveLength(2);
    if (type === 'bar') expect(option.xAxis.data[0]).toBe('2026-01-01T00:00:00Z');
    expect(option.yAxis.splitLine.lineStyle.color).toBe('#f0f0f0');
  });

  it('draws a pie of names and values', () => {
    const option = buildSavedChartOption(
      'pie',
      result(
        [
          ['a', 3],
          ['b', 4],
        ],
        ['host', 'n'],
      ),
      true,
    ) as Option;
    expect(option.series[0]).toMatchObject({ name: 'Data', type: 'pie', radius: ['30%', '70%'] });
    expect(option.series[0].data).toEqual([
      { name: 'a', value: 3 },
      { name: 'b', value: 4 },
    ]);
    expect(option.textStyle.color).toBe('#ffffff');
    expect(option.tooltip).toMatchObject({ backgroundColor: '#1f1f1f', borderColor: '#404040' });
  });

  it('gives no option without a series, and names a lone column "Value"', () => {
    expect(buildSavedChartOption('line', { results: [{}] }, false)).toBeNull();
    expect(buildSavedChartOption('line', null, false)).toBeNull();
    const option = buildSavedChartOption('line', result([['', 5]], ['time']), false) as Option;
    expect(option.series[0].name).toBe('Value');
    expect(option.xAxis.data).toEqual(['']);
  });

  it('keeps a large chart small but with its extremes', () => {
    const many = Array.from({ length: 50_000 }, (_, index) => [index * 1000, index === 31_337 ? -50 : index % 100]);
    const option = buildSavedChartOption('line', result(many), false) as Option;
    expect(option.series[0].data.length).toBeLessThanOrEqual(SAVED_CHART_POINTS);
    expect(option.series[0].data).toContain(-50);
    expect(option.series[0].data).toContain(99);
  });

  it('recolours a stored option for the other theme', () => {
    const light = buildSavedChartOption('line', result(rows), false) as Option;
    const dark = themedOption(light, true) as Option;
    expect(dark.textStyle.color).toBe('#ffffff');
    expect(dark.xAxis.axisLine.lineStyle.color).toBe('#404040');
    expect(dark.yAxis.splitLine.lineStyle.color).toBe('#404040');
    expect(dark.series).toEqual(light.series);
  });

  it("recolours a result chart's one value axis, and leaves several in their series' colours", () => {
    const axis = (color: string) => ({ type: 'value', axisLabel: { color }, axisLine: { lineStyle: { color } } });
    const one = themedOption({ yAxis: [axis('#09090b')] }, true) as Option;
    expect(one.yAxis[0].axisLabel.color).toBe('#ffffff');
    const several = [axis('#3b82f6'), axis('#10b981')];
    expect((themedOption({ yAxis: several }, true) as Option).yAxis).toEqual(several);
  });
});

describe('the stored chart list', () => {
  it('survives a write and a read with its dates and options', () => {
    const storage = memoryStorage();
    const saved = chart({ options: { series: [{ type: 'line', data: [1] }] } });
    expect(saveCharts([saved], storage)).toBe(true);
    const [read] = loadCharts(storage);
    expect(read?.updatedAt).toBeInstanceOf(Date);
    expect(read?.updatedAt.toISOString()).toBe('2026-01-02T03:04:00.000Z');
    expect(read?.options).toEqual(saved.options);
  });

  it('reads a missing or unreadable list as empty, and stores an empty list as []', () => {
    const storage = memoryStorage();
    expect(loadCharts(storage)).toEqual([]);
    storage.setItem(CHART_LIST_STORAGE_KEY, '{not json');
    expect(loadCharts(storage)).toEqual([]);
    saveCharts([], storage);
    expect(storage.getItem(CHART_LIST_STORAGE_KEY)).toBe('[]');
  });

  it('says so when web storage refuses the list', () => {
    const full = {
      ...memoryStorage(),
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
    };
    expect(saveCharts([chart()], full)).toBe(false);
  });

  it.each([
    { name: 'the query, case-insensitively', search: 'cpu', type: 'all', found: ['chart-1'] },
    { name: 'the title', search: 'disk', type: 'all', found: ['chart-2'] },
    { name: 'a type', search: '', type: 'bar', found: ['chart-2'] },
    { name: 'nothing for an empty search', search: ' ', type: 'all', found: ['chart-1', 'chart-2'] },
    { name: 'no match', search: 'mem', type: 'line', found: [] },
  ])('filters by $name', ({ search, type, found }) => {
    const charts = [chart(), chart({ id: 'chart-2', title: 'Disk', type: 'bar', query: 'SELECT used FROM disk' })];
    expect(visibleCharts(charts, search, type).map((entry) => entry.id)).toEqual(found);
  });
});
