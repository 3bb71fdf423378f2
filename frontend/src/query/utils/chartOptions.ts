// Chart descriptions of a query result, one per chart type, as option objects for the canvas
// chart library. Pure: rows and settings in, option out; the view only draws it.
import { secondsFormat } from '@core';
import type { CompactTable } from '@data';

import {
  timeSeriesColumns,
  timeMillis,
  type ChartColumns,
  type SeriesLayout,
  type TimeSeriesColumns,
} from './chartData';
import { ExtremesIndex, lowerBound, minMaxPerColumn, onePerCell, upperBound } from './downsample';

/** The extremes pyramid of each large series's values, built at its first drawing. */
const pyramids = new WeakMap<Float64Array, ExtremesIndex>();

function pyramidOf(values: Float64Array): ExtremesIndex {
  let pyramid = pyramids.get(values);
  if (!pyramid) pyramids.set(values, (pyramid = new ExtremesIndex(values)));
  return pyramid;
}

export type ChartType =
  'line' | 'area' | 'bar' | 'scatter' | 'pie' | 'heatmap' | 'radar' | 'category-bar' | 'category-pie';

export const CHART_TYPES: readonly ChartType[] = ['line', 'area', 'bar', 'scatter', 'heatmap', 'radar', 'pie'];
export const CATEGORY_CHART_TYPES: readonly ChartType[] = ['category-bar', 'category-pie'];

export type ChartOption = Record<string, unknown>;

export interface ChartColors {
  text: string;
  background: string;
  border: string;
  grid: string;
  tooltip: string;
  palette: readonly string[];
}

const PALETTE = ['#3b82f6', '#10b981', '#f59e0b', '#ef4444', '#8b5cf6', '#06b6d4', '#84cc16', '#f97316'];

export const CHART_COLORS: Record<'light' | 'dark', ChartColors> = {
  light: {
    text: '#09090b',
    background: '#ffffff',
    border: '#e4e4e7',
    grid: '#f1f5f9',
    tooltip: '#ffffff',
    palette: PALETTE,
  },
  dark: {
    text: '#e4e4e7',
    background: '#020817',
    border: '#27272a',
    grid: '#27272a',
    tooltip: '#1f2937',
    palette: PALETTE,
  },
};

const HEATMAP_COLORS = [
  '#313695',
  '#4575b4',
  '#74add1',
  '#abd9e9',
  '#e0f3f8',
  '#ffffbf',
  '#fee090',
  '#fdae61',
  '#f46d43',
  '#d73027',
  '#a50026',
];

/** The texts a chart draws; the view passes them in the page's language. */
export interface ChartTexts {
  titles: Record<'line' | 'area' | 'bar' | 'scatter' | 'pie' | 'radar' | 'heatmap', string>;
  timeAxis: string;
  valueAxis: string;
  pieSeries: string;
  timePrefix: string;
  radarSeries: string;
  radarArea: string;
  heatmapSeries: string;
  unknown: string;
  count: string;
  countPrefix: string;
  sharePrefix: string;
  categoryBarSuffix: string;
  categoryPieSuffix: string;
  /** A time as local date and time. */
  formatTime: (milliseconds: number) => string;
  /** A title with the tags its series are grouped by. */
  groupedBy: (title: string, tags: string) => string;
}

const zhLocalTime = secondsFormat('zh-CN');

export const DEFAULT_CHART_TEXTS: ChartTexts = {
  titles: {
    line: '时序数据趋势',
    area: '时序数据面积图',
    bar: '时序柱状图',
    scatter: '时序散点图',
    pie: '数据分布',
    radar: '多维度雷达图',
    heatmap: '数据热力图',
  },
  timeAxis: '时间',
  valueAxis: '数值',
  pieSeries: '数据分布',
  timePrefix: '时间: ',
  radarSeries: '数据指标',
  radarArea: '当前值',
  heatmapSeries: '数值',
  unknown: '未知',
  count: '数量',
  countPrefix: '数量: ',
  sharePrefix: '占比: ',
  categoryBarSuffix: ' 分布统计',
  categoryPieSuffix: ' 分布占比',
  formatTime: (milliseconds) => zhLocalTime.format(new Date(milliseconds)),
  groupedBy: (title, tags) => `${title}（按 ${tags} 分组）`,
};

/** The title of a chart the user has not named: its statement's, else the chart type's. */
function shownTitle(input: ChartInput, texts: ChartTexts, fallback: string): string {
  if (input.customTitle) return input.customTitle;
  if (!input.statementTitle) return fallback;
  const tags = input.titleTags ?? [];
  return tags.length > 0 ? texts.groupedBy(input.statementTitle, tags.join(', ')) : input.statementTitle;
}

/**
 * What a chart is built from. `data` is the result's table; `series` may carry its time-series
 * columns when the caller already has them (the view keeps them for zooming).
 */
export interface ChartInput {
  timeColumn: string | null;
  data: CompactTable;
  selectedFields: string[];
  rowCount: number;
  customTitle: string;
  fieldAliases: Record<string, string>;
  timeIndex: number;
  categoryField: string | null;
  series?: TimeSeriesColumns | null;
  /** How the rows fall into series (groups, a Flux answer's fields). */
  layout?: SeriesLayout;
  /** Plot width in pixels, for reducing large series; 1000 when unknown. */
  plotWidth?: number;
  /** The most points drawn per series (the visualization settings'); 0 or absent for no limit. */
  maxPoints?: number;
  /** Curves through the points instead of straight lines between them. */
  smooth?: boolean;
  /** A short chart: its title beside the legend, no slider, the time axis's name at its end. */
  compact?: boolean;
  /** The title a time-series chart takes from its statement (source and fields), and its tags. */
  statementTitle?: string | null;
  titleTags?: string[];
  /** Each field's name as the statement writes it (mean(temperature) for the column mean). */
  fieldLabels?: Record<string, string>;
}

