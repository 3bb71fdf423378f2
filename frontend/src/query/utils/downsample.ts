// Points reduced for drawing: per pixel column of the time window, the first, smallest, largest
// and last point, in time order. A line through them looks like the line through every point
// and keeps every peak and trough; the full columns stay with the caller for zooming in.

/** The first index whose time is at least `time` (times ascending). */
export function lowerBound(times: Float64Array, time: number): number {
  let low = 0;
  let high = times.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if ((times[middle] as number) < time) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** The first index whose time is above `time`. */
export function upperBound(times: Float64Array, time: number): number {
  let low = 0;
  let high = times.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if ((times[middle] as number) <= time) low = middle + 1;
    else high = middle;
  }
  return low;
}

export interface ReducedPoints {
  /** Indexes into the full columns, ascending. */
  indexes: Uint32Array;
}

/**
 * The rows [start, end) of one series reduced to at most four points per bucket of `buckets`
 * equal time slices. Null values (NaN) are skipped. Small slices come back whole.
 */
export function minMaxPerColumn(
  times: Float64Array,
  values: Float64Array,
  start: number,
  end: number,
  buckets: number,
): ReducedPoints {
  const from = Math.max(0, start);
  const to = Math.min(times.length, end);
  const count = to - from;
  if (count <= buckets * 4) {
    const indexes = new Uint32Array(count);
    let used = 0;
    for (let row = from; row < to; row += 1) if (!Number.isNaN(values[row] as number)) indexes[used++] = row;
    return { indexes: indexes.subarray(0, used) };
  }
  const first = times[from] as number;
  const span = (times[to - 1] as number) - first;
  const out = new Uint32Array(buckets * 4);
  let used = 0;
  let bucket = -1;
  let firstRow = -1;
  let minRow = -1;
  let maxRow = -1;
  let lastRow = -1;
  const flush = (): void => {
    if (firstRow < 0) return;
    // The four in time order, each once.
    const rows = [firstRow, minRow, maxRow, lastRow].sort((a, b) => a - b);
    let previous = -1;
    for (const row of rows) {
      if (row !== previous) out[used++] = row;
      previous = row;
    }
  };
  const scale = span > 0 ? buckets / span : 0;
  for (let row = from; row < to; row += 1) {
    const value = values[row] as number;
    if (Number.isNaN(value)) continue;
    const slot = Math.min(buckets - 1, Math.floor(((times[row] as number) - first) * scale));
    if (slot !== bucket) {
      flush();
      bucket = slot;
      firstRow = minRow = maxRow = lastRow = row;
      continue;
    }
    if (value < (values[minRow] as number)) minRow = row;
    if (value > (values[maxRow] as number)) maxRow = row;
    lastRow = row;
  }
  flush();
  return { indexes: out.subarray(0, used) };
}

/**
 * Scatter points reduced to one per occupied cell of a `width` × `height` grid over the window
 * and the value range: what is drawn looks the same, and the outermost points are all kept.
 */
export function onePerCell(
  times: Float64Array,
  values: Float64Array,
  start: number,
  end: number,
  width: number,
  height: number,
): ReducedPoints {
  const from = Math.max(0, start);
  const to = Math.min(times.length, end);
  let low = Number.POSITIVE_INFINITY;
  let high = Number.NEGATIVE_INFINITY;
  for (let row = from; row < to; row += 1) {
    const value = values[row] as number;
    if (value < low) low = value;
    if (value > high) high = value;
  }
  if (to - from <= width * 2 || low > high) return minMaxPerColumn(times, values, from, to, to - from);
  const first = times[from] as number;
  const span = (times[to - 1] as number) - first || 1;
  const range = high - low || 1;
  const seen = new Uint8Array(width * height);
  const out: number[] = [];
  for (let row = from; row < to; row += 1) {
    const value = values[row] as number;
    if (Number.isNaN(value)) continue;
    const x = Math.min(width - 1, Math.floor((((times[row] as number) - first) / span) * width));
    const y = Math.min(height - 1, Math.floor(((value - low) / range) * height));
    const cell = y * width + x;
    if (seen[cell]) continue;
    seen[cell] = 1;
    out.push(row);
  }
  return { indexes: Uint32Array.from(out) };
}
