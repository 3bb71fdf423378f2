import { describe, expect, it } from 'vitest';

import type { CellValue } from '@data';

import { chartColumnsOf, timeSeriesColumns } from './chartData';
import {
  CHART_COLORS,
  DEFAULT_CHART_SETTINGS,
  buildChartOption,
  chartInputOf,
  fillTemplate,
  timeLabelForm,
  type ChartInput,
  type ChartSettings,
} from './chartOptions';
import { compactResult, type StoredResult } from './results';

const HOUR = 3_600_000;
const BASE = Date.UTC(2026, 0, 1);

function stored(columns: string[], values: CellValue[][]): StoredResult {
  return compactResult({ results: [{ series: [{ name: 'cpu', columns, values }] }], data: values });
}

function iso(milliseconds: number): string {
  return new Date(milliseconds).toISOString().replace('.000Z', 'Z');
}

/** Rows of time, usage, idle and host, `step` ms apart. */
function cpu(count: number, step = 1000): StoredResult {
  const rows: CellValue[][] = [];
  for (let index = 0; index < count; index += 1) {
    rows.push([iso(BASE + index * step), index % 10, 100 - (index % 10), `h${index % 3}`]);
  }
  return stored(['time', 'usage', 'idle', 'host'], rows);
}

function inputOf(result: StoredResult, settings: Partial<ChartSettings> = {}): ChartInput {
  return chartInputOf(result.table, chartColumnsOf(result), { ...DEFAULT_CHART_SETTINGS, ...settings });
}

type Option = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

function build(type: string, input: ChartInput): Option | null {
  return buildChartOption(type, input, CHART_COLORS.light) as Option | null;
}

describe('series from results', () => {
  const cases: { name: string; result: StoredResult; time: string | null; numeric: string[]; text: string[] }[] = [
    { name: 'an InfluxDB 1.x answer', result: cpu(3), time: 'time', numeric: ['usage', 'idle'], text: ['host'] },
    {
      name: "a 2.x answer's _time and _value",
      result: stored(['_time', '_value', '_field'], [['2026-01-01T00:00:00.5Z', 1.5, 'usage']]),
      time: '_time',
      numeric: ['_value'],
      text: ['_field'],
    },
    {
      name: 'a Flux table, drawn over _time',
      result: stored(
        ['', 'result', 'table', '_start', '_stop', '_time', '_value', '_field'],
        [['', '_result', 0, '2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z', '2026-01-01T00:00:01Z', 4, 'v']],
      ),
      time: '_time',
      numeric: ['_value'],
      text: ['', 'result', '_field'],
    },
    {
      name: "3.x's nanoseconds named time",
      result: stored(['time', 'usage'], [[BASE * 1e6, 2]]),
      time: 'time',
      numeric: ['usage'],
      text: [],
    },
    {
      name: "IoTDB's epoch milliseconds named Time",
      result: stored(['Time', 'root.sg.d.s'], [[BASE, 2]]),
      time: 'Time',
      numeric: ['root.sg.d.s'],
      text: [],
    },
    {
      name: 'no time column',
      result: stored(['host', 'count'], [['a', 2]]),
      time: null,
      numeric: ['count'],
      text: ['host'],
    },
    {
      name: 'types read from the first non-null value',
      result: stored(
        ['time', 'v', 's'],
        [
          [iso(BASE), null, null],
          [iso(BASE + 1), 3, 'x'],
        ],
      ),
      time: 'time',
      numeric: ['v'],
      text: ['s'],
    },
  ];
  it.each(cases)('$name', ({ result, time, numeric, text }) => {
    const columns = chartColumnsOf(result);
    expect(columns.timeColumn).toBe(time);
    expect(columns.numericFields).toEqual(numeric);
    expect(columns.textFields).toEqual(text);
  });

  it.each([
    { name: 'milliseconds', value: BASE },
    { name: 'microseconds', value: BASE * 1e3 },
    { name: 'nanoseconds', value: BASE * 1e6 },
  ])('reads a numeric time column of $name', ({ value }) => {
    const columns = timeSeriesColumns(stored(['time', 'v'], [[value, 1]]).table, 'time', ['v']);
    expect(columns?.times[0]).toBeCloseTo(BASE, 0);
  });

  it('orders the points by time and reads the times as epoch milliseconds', () => {
    const result = stored(
      ['time', 'v'],
      [
        [iso(BASE + 2000), 3],
        [iso(BASE), 1],
        [iso(BASE + 1000), 2],
      ],
    );
    const columns = timeSeriesColumns(result.table, 'time', ['v']);
    expect([...(columns?.times ?? [])]).toEqual([BASE, BASE + 1000, BASE + 2000]);
    expect([...(columns?.fields[0]?.values ?? [])]).toEqual([1, 2, 3]);
  });

  it('picks the first three numeric fields unless fields are chosen, and the first text field', () => {
    const result = stored(['time', 'a', 'b', 'c', 'd', 'tag'], [[iso(BASE), 1, 2, 3, 4, 'x']]);
    expect(inputOf(result).selectedFields).toEqual(['a', 'b', 'c']);
    expect(inputOf(result, { selectedFields: ['d', 'tag'] }).selectedFields).toEqual(['d']);
    expect(inputOf(result, { chartType: 'category-bar' })).toMatchObject({ selectedFields: [], categoryField: 'tag' });
  });
});