/** Tooltips are HTML: every text that came from the result or the user goes through this. */
export function escapeHtml(text: unknown): string {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** A tooltip template ("{a}", "{b}", "{c}", "{d}") filled with escaped values. */
export function fillTemplate(template: string, values: Record<string, unknown>): string {
  return template.replace(/\{([a-z])\}/g, (whole, key: string) => (key in values ? escapeHtml(values[key]) : whole));
}

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

/** The time axis's label form for a span of `span` ms over `rows` rows. */
export function timeLabelForm(span: number, rows: number): string {
  if (rows < 2 || span < HOUR) return '{HH}:{mm}:{ss}';
  if (span < DAY) return '{HH}:{mm}';
  if (span < 7 * DAY) return '{MM}-{dd} {HH}:{mm}';
  if (span < 30 * DAY) return '{MM}-{dd}';
  return '{yyyy}-{MM}-{dd}';
}

function aliasOf(input: ChartInput, field: string): string {
  return input.fieldAliases[field] || input.fieldLabels?.[field] || field;
}

function commonTitle(text: string, colors: ChartColors, subtext?: string): ChartOption {
  return {
    text,
    left: 'center',
    textStyle: { fontSize: 14, color: colors.text },
    ...(subtext ? { subtext, subtextStyle: { color: colors.text } } : {}),
  };
}

function tooltipStyle(colors: ChartColors): ChartOption {
  return {
    backgroundColor: colors.tooltip,
    borderColor: colors.border,
    textStyle: { color: colors.text },
  };
}

function clampRow(index: number, rows: number): number {
  if (!Number.isFinite(index)) return rows - 1;
  return Math.min(rows - 1, Math.max(0, Math.floor(index)));
}

/** Above this many drawn points a line shows no markers: they would only cover the line. */
const MARKER_LIMIT = 400;

/** The rows of one series drawn for the window from `from` to `to`, in `buckets` columns. */
function reduceWindow(
  times: Float64Array,
  values: Float64Array,
  chartType: ChartType,
  from: number,
  to: number,
  buckets: number,
  maxPoints: number,
  indexes?: Uint32Array,
) {
  const start = Math.max(0, lowerBound(times, from) - 1);
  const end = Math.min(times.length, upperBound(times, to) + 1);
  if (chartType === 'scatter') return thinned(onePerCell(times, values, start, end, buckets, 400), maxPoints);
  const pyramid = end - start > buckets * 16 ? pyramidOf(values) : undefined;
  return thinned(minMaxPerColumn(times, values, start, end, buckets, pyramid, indexes), maxPoints);
}

/**
 * The reduction's time slices for a plot `width` pixels wide, fewer when the settings allow
 * fewer points per series (`maxPoints`, 0 for no limit): a slice keeps at most four points.
 */
export function pointBuckets(width: number, maxPoints = 0): number {
  // Two pixel columns per slice: at most two points per column, which a software-drawn canvas
  // still repaints within a frame while zooming.
  const byWidth = Math.max(50, Math.round(width / 2));
  return maxPoints > 0 ? Math.max(1, Math.min(byWidth, Math.floor(maxPoints / 4))) : byWidth;
}

/**
 * At most `maxPoints` of the reduced rows, evenly spread and the first and last kept (a scatter's
 * cells and a limit below four points per slice can leave more). Thins in place.
 */
function thinned(reduced: { indexes: Uint32Array }, maxPoints: number): { indexes: Uint32Array } {
  const { indexes } = reduced;
  const count = indexes.length;
  if (maxPoints <= 0 || count <= maxPoints) return reduced;
  if (maxPoints === 1) return { indexes: indexes.subarray(0, 1) };
  // Each kept position is at or after its slot, so writing forward never overwrites one still read.
  for (let slot = 0; slot < maxPoints; slot += 1) {
    indexes[slot] = indexes[Math.round((slot * (count - 1)) / (maxPoints - 1))] as number;
  }
  return { indexes: indexes.subarray(0, maxPoints) };
}

/** Per series, the count of nulls before each row (one more entry than rows); null without any. */
const nullCounts = new WeakMap<Float64Array, Uint32Array | null>();

function nullsBefore(values: Float64Array): Uint32Array | null {
  const known = nullCounts.get(values);
  if (known !== undefined) return known;
  let counts: Uint32Array | null = null;
  for (let row = 0; row < values.length; row += 1) {
    if (Number.isNaN(values[row] as number)) {
      counts = new Uint32Array(values.length + 1);
      break;
    }
  }
  if (counts) {
    for (let row = 0; row < values.length; row += 1) {
      counts[row + 1] = (counts[row] as number) + (Number.isNaN(values[row] as number) ? 1 : 0);
    }
  }
  nullCounts.set(values, counts);
  return counts;
}

/**
 * Calls `point` for each reduced row of a series and, on a line, `gap` with the first null row
 * between two kept rows: the reduction keeps only values, and a line must break where the data
 * has none (fill(null), a missing field) rather than bridge it.
 */
function eachPoint(
  indexes: ArrayLike<number>,
  values: Float64Array,
  line: boolean,
  point: (row: number) => void,
  gap: (row: number) => void,
): void {
  const nulls = line ? nullsBefore(values) : null;
  let previous = -1;
  for (let index = 0; index < indexes.length; index += 1) {
    const row = indexes[index] as number;
    if (nulls && previous >= 0 && row > previous + 1 && (nulls[row] as number) > (nulls[previous + 1] as number)) {
      gap(previous + 1);
    }
    point(row);
    previous = row;
  }
}

const drawsLines = (chartType: ChartType) => chartType === 'line' || chartType === 'area';

/**
 * Each series's points in the time window [from, to], reduced for a plot `width` pixels wide and
 * to at most `maxPoints` (0 for no limit), as [time, value] pairs, with [time, NaN] where a line
 * breaks. The points just outside the window are kept so lines reach its edges.
 */
export function seriesPoints(
  columns: TimeSeriesColumns,
  chartType: ChartType,
  from: number,
  to: number,
  width: number,
  maxPoints = 0,
): [number, number][][] {
  const buckets = pointBuckets(width, maxPoints);
  return columns.series.map(({ times, values }) => {
    const reduced = reduceWindow(times, values, chartType, from, to, buckets, maxPoints);
    const points: [number, number][] = [];
    eachPoint(
      reduced.indexes,
      values,
      drawsLines(chartType),
      (row) => points.push([times[row] as number, values[row] as number]),
      (row) => points.push([times[row] as number, Number.NaN]),
    );
    return points;
  });
}

/**
 * Buffers the zoom draws into, kept across its steps: a step then leaves almost nothing for the
 * collector, whose pauses would otherwise cost a frame every few hundred. Each series has two
 * point buffers used in turn: the chart keeps the array it was given (it does not copy typed
 * arrays) and reads it until it has drawn the next one.
 */
export class PointBuffers {
  indexes = new Uint32Array(0);
  private readonly points: Float64Array[][] = [];
  private turn = 0;

  /** A buffer of at least `size` numbers for series `series`, in this step's turn. */
  take(series: number, size: number): Float64Array {
    const pair = (this.points[series] ??= [new Float64Array(0), new Float64Array(0)]);
    let buffer = pair[this.turn] as Float64Array;
    // Grown with room to spare, so that a zoom does not grow it at every step.
    if (buffer.length < size) pair[this.turn] = buffer = new Float64Array(Math.max(size, buffer.length * 2, 512));
    return buffer;
  }

  /** The next step writes to the other buffer of each series. */
  next(): void {
    this.turn = 1 - this.turn;
  }
}

/**
 * The points of `seriesPoints` as flat [time, value, time, value, ...] arrays written into
 * `buffers`, which the chart takes as they are. Each answer is valid until the step after next.
 */
export function seriesPointsInto(
  columns: TimeSeriesColumns,
  chartType: ChartType,
  from: number,
  to: number,
  width: number,
  buffers: PointBuffers,
  maxPoints = 0,
): Float64Array[] {
  const buckets = pointBuckets(width, maxPoints);
  buffers.next();
  return columns.series.map(({ times, values }, series) => {
    if (buffers.indexes.length < buckets * 4) buffers.indexes = new Uint32Array(buckets * 4);
    const reduced = reduceWindow(times, values, chartType, from, to, buckets, maxPoints, buffers.indexes);
    // Room for a gap between every two points.
    const points = buffers.take(series, reduced.indexes.length * 4);
    let used = 0;
    const write = (row: number, value: number) => {
      points[used++] = times[row] as number;
      points[used++] = value;
    };
    eachPoint(
      reduced.indexes,
      values,
      drawsLines(chartType),
      (row) => write(row, values[row] as number),
      (row) => write(row, Number.NaN),
    );
    return points.subarray(0, used);
  });
}

/** Whether the series are drawn whole: then lines may be smooth and the chart animated. */
export function drawnWhole(columns: TimeSeriesColumns, width: number, maxPoints = 0): boolean {
  const buckets = pointBuckets(width, maxPoints);
  const most = maxPoints > 0 ? Math.min(buckets * 4, maxPoints) : buckets * 4;
  return columns.series.every((one) => one.times.length <= most);
}

/** The width in pixels an axis's labels take for values from `low` to `high`. */
function valueLabelWidth(low: number, high: number): number {
  if (!(low <= high)) return 30;
  // The axis writes its ticks with thousands separators and at most a few decimals.
  const longest = Math.max(
    ...[low, high, (low + high) / 2].map(
      (value) => value.toLocaleString('en-US', { maximumFractionDigits: Math.abs(value) < 10 ? 3 : 1 }).length,
    ),
  );
  return Math.min(120, longest * 7 + 8);
}

/** The smallest and largest value of the drawn points. */
function extremes(points: readonly [number, number][]): [number, number] {
  let low = Number.POSITIVE_INFINITY;
  let high = Number.NEGATIVE_INFINITY;
  for (const [, value] of points) {
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return [low, high];
}

/** At most this many value axes, two on each side; further fields share the nearest in size. */
const MAX_VALUE_AXES = 4;

/** Ranges this many times apart in size get axes of their own: one would flatten the other. */
const AXIS_SIZE_RATIO = 10;

interface ValueAxis {
  fields: string[];
  low: number;
  high: number;
}

function sizeOf(low: number, high: number): number {
  return Math.max(Math.abs(low), Math.abs(high), high - low, Number.MIN_VALUE);
}

/**
 * The value axes of a chart's series: one per field (unit) whose range differs in size from
 * those of the fields before it by AXIS_SIZE_RATIO or more; fields of a like size, and the
 * groups of one field, share one. Answers each series's axis.
 */
export function valueAxesOf(
  fields: readonly string[],
  points: readonly [number, number][][],
): { axes: ValueAxis[]; axisOf: number[] } {
  const ranges = new Map<string, [number, number]>();
  fields.forEach((field, index) => {
    const [low, high] = extremes(points[index] ?? []);
    const known = ranges.get(field);
    ranges.set(field, known ? [Math.min(known[0], low), Math.max(known[1], high)] : [low, high]);
  });
  const axes: ValueAxis[] = [];
  const fieldAxis = new Map<string, number>();
  for (const [field, [low, high]] of ranges) {
    if (!(low <= high)) continue;
    const size = sizeOf(low, high);
    let nearest = -1;
    let nearestRatio = Number.POSITIVE_INFINITY;
    axes.forEach((axis, index) => {
      const other = sizeOf(axis.low, axis.high);
      const ratio = Math.max(size, other) / Math.min(size, other);
      if (ratio < nearestRatio) {
        nearest = index;
        nearestRatio = ratio;
      }
    });
    if (nearest >= 0 && (nearestRatio < AXIS_SIZE_RATIO || axes.length >= MAX_VALUE_AXES)) {
      const axis = axes[nearest] as ValueAxis;
      axis.fields.push(field);
      axis.low = Math.min(axis.low, low);
      axis.high = Math.max(axis.high, high);
      fieldAxis.set(field, nearest);
    } else {
      fieldAxis.set(field, axes.length);
      axes.push({ fields: [field], low, high });
    }
  }
  if (axes.length === 0) axes.push({ fields: [], low: Number.NaN, high: Number.NaN });
  return { axes, axisOf: fields.map((field) => fieldAxis.get(field) ?? 0) };
}

/** Pixels of the title and the legend above the plot, and of the time labels and axis name under it. */
const PLOT_TOP = 72;
const SLIDER_HEIGHT = 40;
const SLIDER_BOTTOM = 5;
const PLOT_BOTTOM = SLIDER_BOTTOM + SLIDER_HEIGHT + 50;
/** Pixels under a compact chart's plot: its time labels. */
const COMPACT_BOTTOM = 24;
/** Pixels between an axis's labels and its name, and of the name's own line. */
const AXIS_NAME_ROOM = 22;

/**
 * The value axes' options: each axis named by its fields, one axis alone by the word for values.
 * Axes alternate between the left and the right side, outwards; each side's margin is the sum of
 * its axes' widths.
 */
function valueAxisOptions(
  axes: readonly ValueAxis[],
  axisOf: readonly number[],
  input: ChartInput,
  colors: ChartColors,
  texts: ChartTexts,
  bars = false,
): { yAxis: ChartOption[]; left: number; right: number } {
  const base = [8, 16];
  const margins = [...base];
  const several = axes.length > 1;
  const yAxis = axes.map((axis, index) => {
    const side = index % 2;
    const labelWidth = valueLabelWidth(axis.low, axis.high);
    const offset = (margins[side] as number) - (base[side] as number);
    margins[side] = (margins[side] as number) + labelWidth + AXIS_NAME_ROOM;
    const names = axis.fields.map((field) => aliasOf(input, field));
    // An axis of its own shows the colour of its first series, so that a reader tells them apart.
    const colour = several ? colors.palette[Math.max(0, axisOf.indexOf(index)) % colors.palette.length] : undefined;
    return {
      type: 'value',
      name: several ? names.join(', ') : texts.valueAxis,
      nameLocation: 'middle',
      nameGap: labelWidth + 4,
      nameRotate: side === 0 ? 90 : -90,
      nameTextStyle: { color: colour ?? colors.text, width: 200, overflow: 'truncate' },
      position: side === 0 ? 'left' : 'right',
      offset,
      // Bars are read by their length: their axis starts at zero. Lines and points fit their range.
      scale: !bars,
      alignTicks: several,
      axisLabel: { color: colour ?? colors.text },
      axisLine: { show: several, lineStyle: { color: colour ?? colors.border } },
      splitLine: { show: index === 0, lineStyle: { type: 'dashed', color: colors.grid } },
    };
  });
  // The right margin also holds half the last time label.
  return { yAxis, left: margins[0] as number, right: Math.max(margins[1] as number, 32) };
}

/** Rough width in pixels of a bold text at 13 px: wide (CJK) characters count about twice. */
function textWidth(text: string): number {
  let width = 0;
  for (const char of text) width += char.charCodeAt(0) > 0x2e80 ? 14 : 8.5;
  return width;
}

/**
 * The title, the legend and the plot's top margin of a chart with axes. Tall: the title centred
 * above one scrolling legend row. Compact: the title at the left of the legend's row, cut to at
 * most half the width, so that the plot keeps the height.
 */
function chartFrame(text: string, colors: ChartColors, width: number, compact: boolean) {
  if (!compact) {
    return {
      title: {
        ...commonTitle(text, colors),
        top: 4,
        textStyle: { fontSize: 14, color: colors.text, width, overflow: 'truncate' },
      },
      legend: { type: 'scroll', top: 28, left: 16, right: 16, textStyle: { color: colors.text } },
      top: PLOT_TOP,
    };
  }
  const titleWidth = Math.min(textWidth(text), width / 2);
  return {
    title: {
      text,
      left: 8,
      top: 4,
      textStyle: { fontSize: 13, color: colors.text, width: titleWidth, overflow: 'truncate' },
    },
    legend: { type: 'scroll', top: 2, left: titleWidth + 24, right: 8, textStyle: { color: colors.text } },
    // The legend's row ends at 26 px; the top value label reaches 6 px above the plot.
    top: 32,
  };
}

/**
 * An aggregate without a time (count(usage) ... GROUP BY host) as bars: one series per group,
 * named as a time series's group is, with a bar per field.
 */
function groupedValuesOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const table = input.data;
  const layout = input.layout;
  const groupIndexes = (layout?.groupColumns ?? []).map((name) => table.columnIndex(name)).filter((at) => at >= 0);
  if (groupIndexes.length === 0 || input.selectedFields.length === 0 || table.rowCount === 0) return null;
  const deviceIndex = table.columnIndex(layout?.deviceColumn ?? '');
  const groups = new Map<string, number>();
  for (let row = 0; row < table.rowCount; row += 1) {
    const name = groupIndexes
      .map((at) => {
        const value = table.cell(row, at);
        const shown = value === null || value === undefined ? '' : String(value);
        return at === deviceIndex ? shown : `${table.columns[at]}=${shown}`;
      })
      .join(', ');
    if (!groups.has(name)) groups.set(name, row);
  }
  const fields = input.selectedFields.map((field) => aliasOf(input, field));
  const series = [...groups].map(([group, row]) => ({
    name: fields.length === 1 ? `${fields[0]} {${group}}` : group,
    type: 'bar',
    data: input.selectedFields.map((field) => {
      const value = table.cell(row, table.columnIndex(field));
      return typeof value === 'number' ? value : Number.NaN;
    }),
  }));
  let low = Number.POSITIVE_INFINITY;
  let high = Number.NEGATIVE_INFINITY;
  for (const one of series)
    for (const value of one.data) {
      if (value < low) low = value;
      if (value > high) high = value;
    }
  const { yAxis, left, right } = valueAxisOptions(
    [{ fields: [], low: Math.min(0, low), high }],
    [],
    input,
    colors,
    texts,
    true,
  );
  const frame = chartFrame(
    shownTitle(input, texts, texts.titles.bar),
    colors,
    input.plotWidth ?? 1000,
    Boolean(input.compact),
  );
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    textStyle: { color: colors.text },
    title: frame.title,
    legend: frame.legend,
    grid: { left, right, top: frame.top, bottom: 32 },
    tooltip: { trigger: 'axis', axisPointer: { type: 'shadow' }, renderMode: 'richText', ...tooltipStyle(colors) },
    xAxis: {
      type: 'category',
      data: fields,
      axisLabel: { color: colors.text, interval: 0, hideOverlap: true },
      axisLine: { lineStyle: { color: colors.border } },
    },
    yAxis,
    series,
  };
}

