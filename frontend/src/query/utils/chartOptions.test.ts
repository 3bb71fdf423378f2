import { describe, expect, it } from 'vitest';

import type { CellValue } from '@data';

import { chartColumnsOf, timeSeriesColumns, type TimeSeriesColumns } from './chartData';
import {
  CHART_COLORS,
  DEFAULT_CHART_SETTINGS,
  DEFAULT_CHART_TEXTS,
  buildChartOption,
  chartInputOf,
  drawnChartType,
  fillTemplate,
  hasChart,
  PointBuffers,
  seriesPoints,
  seriesPointsInto,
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
    expect(columns?.series[0]?.times[0]).toBeCloseTo(BASE, 0);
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
    expect([...(columns?.series[0]?.times ?? [])]).toEqual([BASE, BASE + 1000, BASE + 2000]);
    expect([...(columns?.series[0]?.values ?? [])]).toEqual([1, 2, 3]);
  });

  /** Each series of the line chart as [name, [time, value] pairs]. */
  function drawnSeries(result: StoredResult, statement?: string, settings: Partial<ChartSettings> = {}) {
    const input = chartInputOf(result.table, chartColumnsOf(result, statement), {
      ...DEFAULT_CHART_SETTINGS,
      ...settings,
    });
    return (build('line', input)?.series as Option[]).map((entry) => [entry.name, entry.data]);
  }

  const T0 = iso(BASE);
  const T1 = iso(BASE + HOUR);
  const flux = (rows: CellValue[][]) =>
    stored(['', 'result', 'table', '_start', '_stop', '_time', '_value', '_field', '_measurement', 'sensor'], rows);
  const range = ['2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z'];
  it.each([
    {
      name: 'an InfluxQL GROUP BY tag: one series per tag set, never one line through all',
      result: compactResult({
        results: [
          {
            series: [
              {
                name: 'temp',
                columns: ['time', 'mean'],
                values: [
                  [T0, 20.5],
                  [T1, 22.5],
                ],
                tags: { sensor: 'a' },
              },
              {
                name: 'temp',
                columns: ['time', 'mean'],
                values: [
                  [T0, 25.5],
                  [T1, null],
                ],
                tags: { sensor: 'b' },
              },
            ],
          },
        ],
      }),
      statement: 'SELECT mean(temperature) FROM temp WHERE time > now() - 1h GROUP BY time(1h), sensor',
      series: [
        [
          'mean(temperature) {sensor=a}',
          [
            [BASE, 20.5],
            [BASE + HOUR, 22.5],
          ],
        ],
        ['mean(temperature) {sensor=b}', [[BASE, 25.5]]],
      ],
    },
    {
      name: 'a GROUP BY time with fill(null): the line breaks where a window has no value',
      result: stored(
        ['time', 'mean'],
        [
          [T0, 1],
          [T1, null],
          [iso(BASE + 2 * HOUR), 3],
        ],
      ),
      statement: 'SELECT mean(v) FROM m WHERE time > now() - 3h GROUP BY time(1h) fill(null)',
      series: [
        [
          'mean(v)',
          [
            [BASE, 1],
            [BASE + HOUR, Number.NaN],
            [BASE + 2 * HOUR, 3],
          ],
        ],
      ],
    },
    {
      name: 'a Flux answer of two yields: each numbers its tables from 0, each table a series of its yield',
      result: flux([
        ['', 'mean', 0, ...range, T0, 1, 'v', 'temp', 'a'],
        ['', 'mean', 1, ...range, T0, 2, 'v', 'temp', 'b'],
        ['', 'max', 0, ...range, T0, 3, 'v', 'temp', 'a'],
        ['', 'max', 1, ...range, T0, 4, 'v', 'temp', 'b'],
      ]),
      statement: 'data = from(bucket: "b") |> range(start: -1d)\ndata |> mean() |> yield(name: "mean")',
      series: [
        ['v {sensor=a, yield=mean}', [[BASE, 1]]],
        ['v {sensor=b, yield=mean}', [[BASE, 2]]],
        ['v {sensor=a, yield=max}', [[BASE, 3]]],
        ['v {sensor=b, yield=max}', [[BASE, 4]]],
      ],
    },
    {
      name: 'IoTDB ALIGN BY DEVICE: one series per device and measurement it has',
      result: stored(
        ['Time', 'Device', 's1', 's2'],
        [
          [BASE, 'root.g.d1', 1, null],
          [BASE + HOUR, 'root.g.d1', 2, null],
          [BASE, 'root.g.d2', 5, 7],
        ],
      ),
      statement: 'SELECT s1, s2 FROM root.g.** ALIGN BY DEVICE',
      series: [
        [
          'root.g.d1.s1',
          [
            [BASE, 1],
            [BASE + HOUR, 2],
          ],
        ],
        ['root.g.d2.s1', [[BASE, 5]]],
        ['root.g.d2.s2', [[BASE, 7]]],
      ],
    },
    {
      name: 'several measurements: named by the measurement too',
      result: compactResult({
        results: [
          {
            series: [
              { name: 'cpu', columns: ['time', 'v'], values: [[T0, 1]] },
              { name: 'mem', columns: ['time', 'v'], values: [[T0, 2]] },
            ],
          },
        ],
      }),
      statement: 'SELECT v FROM cpu, mem',
      series: [
        ['v {measurement=cpu}', [[BASE, 1]]],
        ['v {measurement=mem}', [[BASE, 2]]],
      ],
    },
    {
      name: 'a Flux answer: every table a series named by its field and the key that tells it apart',
      result: flux([
        ['', '_result', 0, ...range, T0, 40, 'hum', 'temp', 'a'],
        ['', '_result', 0, ...range, T1, 41, 'hum', 'temp', 'a'],
        ['', '_result', 1, ...range, T0, 20, 'temperature', 'temp', 'a'],
        ['', '_result', 1, ...range, T1, 21, 'temperature', 'temp', 'a'],
        ['', '_result', 2, ...range, T0, 22, 'temperature', 'temp', 'b'],
      ]),
      statement: 'from(bucket: "b") |> range(start: -1d)',
      series: [
        [
          'hum {sensor=a}',
          [
            [BASE, 40],
            [BASE + HOUR, 41],
          ],
        ],
        [
          'temperature {sensor=a}',
          [
            [BASE, 20],
            [BASE + HOUR, 21],
          ],
        ],
        ['temperature {sensor=b}', [[BASE, 22]]],
      ],
    },
    {
      name: 'a Flux answer grouped into one table still keeps its fields apart',
      result: flux([
        ['', '_result', 0, ...range, T0, 40, 'hum', 'temp', 'a'],
        ['', '_result', 0, ...range, T0, 20, 'temperature', 'temp', 'a'],
        ['', '_result', 0, ...range, T1, 21, 'temperature', 'temp', 'b'],
      ]),
      statement: 'from(bucket: "b") |> range(start: -1d) |> group()',
      series: [
        ['hum', [[BASE, 40]]],
        [
          'temperature',
          [
            [BASE, 20],
            [BASE + HOUR, 21],
          ],
        ],
      ],
    },
    {
      name: 'a pivoted Flux answer: its field columns per table',
      result: stored(
        ['', 'result', 'table', '_start', '_stop', '_time', 'sensor', 'hum', 'temperature'],
        [
          ['', '_result', 0, ...range, T0, 'a', 40, 20],
          ['', '_result', 1, ...range, T0, 'b', 41, 25],
        ],
      ),
      statement: 'from(bucket: "b") |> range(start: -1d) |> pivot(rowKey: ["_time"], columnKey: ["_field"])',
      series: [
        ['hum {sensor=a}', [[BASE, 40]]],
        ['hum {sensor=b}', [[BASE, 41]]],
        ['temperature {sensor=a}', [[BASE, 20]]],
        ['temperature {sensor=b}', [[BASE, 25]]],
      ],
    },
    {
      name: 'an SQL GROUP BY names its split columns, by name or position',
      result: stored(
        ['time', 'host', 'avg_usage'],
        [
          [T0, 'a', 1],
          [T0, 'b', 2],
          [T1, 'a', 3],
        ],
      ),
      statement:
        "SELECT date_bin(INTERVAL '1 hour', time) AS time, host, avg(usage) AS avg_usage FROM cpu GROUP BY 1, 2",
      series: [
        [
          'avg_usage {host=a}',
          [
            [BASE, 1],
            [BASE + HOUR, 3],
          ],
        ],
        ['avg_usage {host=b}', [[BASE, 2]]],
      ],
    },
    {
      name: 'a text field that no GROUP BY names splits nothing',
      result: stored(
        ['time', 'status', 'v'],
        [
          [T0, 'ok', 1],
          [T1, 'fail', 2],
        ],
      ),
      statement: 'SELECT status, v FROM cpu',
      series: [
        [
          'v',
          [
            [BASE, 1],
            [BASE + HOUR, 2],
          ],
        ],
      ],
    },
  ])('$name', ({ result, statement, series }) => {
    expect(drawnSeries(result, statement)).toEqual(series);
  });

  it('offers the fields of a Flux answer by name and draws an aggregate over all time without a time axis', () => {
    const answer = flux([
      ['', '_result', 0, ...range, T0, 40, 'hum', 'temp', 'a'],
      ['', '_result', 1, ...range, T0, 20, 'temperature', 'temp', 'a'],
    ]);
    const columns = chartColumnsOf(answer, 'from(bucket: "b")');
    expect(columns.valueFields).toEqual(['hum', 'temperature']);
    expect(drawnSeries(answer, 'from(bucket: "b")', { selectedFields: ['temperature'] }).map(([name]) => name)).toEqual(
      ['temperature'],
    );
    // SELECT count(v) FROM cpu: 1970-01-01 is no time; the count is drawn as a pie of the row.
    const count = stored(['time', 'count'], [['1970-01-01T00:00:00Z', 12]]);
    const counted = chartColumnsOf(count, 'SELECT count(v) FROM cpu');
    expect(counted.timeColumn).toBeNull();
    expect(hasChart(counted)).toBe(true);
    expect(drawnChartType(counted, DEFAULT_CHART_SETTINGS)).toBe('pie');
    expect(drawnChartType(counted, { ...DEFAULT_CHART_SETTINGS, chartType: 'line', typeChosen: true })).toBe('line');
    const listed = chartColumnsOf(stored(['host', 'n'], [['a', 3]]));
    expect(drawnChartType(listed, DEFAULT_CHART_SETTINGS)).toBe('category-bar');
    expect(hasChart(chartColumnsOf(stored(['ok'], [[true]])))).toBe(false);
  });

  it('draws at most the first hundred series and tells how many there were', () => {
    const rows: CellValue[][] = [];
    for (let host = 0; host < 150; host += 1) rows.push([T0, `h${host}`, host]);
    const columns = timeSeriesColumns(stored(['time', 'host', 'v'], rows).table, 'time', ['v'], {
      groupColumns: ['host'],
      fieldColumn: null,
      valueColumn: null,
      tableColumn: null,
      yieldColumn: null,
      deviceColumn: null,
    });
    expect(columns?.series).toHaveLength(100);
    expect(columns?.total).toBe(150);
  });

  it.each([
    {
      name: 'the first and last time over every series',
      rows: [
        [iso(BASE + 1000), 'h1', 1],
        [iso(BASE), 'h2', 2],
        [iso(BASE + 3000), 'h1', 3],
        [iso(BASE + 2000), 'h2', 4],
      ],
      extent: [BASE, BASE + 3000],
    },
    {
      name: 'times that read as none left out at either end',
      rows: [
        ['soon', 'h1', 1],
        [iso(BASE), 'h1', 2],
        [iso(BASE + 5000), 'h1', 3],
        ['later', 'h1', 4],
      ],
      extent: [BASE, BASE + 5000],
    },
    { name: 'no extent without any time', rows: [['soon', 'h1', 1]], extent: null },
  ] as { name: string; rows: CellValue[][]; extent: [number, number] | null }[])('gives $name', ({ rows, extent }) => {
    const layout = {
      groupColumns: ['host'],
      fieldColumn: null,
      valueColumn: null,
      tableColumn: null,
      yieldColumn: null,
      deviceColumn: null,
    };
    const columns = timeSeriesColumns(stored(['time', 'host', 'v'], rows).table, 'time', ['v'], layout);
    expect(columns?.extent).toEqual(extent);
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

  it('draws straight lines unless curves are chosen', () => {
    expect(build('line', inputOf(cpu(20)))?.series[0].smooth).toBe(false);
    expect(build('area', inputOf(cpu(20)))?.series[0].smooth).toBe(false);
    expect(build('line', inputOf(cpu(20), { smooth: true }))?.series[0].smooth).toBe(true);
  });

  it('gives a field of another size its own value axis, and fields of a like size one', () => {
    const rows: CellValue[][] = [];
    for (let index = 0; index < 10; index += 1) {
      rows.push([iso(BASE + index * 1000), 20 + index, 1000 + index * 3, 25 - index]);
    }
    const result = stored(['time', 'temperature', 'pressure', 'humidity'], rows);
    const option = build('line', inputOf(result, { selectedFields: ['temperature', 'pressure', 'humidity'] }));
    expect(option?.series.map((entry: Option) => [entry.name, entry.yAxisIndex])).toEqual([
      ['temperature', 0],
      ['pressure', 1],
      ['humidity', 0],
    ]);
    expect(option?.yAxis.map((axis: Option) => [axis.name, axis.position])).toEqual([
      ['temperature, humidity', 'left'],
      ['pressure', 'right'],
    ]);
    // One field alone: one axis named by the word for values.
    const one = build('line', inputOf(result, { selectedFields: ['pressure'] }));
    expect(one?.yAxis.map((axis: Option) => axis.name)).toEqual(['数值']);
  });

  it.each([
    {
      statement: 'SELECT mean("usage"), max(usage) AS peak FROM "telegraf"."autogen"."cpu" GROUP BY time(1m), host',
      columns: ['time', 'host', 'mean', 'peak'],
      title: 'cpu: mean(usage), peak（按 host 分组）',
      names: ['mean(usage) {host=a}', 'peak {host=a}'],
    },
    {
      statement: 'SELECT mean(a), mean(b) FROM m',
      columns: ['time', 'mean', 'mean_1'],
      title: 'm: mean(a), mean(b)',
      names: ['mean(a)', 'mean(b)'],
    },
    {
      statement:
        'from(bucket: "b") |> range(start: -1h) |> filter(fn: (r) => r._measurement == "cpu" and r._field == "usage")' +
        ' |> aggregateWindow(every: 1m, fn: mean)',
      columns: ['_time', 'mean'],
      title: 'cpu: mean(usage)',
      names: ['mean'],
    },
  ])('titles a chart from its statement: $title', ({ statement, columns, title, names }) => {
    const row: CellValue[] = columns.map((name) => (name.includes('time') ? iso(BASE) : name === 'host' ? 'a' : 1));
    const result = stored(columns, [row]);
    const option = build('line', chartInputOf(result.table, chartColumnsOf(result, statement), DEFAULT_CHART_SETTINGS));
    expect(option?.title.text).toBe(title);
    expect(option?.series.map((entry: Option) => entry.name)).toEqual(names);
  });

  it('draws an aggregate over all time grouped by tags as one bar series per group', () => {
    const result = compactResult({
      results: [
        {
          series: [
            {
              name: 'cpu',
              tags: { host: 'a', dc: 'x' },
              columns: ['time', 'count'],
              values: [['1970-01-01T00:00:00Z', 4]],
            },
            {
              name: 'cpu',
              tags: { host: 'b', dc: 'x' },
              columns: ['time', 'count'],
              values: [['1970-01-01T00:00:00Z', 6]],
            },
          ],
        },
      ],
    });
    const columns = chartColumnsOf(result, 'SELECT count(usage) FROM cpu GROUP BY host, dc');
    expect(drawnChartType(columns, DEFAULT_CHART_SETTINGS)).toBe('bar');
    const option = build('bar', chartInputOf(result.table, columns, DEFAULT_CHART_SETTINGS));
    expect(option?.xAxis.data).toEqual(['count(usage)']);
    expect(option?.series.map((entry: Option) => [entry.name, entry.data])).toEqual([
      ['count(usage) {host=a, dc=x}', [4]],
      ['count(usage) {host=b, dc=x}', [6]],
    ]);
    // Bars are read by their length: their axis starts at zero.
    expect(option?.yAxis.map((axis: Option) => axis.scale)).toEqual([false]);
    expect(build('bar', inputOf(cpu(5)))?.yAxis[0].scale).toBe(false);
    expect(build('line', inputOf(cpu(5)))?.yAxis[0].scale).toBe(true);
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

  it("shows as many of a 200-row heatmap's time labels as its width holds, and spans the colour map", () => {
    // A label takes 140 px, and at most 50 are shown.
    for (const [width, interval] of [
      [1000, 27],
      [2800, 9],
      [8000, 3],
    ] as const) {
      const labelled = build('heatmap', { ...inputOf(cpu(200)), plotWidth: width });
      expect(labelled?.xAxis.axisLabel.interval, `${width} px`).toBe(interval);
    }
    const option = build('heatmap', inputOf(cpu(200)));
    expect(option?.xAxis.data).toHaveLength(200);
    expect(option?.series[0].data).toHaveLength(400);
    expect(option?.visualMap).toMatchObject({ min: 0, max: 100 });
    expect(option?.visualMap.inRange.color).toHaveLength(11);
    const constant = build('heatmap', inputOf(stored(['time', 'v'], [[iso(BASE), 7]])));
    expect(constant?.visualMap).toMatchObject({ min: 7, max: 8 });
  });

  it('gives a grouped heatmap a row per group and its columns in time order', () => {
    const at = (hour: number) => iso(BASE + hour * HOUR);
    const result = compactResult({
      results: [
        {
          series: [
            {
              name: 'cpu',
              columns: ['time', 'mean'],
              values: [
                [at(0), 1],
                [at(1), 2],
                [at(2), 3],
              ],
              tags: { host: 'a' },
            },
            {
              name: 'cpu',
              columns: ['time', 'mean'],
              values: [
                [at(1), 7],
                [at(3), 9],
              ],
              tags: { host: 'b' },
            },
          ],
        },
      ],
    });
    const columns = chartColumnsOf(result, 'SELECT mean(usage) FROM cpu GROUP BY time(1h), host');
    const input = chartInputOf(result.table, columns, { ...DEFAULT_CHART_SETTINGS, chartType: 'heatmap' });
    const option = build('heatmap', { ...input, plotWidth: 8000 });
    const times = [0, 1, 2, 3].map((hour) => DEFAULT_CHART_TEXTS.formatTime(BASE + hour * HOUR));
    expect(option?.xAxis.data).toEqual(times);
    expect(option?.yAxis.data).toEqual(['mean(usage) {host=a}', 'mean(usage) {host=b}']);
    expect(option?.series[0].data).toEqual([
      [0, 0, 1],
      [1, 0, 2],
      [2, 0, 3],
      [1, 1, 7],
      [3, 1, 9],
    ]);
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

describe('seriesPointsInto', () => {
  /** Two series, a large one with nulls and spikes and a small one, one second apart. */
  function columns(): TimeSeriesColumns {
    const make = (name: string, count: number) => {
      const times = new Float64Array(count);
      const values = new Float64Array(count);
      for (let index = 0; index < count; index += 1) {
        times[index] = BASE + index * 1000;
        values[index] = index % 251 === 0 ? Number.NaN : Math.sin(index / 300) * 20 + (index % 7919 === 0 ? 400 : 0);
      }
      return { name, field: name, times, values };
    };
    const series = [make('large', 200_000), make('small', 300)];
    return { series, total: 2, extent: [BASE, BASE + 199_999 * 1000] };
  }
  const flat = (pairs: [number, number][]) => pairs.flat();

  it('draws the points of seriesPoints into buffers reused across a zoom', () => {
    const data = columns();
    const buffers = new PointBuffers();
    const second = 1000;
    // Wide and narrow windows in turn: a step with fewer points follows one with more.
    const steps = [
      { name: 'whole', from: BASE, to: BASE + 199_999 * second, type: 'line' as const },
      { name: 'a tenth', from: BASE + 50_000 * second, to: BASE + 70_000 * second, type: 'line' as const },
      { name: 'a few rows', from: BASE + 100 * second, to: BASE + 160 * second, type: 'line' as const },
      { name: 'whole again', from: BASE, to: BASE + 199_999 * second, type: 'area' as const },
      { name: 'past the small series', from: BASE + 1_000 * second, to: BASE + 9_000 * second, type: 'line' as const },
      { name: 'scatter', from: BASE, to: BASE + 30_000 * second, type: 'scatter' as const },
    ];
    let previous: { name: string; drawn: Float64Array[]; expected: number[][] } | null = null;
    for (const step of steps) {
      const drawn = seriesPointsInto(data, step.type, step.from, step.to, 700, buffers);
      const expected = seriesPoints(data, step.type, step.from, step.to, 700).map(flat);
      expect(
        drawn.map((points) => Array.from(points)),
        step.name,
      ).toEqual(expected);
      // The chart still reads the step before until it drew this one.
      if (previous)
        expect(
          previous.drawn.map((points) => Array.from(points)),
          `${previous.name} kept`,
        ).toEqual(previous.expected);
      previous = { name: step.name, drawn, expected };
    }
  });

  it("draws at most the settings' points per series, fewer where the plot is narrow", () => {
    const data = columns();
    const [from, to] = data.extent as [number, number];
    const valued = (points: Float64Array) => points.filter((value, index) => index % 2 === 1 && !Number.isNaN(value));
    // Each case: the plot's width, the settings' limit (0: none), and the most points a series may get.
    const cases = [
      { width: 1000, limit: 1000, most: 1000 },
      { width: 1000, limit: 0, most: 2000 },
      { width: 300, limit: 1000, most: 600 },
      { width: 1000, limit: 37, most: 37 },
      { width: 1000, limit: 2, most: 2 },
    ];
    for (const { width, limit, most } of cases) {
      for (const type of ['line', 'area', 'bar', 'scatter'] as const) {
        const drawn = seriesPointsInto(data, type, from, to, width, new PointBuffers(), limit);
        const name = `${type} ${width}px, limit ${limit}`;
        const [large, small] = drawn.map(valued);
        // A scatter keeps a point per occupied cell of the plot, up to the limit.
        if (type !== 'scatter') expect(large!.length, name).toBeLessThanOrEqual(most);
        else if (limit > 0) expect(large!.length, name).toBeLessThanOrEqual(limit);
        expect(large!.length, name).toBeGreaterThan(Math.min(most, 300) / 2);
        // A small series under the limit is drawn whole.
        if (most >= 300) expect(small!.length, name).toBe(300 - 2);
        expect(
          seriesPoints(data, type, from, to, width, limit).map((points) => points.flat()),
          name,
        ).toEqual(drawn.map((points) => Array.from(points)));
        // Min and max per slice: the spikes stay however few the points.
        if (type !== 'scatter' && most >= 4) expect(Math.max(...large!), name).toBeGreaterThan(400);
      }
    }
  });

  it("honours the settings' limit in the whole chart's option", () => {
    const input = inputOf(cpu(5000), { maxDataPoints: 120 });
    const option = build('line', { ...input, plotWidth: 1200 });
    for (const series of option?.series as { data: [number, number][] }[]) {
      expect(series.data.filter(([, value]) => Number.isFinite(value)).length).toBeLessThanOrEqual(120);
    }
    const unlimited = build('line', { ...inputOf(cpu(5000)), plotWidth: 1200 });
    expect((unlimited?.series as { data: unknown[] }[])[0]!.data.length).toBeGreaterThan(120);
  });
});