describe('buildChartOption', () => {
  it.each([
    { name: 'two rows exactly an hour apart', span: HOUR, rows: 2, form: '{HH}:{mm}' },
    { name: 'under an hour', span: HOUR - 1, rows: 50, form: '{HH}:{mm}:{ss}' },
    { name: 'one row', span: 0, rows: 1, form: '{HH}:{mm}:{ss}' },
    { name: 'two days', span: 48 * HOUR, rows: 3, form: '{MM}-{dd} {HH}:{mm}' },
    { name: 'ten days', span: 240 * HOUR, rows: 3, form: '{MM}-{dd}' },
    { name: 'a year', span: 365 * 24 * HOUR, rows: 3, form: '{yyyy}-{MM}-{dd}' },
  ])('labels the time axis of $name as $form', ({ span, rows, form }) => {
    expect(timeLabelForm(span, rows)).toBe(form);
  });

  it('draws each time-series type with one series per field and its default title', () => {
    const input = inputOf(cpu(20));
    const cases = [
      { type: 'line', series: 'line', title: '时序数据趋势' },
      { type: 'area', series: 'line', title: '时序数据面积图' },
      { type: 'bar', series: 'bar', title: '时序柱状图' },
      { type: 'scatter', series: 'scatter', title: '时序散点图' },
      { type: 'unknown-type', series: 'line', title: '时序数据趋势' },
    ];
    for (const { type, series, title } of cases) {
      const option = build(type, input);
      expect(option?.title.text, type).toBe(title);
      expect(option?.series.map((entry: Option) => [entry.type, entry.name, entry.data.length])).toEqual([
        [series, 'usage', 20],
        [series, 'idle', 20],
      ]);
      expect(option?.series[0].data[1]).toEqual([BASE + 1000, 1]);
      expect(option?.dataZoom.map((zoom: Option) => zoom.type)).toEqual(['inside', 'slider']);
    }
    expect(build('area', input)?.series[0].areaStyle).toEqual({ opacity: 0.5 });
  });

  it('names series by their aliases and uses the custom title', () => {
    const option = build('line', { ...inputOf(cpu(5)), fieldAliases: { usage: 'CPU %' }, customTitle: 'Mine' });
    expect(option?.title.text).toBe('Mine');
    expect(option?.series.map((entry: Option) => entry.name)).toEqual(['CPU %', 'idle']);
  });

  it('draws a large series reduced, keeping the extremes, and hides markers', () => {
    const count = 200_000;
    const rows: CellValue[][] = new Array(count);
    for (let index = 0; index < count; index += 1) rows[index] = [iso(BASE + index * 1000), index % 1000];
    rows[154_321] = [iso(BASE + 154_321_000), -5];
    const result = stored(['time', 'v'], rows);
    const option = build('line', { ...inputOf(result), plotWidth: 1200 });
    const data = option?.series[0].data as [number, number][];
    expect(data.length).toBeLessThanOrEqual(1200 * 2);
    expect(data.some(([, value]) => value === -5)).toBe(true);
    expect(data.some(([, value]) => value === 999)).toBe(true);
    expect(option?.series[0].showSymbol).toBe(false);
    expect(option?.xAxis).toMatchObject({ min: BASE, max: BASE + (count - 1) * 1000 });
  });

  it('gives no time-series chart without a time column, but pie, radar and category charts', () => {
    const input = inputOf(
      stored(
        ['host', 'a', 'b'],
        [
          ['x', 1, 2],
          ['y', 3, 4],
        ],
      ),
    );
    expect(build('line', input)).toBeNull();
    expect(build('heatmap', input)).toBeNull();
    expect(build('pie', input)).not.toBeNull();
    expect(build('radar', input)).not.toBeNull();
    expect(build('category-bar', { ...input, categoryField: 'host' })).not.toBeNull();
  });

  it('draws the pie of the time point with absolute values and without zero slices', () => {
    const result = stored(
      ['time', 'a', 'b', 'c'],
      [
        [iso(BASE), 1, -2, 0],
        [iso(BASE + 1000), 0, 0, 0],
      ],
    );
    const first = build('pie', { ...inputOf(result), timeIndex: 0 });
    expect(first?.series[0].data).toEqual([
      { name: 'a', value: 1 },
      { name: 'b', value: 2 },
    ]);
    expect(first?.series[0]).toMatchObject({ name: '数据分布', radius: ['40%', '70%'], center: ['40%', '50%'] });
    expect(first?.title.subtext).toMatch(/^时间: 2026/);
    // Out of range: the last row, whose fields are all 0.
    expect(build('pie', { ...inputOf(result), timeIndex: 99 })?.series[0].data).toEqual([]);
  });

  it('scales each radar axis to 1.2 times the largest absolute value', () => {
    const result = stored(
      ['time', 'a', 'z'],
      [
        [iso(BASE), -10, 0],
        [iso(BASE + 1000), 5, 0],
      ],
    );
    const option = build('radar', { ...inputOf(result), timeIndex: 1 });
    expect(option?.radar.indicator).toEqual([
      { name: 'a', max: 12 },
      { name: 'z', max: 1 },
    ]);
    expect(option?.series[0].data[0]).toMatchObject({ name: '当前值', value: [5, 0] });
  });

  it('shows every fourth time label of a 200-row heatmap and spans the colour map', () => {
    const option = build('heatmap', inputOf(cpu(200)));
    expect(option?.xAxis.data).toHaveLength(200);
    expect(option?.xAxis.axisLabel.interval).toBe(3);
    expect(option?.series[0].data).toHaveLength(400);
    expect(option?.visualMap).toMatchObject({ min: 0, max: 100 });
    expect(option?.visualMap.inRange.color).toHaveLength(11);
    const constant = build('heatmap', inputOf(stored(['time', 'v'], [[iso(BASE), 7]])));
    expect(constant?.visualMap).toMatchObject({ min: 7, max: 8 });
  });

  it('counts a text field, keeping the 50 most frequent for bars and 20 for the pie', () => {
    const rows: CellValue[][] = [];
    for (let host = 0; host < 80; host += 1) {
      for (let copy = 0; copy <= host; copy += 1) rows.push([iso(BASE + rows.length), `host-${host}`]);
    }
    rows.push([iso(BASE + rows.length), null]);
    const input = inputOf(stored(['time', 'host'], rows), { chartType: 'category-bar' });
    const bar = build('category-bar', input);
    expect(bar?.xAxis.data).toHaveLength(50);
    expect(bar?.xAxis.data[0]).toBe('host-79');
    expect(bar?.title.text).toBe('host 分布统计');
    const pie = build('category-pie', input);
    expect(pie?.series[0].data).toHaveLength(20);
    expect(pie?.title.text).toBe('host 分布占比');
    const withUnknown = build('category-bar', { ...input, data: stored(['host'], [[null], ['a']]).table });
    expect(withUnknown?.xAxis.data).toEqual(['未知', 'a']);
  });

  it('escapes what the result puts into HTML tooltips', () => {
    expect(fillTemplate('{a} <br/>{b}: {c} ({d}%)', { a: 'x', b: '<img src=x onerror=1>', c: 3, d: 50 })).toBe(
      'x <br/>&lt;img src=x onerror=1&gt;: 3 (50%)',
    );
    const input = inputOf(stored(['time', 'host'], [[iso(BASE), '<b>bold</b>']]), { chartType: 'category-bar' });
    const tooltip = build('category-bar', input)?.tooltip.formatter({ name: '<b>bold</b>', value: 1 }) as string;
    expect(tooltip).toContain('&lt;b&gt;bold&lt;/b&gt;');
    expect(tooltip).not.toContain('<b>');
  });

  it('follows the dark theme', () => {
    const option = buildChartOption('line', inputOf(cpu(3)), CHART_COLORS.dark) as Option;
    expect(option.backgroundColor).toBe('#020817');
    expect(option.title.textStyle.color).toBe('#e4e4e7');
    expect(option.tooltip.backgroundColor).toBe('#1f2937');
  });
});