type TimeSeriesKind = 'line' | 'area' | 'bar' | 'scatter';

/** Each series's entry for the chart, drawn as `kind` against its value axis. */
function timeSeriesEntries(
  kind: TimeSeriesKind,
  columns: TimeSeriesColumns,
  points: readonly [number, number][][],
  axisOf: readonly number[],
  smooth: boolean,
) {
  return columns.series.map(({ name }, index) => {
    const data = points[index] ?? [];
    const base = { name, data, yAxisIndex: axisOf[index] ?? 0 };
    switch (kind) {
      case 'area':
        return { ...base, type: 'line', smooth, showSymbol: false, areaStyle: { opacity: 0.5 }, connectNulls: false };
      case 'bar':
        return { ...base, type: 'bar', large: data.length > MARKER_LIMIT };
      case 'scatter':
        return { ...base, type: 'scatter', symbolSize: 8, emphasis: { scale: 1.5 }, large: data.length > 2000 };
      default:
        return {
          ...base,
          type: 'line',
          smooth,
          symbol: 'circle',
          symbolSize: 6,
          showSymbol: data.length <= MARKER_LIMIT,
          lineStyle: { width: 2 },
          connectNulls: false,
        };
    }
  });
}

/** The time axis over the whole `extent` of the series. */
function timeAxisOption(
  extent: [number, number] | null,
  rowCount: number,
  compact: boolean,
  colors: ChartColors,
  texts: ChartTexts,
): ChartOption {
  const span = extent ? extent[1] - extent[0] : 0;
  return {
    type: 'time',
    name: texts.timeAxis,
    // Under the labels, centred (at the axis's end of a tall chart it was cut off at the edge);
    // a compact chart keeps it at the end, in a right margin made for it.
    nameLocation: compact ? 'end' : 'middle',
    nameGap: compact ? 8 : 26,
    nameTextStyle: { color: colors.text },
    // Fixed to the whole range: the drawn points change with the zoom, the axis must not.
    ...(extent ? { min: extent[0], max: extent[1] } : {}),
    axisLabel: { formatter: timeLabelForm(span, rowCount), color: colors.text, hideOverlap: true },
    axisLine: { lineStyle: { color: colors.border } },
  };
}

