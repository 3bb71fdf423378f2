// The points of each series drawn for a time window: reduced to what the plot's width shows,
// thinned to the settings' limit, with a break where a line's data has none.
import type { TimeSeriesColumns } from '../chartData';
import { ExtremesIndex, lowerBound, minMaxPerColumn, onePerCell, upperBound } from '../downsample';

import type { ChartType } from './input';
import type { PointBuffers } from './pointBuffers';

/** The extremes pyramid of each large series's values, built at its first drawing. */
const pyramids = new WeakMap<Float64Array, ExtremesIndex>();

function pyramidOf(values: Float64Array): ExtremesIndex {
  let pyramid = pyramids.get(values);
  if (!pyramid) pyramids.set(values, (pyramid = new ExtremesIndex(values)));
  return pyramid;
}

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