/** The zoom by wheel and drag, and the slider under a tall chart. */
function timeDataZoom(compact: boolean, whole: boolean, colors: ChartColors): ChartOption[] {
  return [
    { type: 'inside', start: 0, end: 100, zoomOnMouseWheel: true, moveOnMouseMove: true, filterMode: 'none' },
    {
      type: 'slider',
      // A compact chart zooms with the wheel and drags alone: the slider would take a third of it.
      show: !compact,
      start: 0,
      end: 100,
      height: SLIDER_HEIGHT,
      bottom: SLIDER_BOTTOM,
      filterMode: 'none',
      textStyle: { color: colors.text },
      // The slider's shadow would follow the zoomed window's points, not the whole series.
      showDataShadow: whole,
    },
  ];
}

/** The tooltip of a time-series chart: by item on points, along the time axis otherwise. */
function timeSeriesTooltip(kind: TimeSeriesKind, colors: ChartColors): ChartOption {
  // Drawn on the canvas: an HTML tooltip that follows the pointer lays the page out again at
  // every move, which costs more than the chart's own frame while zooming.
  const tooltip =
    kind === 'scatter'
      ? { trigger: 'item' }
      : { trigger: 'axis', axisPointer: { type: kind === 'bar' ? 'shadow' : 'cross' } };
  return { ...tooltip, renderMode: 'richText', ...tooltipStyle(colors) };
}

function timeSeriesOption(chartType: ChartType, input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  if (!input.timeColumn) return chartType === 'scatter' ? null : groupedValuesOption(input, colors, texts);
  if (chartType === 'scatter' && input.selectedFields.length === 0) return null;
  const columns =
    input.series ??
    timeSeriesColumns(input.data, input.timeColumn, input.selectedFields, input.layout, (field) =>
      aliasOf(input, field),
    );
  if (!columns) return null;
  const extent = columns.extent;
  const kind: TimeSeriesKind =
    chartType === 'area' || chartType === 'bar' || chartType === 'scatter' ? chartType : 'line';
  const width = input.plotWidth ?? 1000;
  const most = input.maxPoints ?? 0;
  const points = extent ? seriesPoints(columns, kind, extent[0], extent[1], width, most) : columns.series.map(() => []);
  const whole = drawnWhole(columns, width, most);
  // Straight lines unless the user asks for curves, which invent values between the points; a
  // curve through a reduced series would overshoot its extremes, so that one stays straight.
  const smooth = Boolean(input.smooth) && whole;
  const { axes, axisOf } = valueAxesOf(
    columns.series.map((one) => one.field),
    points,
  );
  const { yAxis, left, right } = valueAxisOptions(axes, axisOf, input, colors, texts, kind === 'bar');
  const compact = Boolean(input.compact);
  const frame = chartFrame(shownTitle(input, texts, texts.titles[kind]), colors, width, compact);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    textStyle: { color: colors.text },
    // The zoom replaces the drawn points at every step: animating a change, or morphing the old
    // line into the new one, would cost more than a frame for a reduced series.
    animation: whole,
    animationDurationUpdate: 0,
    title: frame.title,
    legend: frame.legend,
    // Margins fixed in pixels where the labels need them: fitting the grid to its labels would
    // measure every label again at every step of a zoom.
    grid: {
      left,
      right: compact ? Math.max(right, textWidth(texts.timeAxis) + 16) : right,
      bottom: compact ? COMPACT_BOTTOM : PLOT_BOTTOM,
      top: frame.top,
      outerBoundsMode: 'none',
    },
    tooltip: timeSeriesTooltip(kind, colors),
    xAxis: timeAxisOption(extent, input.rowCount, compact, colors, texts),
    yAxis,
    dataZoom: timeDataZoom(compact, whole, colors),
    series: timeSeriesEntries(kind, columns, points, axisOf, smooth),
  };
}

function rowTime(input: ChartInput, row: number): number {
  if (!input.timeColumn) return Number.NaN;
  return timeMillis(input.data.cell(row, input.data.columnIndex(input.timeColumn)));
}

function numberAt(table: CompactTable, row: number, field: string): number {
  const value = table.cell(row, table.columnIndex(field));
  return typeof value === 'number' ? value : 0;
}

function pieOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const rows = input.data.rowCount;
  if (input.selectedFields.length === 0 || rows === 0) return null;
  const row = clampRow(input.timeIndex, rows);
  const slices = input.selectedFields
    .map((field) => ({ name: aliasOf(input, field), value: Math.abs(numberAt(input.data, row, field)) }))
    .filter((slice) => slice.value !== 0);
  const time = rowTime(input, row);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: commonTitle(
      input.customTitle || texts.titles.pie,
      colors,
      Number.isNaN(time) ? undefined : `${texts.timePrefix}${texts.formatTime(time)}`,
    ),
    tooltip: {
      trigger: 'item',
      ...tooltipStyle(colors),
      formatter: (params: { seriesName: string; name: string; value: number; percent: number }) =>
        fillTemplate('{a} <br/>{b}: {c} ({d}%)', {
          a: params.seriesName,
          b: params.name,
          c: params.value,
          d: params.percent,
        }),
    },
    legend: { type: 'scroll', orient: 'vertical', right: 10, top: 'middle', textStyle: { color: colors.text } },
    series: [
      {
        name: texts.pieSeries,
        type: 'pie',
        radius: ['40%', '70%'],
        center: ['40%', '50%'],
        label: { formatter: '{b}: {d}%', color: colors.text },
        data: slices,
      },
    ],
  };
}

function radarOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const table = input.data;
  const rows = table.rowCount;
  if (input.selectedFields.length === 0 || rows === 0) return null;
  const row = clampRow(input.timeIndex, rows);
  const indicator = input.selectedFields.map((field) => {
    const column = table.columnIndex(field);
    let largest = 0;
    for (let index = 0; index < rows; index += 1) {
      const value = table.cell(index, column);
      if (typeof value === 'number' && Math.abs(value) > largest) largest = Math.abs(value);
    }
    return { name: aliasOf(input, field), max: largest === 0 ? 1 : largest * 1.2 };
  });
  const time = rowTime(input, row);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: commonTitle(
      input.customTitle || texts.titles.radar,
      colors,
      Number.isNaN(time) ? undefined : `${texts.timePrefix}${texts.formatTime(time)}`,
    ),
    tooltip: { trigger: 'item', ...tooltipStyle(colors) },
    radar: {
      indicator,
      shape: 'polygon',
      splitNumber: 5,
      center: ['50%', '55%'],
      radius: '65%',
      axisName: { color: colors.text },
      splitArea: { show: true, areaStyle: { color: ['transparent', colors.grid] } },
      splitLine: { lineStyle: { color: colors.border } },
      axisLine: { lineStyle: { color: colors.border } },
    },
    series: [
      {
        name: texts.radarSeries,
        type: 'radar',
        data: [
          {
            name: texts.radarArea,
            value: input.selectedFields.map((field) => Math.abs(numberAt(table, row, field))),
            areaStyle: { opacity: 0.3 },
          },
        ],
      },
    ],
  };
}

/** Above this many rows the heatmap's columns cover runs of rows (their mean). */
export const HEATMAP_MAX_COLUMNS = 2000;

function heatmapOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  if (!input.timeColumn || input.selectedFields.length === 0 || input.data.rowCount === 0) return null;
  // A row per series (a group's field, as the lines draw them) and a column per time: rows
  // grouped by tag follow one another, not the time.
  const columns = timeSeriesColumns(input.data, input.timeColumn, input.selectedFields, input.layout, (field) =>
    aliasOf(input, field),
  );
  if (!columns || columns.series.length === 0) return null;
  const distinct = new Set<number>();
  for (const { times } of columns.series) for (const time of times) distinct.add(time);
  const times = Float64Array.from(distinct).sort();
  const per = Math.ceil(times.length / HEATMAP_MAX_COLUMNS);
  const columnCount = Math.ceil(times.length / per);
  const labels: string[] = [];
  for (let column = 0; column < columnCount; column += 1) labels.push(texts.formatTime(times[column * per] as number));
  const cells: [number, number, number][] = [];
  let low = Number.POSITIVE_INFINITY;
  let high = Number.NEGATIVE_INFINITY;
  columns.series.forEach((one, seriesIndex) => {
    const sums = new Float64Array(columnCount);
    const counts = new Uint32Array(columnCount);
    for (let row = 0; row < one.times.length; row += 1) {
      const value = one.values[row] as number;
      if (Number.isNaN(value)) continue;
      const column = Math.floor(lowerBound(times, one.times[row] as number) / per);
      sums[column] = (sums[column] as number) + value;
      counts[column] = (counts[column] as number) + 1;
    }
    for (let column = 0; column < columnCount; column += 1) {
      if (counts[column] === 0) continue;
      const value = (sums[column] as number) / (counts[column] as number);
      cells.push([column, seriesIndex, value]);
      if (value < low) low = value;
      if (value > high) high = value;
    }
  });
  if (cells.length === 0) return null;
  const fields = columns.series.map((one) => one.name);
  // Level time labels, as many as fit the plot's width: turned ones took most of a short chart.
  const every = Math.max(Math.ceil(columnCount / 50), Math.ceil((columnCount * 140) / (input.plotWidth ?? 1000)));
  return {
    backgroundColor: colors.background,
    title: commonTitle(input.customTitle || texts.titles.heatmap, colors),
    tooltip: {
      ...tooltipStyle(colors),
      formatter: (params: { value: [number, number, number] }) => {
        const [column, fieldIndex, value] = params.value;
        return `${escapeHtml(labels[column] ?? '')}<br/>${escapeHtml(fields[fieldIndex] ?? '')}: ${value.toFixed(2)}`;
      },
    },
    // In pixels: the title and the colour scale above the plot, the field names left of it and
    // the time labels under it, so that a short chart keeps most of its height for the cells.
    grid: { left: Math.min(200, Math.max(...fields.map(textWidth))) + 16, right: 24, bottom: 24, top: 32 },
    xAxis: {
      type: 'category',
      data: labels,
      axisLabel: { interval: every - 1, hideOverlap: true, color: colors.text },
      axisLine: { lineStyle: { color: colors.border } },
    },
    yAxis: {
      type: 'category',
      data: fields,
      axisLabel: { color: colors.text },
      axisLine: { lineStyle: { color: colors.border } },
    },
    visualMap: {
      min: low,
      max: high === low ? high + 1 : high,
      calculable: true,
      orient: 'horizontal',
      right: 16,
      top: 4,
      itemWidth: 12,
      itemHeight: 120,
      inRange: { color: HEATMAP_COLORS },
      textStyle: { color: colors.text },
    },
    series: [{ name: texts.heatmapSeries, type: 'heatmap', data: cells, progressive: 5000 }],
  };
}

/** How often each text of `field` occurs, most frequent first. */
export function categoryCounts(table: CompactTable, field: string, unknown: string): [string, number][] {
  const column = table.columnIndex(field);
  const counts = new Map<string, number>();
  for (let row = 0; row < table.rowCount; row += 1) {
    const value = table.cell(row, column);
    const key = value === null || value === undefined || value === '' ? unknown : String(value);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1]);
}

function categoryTooltip(texts: ChartTexts, rows: number) {
  return (params: { name: string; value: number }) =>
    `${escapeHtml(params.name)}<br/>${escapeHtml(texts.countPrefix)}${params.value}<br/>` +
    `${escapeHtml(texts.sharePrefix)}${((params.value / rows) * 100).toFixed(2)}%`;
}

function categoryBarOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const rows = input.data.rowCount;
  if (!input.categoryField || rows === 0) return null;
  const counts = categoryCounts(input.data, input.categoryField, texts.unknown).slice(0, 50);
  const name = aliasOf(input, input.categoryField);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: commonTitle(input.customTitle || `${name}${texts.categoryBarSuffix}`, colors),
    tooltip: { trigger: 'item', ...tooltipStyle(colors), formatter: categoryTooltip(texts, rows) },
    grid: { left: '3%', right: '4%', bottom: '15%', top: '22%', containLabel: true },
    xAxis: {
      type: 'category',
      data: counts.map(([key]) => key),
      axisLabel: { rotate: 45, interval: 0, color: colors.text },
      axisLine: { lineStyle: { color: colors.border } },
    },
    yAxis: {
      type: 'value',
      name: texts.count,
      axisLabel: { color: colors.text },
      splitLine: { lineStyle: { type: 'dashed', color: colors.grid } },
    },
    series: [
      {
        name,
        type: 'bar',
        data: counts.map(([key, count]) => ({ name: key, value: count })),
        itemStyle: { borderRadius: [4, 4, 0, 0] },
        label: { show: true, position: 'top', color: colors.text },
      },
    ],
  };
}

function categoryPieOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
  const rows = input.data.rowCount;
  if (!input.categoryField || rows === 0) return null;
  const counts = categoryCounts(input.data, input.categoryField, texts.unknown).slice(0, 20);
  const name = aliasOf(input, input.categoryField);
  return {
    color: colors.palette,
    backgroundColor: colors.background,
    title: commonTitle(input.customTitle || `${name}${texts.categoryPieSuffix}`, colors),
    tooltip: { trigger: 'item', ...tooltipStyle(colors), formatter: categoryTooltip(texts, rows) },
    legend: { type: 'scroll', orient: 'vertical', right: 10, top: 'middle', textStyle: { color: colors.text } },
    series: [
      {
        name,
        type: 'pie',
        radius: ['40%', '70%'],
        center: ['40%', '50%'],
        label: { formatter: '{b}: {d}%', color: colors.text },
        data: counts.map(([key, count]) => ({ name: key, value: count })),
      },
    ],
  };
}

/** The chart of `input` drawn as `chartType`; null when the result gives no such chart. */
export function buildChartOption(
  chartType: string,
  input: ChartInput,
  colors: ChartColors,
  texts: ChartTexts = DEFAULT_CHART_TEXTS,
): ChartOption | null {
  switch (chartType) {
    case 'pie':
      return pieOption(input, colors, texts);
    case 'radar':
      return radarOption(input, colors, texts);
    case 'heatmap':
      return heatmapOption(input, colors, texts);
    case 'category-bar':
      return categoryBarOption(input, colors, texts);
    case 'category-pie':
      return categoryPieOption(input, colors, texts);
    case 'area':
    case 'bar':
    case 'scatter':
      return timeSeriesOption(chartType, input, colors, texts);
    default:
      return timeSeriesOption('line', input, colors, texts);
  }
}

/** The chart settings of a result panel, shared by its visualization views. */
export interface ChartSettings {
  chartType: ChartType;
  /** The user chose the type; until then a result the default type cannot draw gets one it can. */
  typeChosen: boolean;
  selectedFields: string[];
  customTitle: string;
  fieldAliases: Record<string, string>;
  timePoint: number;
  categoryField: string | null;
  /** Curves through the points of line and area charts; straight lines unless chosen. */
  smooth: boolean;
  /** The most points drawn per series, from the visualization settings; 0 for no limit. */
  maxDataPoints: number;
}

export const DEFAULT_CHART_SETTINGS: ChartSettings = {
  chartType: 'line',
  typeChosen: false,
  smooth: false,
  selectedFields: [],
  customTitle: '',
  fieldAliases: {},
  timePoint: 0,
  categoryField: null,
  maxDataPoints: 0,
};

export function isCategoryChart(chartType: string): boolean {
  return chartType === 'category-bar' || chartType === 'category-pie';
}

/** Chart types whose fields are a time series's fields rather than the result's numeric columns. */
export function isTimeSeriesChart(chartType: string): boolean {
  return !isCategoryChart(chartType) && !['pie', 'radar', 'heatmap'].includes(chartType);
}

/** The fields a chart type offers for a result. */
export function offeredFields(columns: ChartColumns, chartType: string): string[] {
  if (isCategoryChart(chartType)) return [];
  return isTimeSeriesChart(chartType) ? columns.valueFields : columns.numericFields;
}

/**
 * The chart input of a result: the chosen fields it offers, else its first three; category
 * charts get the chosen text field, else the first text column.
 */
export function chartInputOf(table: CompactTable, columns: ChartColumns, settings: ChartSettings): ChartInput {
  const category = isCategoryChart(settings.chartType);
  const offered = offeredFields(columns, settings.chartType);
  const chosen = settings.selectedFields.filter((field) => offered.includes(field));
  return {
    timeColumn: columns.timeColumn,
    data: table,
    selectedFields: category ? [] : chosen.length > 0 ? chosen : offered.slice(0, 3),
    rowCount: table.rowCount,
    customTitle: settings.customTitle,
    fieldAliases: settings.fieldAliases,
    timeIndex: settings.timePoint,
    categoryField:
      settings.categoryField && columns.textFields.includes(settings.categoryField)
        ? settings.categoryField
        : (columns.textFields[0] ?? null),
    layout: columns.layout,
    smooth: settings.smooth,
    maxPoints: settings.maxDataPoints,
    statementTitle: columns.title,
    titleTags: columns.titleTags,
    fieldLabels: columns.fieldLabels,
  };
}

/**
 * The type a result is drawn as: the chosen one; or, while the user has chosen none, the first
 * that draws the result (a line over its time, else a count of its texts, else a pie of a row).
 */
export function drawnChartType(columns: ChartColumns, settings: ChartSettings): ChartType {
  if (settings.typeChosen) return settings.chartType;
  // An aggregate over all time per group: its values as bars, not a count of its group names.
  if (!columns.timeColumn && columns.layout.groupColumns.length > 0 && columns.numericFields.length > 0) {
    return 'bar';
  }
  if (isTimeSeriesChart(settings.chartType) && !(columns.timeColumn && columns.valueFields.length > 0)) {
    if (columns.textFields.length > 0) return 'category-bar';
    if (columns.numericFields.length > 0) return 'pie';
  }
  return settings.chartType;
}

/** Whether some chart type draws the result. */
export function hasChart(columns: ChartColumns): boolean {
  return (
    (columns.timeColumn !== null && columns.valueFields.length > 0) ||
    columns.textFields.length > 0 ||
    columns.numericFields.length > 0
  );
}
