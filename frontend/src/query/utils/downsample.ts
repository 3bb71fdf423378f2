// Points reduced for drawing: per pixel column of the time window, the first, smallest, largest
// and last point, in time order. A line through them looks like the line through every point
// and keeps every peak and trough; the full columns stay with the caller for zooming in. For a
// large series a pyramid of block extremes answers each column in a few steps, so a frame costs
// what the pixels cost, not what the rows cost.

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

/** `out` when it holds `size` indexes, else a new buffer: a caller that zooms passes the same one. */
function outputOf(size: number, out?: Uint32Array): Uint32Array {
  return out && out.length >= size ? out : new Uint32Array(size);
}

/** Writes the four rows at `used` in ascending order, each once; answers the new count. */
function putInOrder(out: Uint32Array, used: number, a: number, b: number, c: number, d: number): number {
  // A sorting network of five exchanges: no array per column.
  let t: number;
  if (a > b) {
    t = a;
    a = b;
    b = t;
  }
  if (c > d) {
    t = c;
    c = d;
    d = t;
  }
  if (a > c) {
    t = a;
    a = c;
    c = t;
  }
  if (b > d) {
    t = b;
    b = d;
    d = t;
  }
  if (b > c) {
    t = b;
    b = c;
    c = t;
  }
  out[used++] = a;
  if (b !== a) out[used++] = b;
  if (c !== b) out[used++] = c;
  if (d !== c) out[used++] = d;
  return used;
}

/**
 * The smallest and largest value of any row range of a column, from a pyramid of aligned blocks
 * (2, 4, 8, ... rows): a range is covered by at most two blocks per level. Nulls (NaN) are never
 * an extreme; of equal values the first row wins. It takes about twice the column's row count
 * in 32-bit indexes.
 */
export class ExtremesIndex {
  private readonly mins: Int32Array[] = [];
  private readonly maxs: Int32Array[] = [];

  constructor(private readonly values: Float64Array) {
    let below: { mins: ArrayLike<number>; maxs: ArrayLike<number> } | null = null;
    let count = values.length;
    const rowOf = (row: number) => (Number.isNaN(values[row] as number) ? -1 : row);
    while (count > 1) {
      const size = Math.ceil(count / 2);
      const mins = new Int32Array(size);
      const maxs = new Int32Array(size);
      for (let block = 0; block < size; block += 1) {
        const left = 2 * block;
        const right = left + 1;
        const leftMin = below ? (below.mins[left] as number) : rowOf(left);
        const leftMax = below ? (below.maxs[left] as number) : leftMin;
        const rightMin = right < count ? (below ? (below.mins[right] as number) : rowOf(right)) : -1;
        const rightMax = right < count ? (below ? (below.maxs[right] as number) : rightMin) : -1;
        mins[block] = this.pick(leftMin, rightMin, true);
        maxs[block] = this.pick(leftMax, rightMax, false);
      }
      this.mins.push(mins);
      this.maxs.push(maxs);
      below = { mins, maxs };
      count = size;
    }
  }

  private pick(left: number, right: number, smallest: boolean): number {
    if (left < 0) return right;
    if (right < 0) return left;
    const a = this.values[left] as number;
    const b = this.values[right] as number;
    return (smallest ? b < a : b > a) ? right : left;
  }

  /** The rows of the first smallest and the first largest value in [from, to); -1 without any. */
  extremes(from: number, to: number): [number, number] {
    this.find(from, to);
    return [this.min, this.max];
  }

  /** What the last `find` found: read at once, the next call overwrites them. */
  min = -1;
  max = -1;

  /** `extremes` without an array per call, for the loops that ask once per pixel column. */
  find(from: number, to: number): void {
    let min = -1;
    let max = -1;
    let row = from;
    while (row < to) {
      // The largest aligned block that starts here and ends within the range.
      let level = row === 0 ? this.mins.length : Math.min(this.mins.length, 31 - Math.clz32(row & -row));
      while (level > 0 && row + (1 << level) > to) level -= 1;
      const own = Number.isNaN(this.values[row] as number) ? -1 : row;
      const blockMin = level === 0 ? own : ((this.mins[level - 1] as Int32Array)[row >> level] as number);
      const blockMax = level === 0 ? own : ((this.maxs[level - 1] as Int32Array)[row >> level] as number);
      min = this.pick(min, blockMin, true);
      max = this.pick(max, blockMax, false);
      row += 1 << level;
    }
    this.min = min;
    this.max = max;
  }
}

/**
 * The rows [start, end) of one series reduced to at most four points per bucket of `buckets`
 * equal time slices. Null values (NaN) are skipped. Small slices come back whole. The indexes are
 * written to `out` when it is large enough (the answer then views it until the next call).
 */
export function minMaxPerColumn(
  times: Float64Array,
  values: Float64Array,
  start: number,
  end: number,
  buckets: number,
  extremes?: ExtremesIndex,
  out?: Uint32Array,
): ReducedPoints {
  const from = Math.max(0, start);
  const to = Math.min(times.length, end);
  const count = to - from;
  if (count <= buckets * 4) {
    const indexes = outputOf(count, out);
    let used = 0;
    for (let row = from; row < to; row += 1) if (!Number.isNaN(values[row] as number)) indexes[used++] = row;
    return { indexes: indexes.subarray(0, used) };
  }
  const first = times[from] as number;
  const span = (times[to - 1] as number) - first;
  if (extremes && count > buckets * 16)
    return byPyramid(times, values, from, to, buckets, first, span, extremes, outputOf(buckets * 4, out));
  const indexes = outputOf(buckets * 4, out);
  let used = 0;
  let bucket = -1;
  let firstRow = -1;
  let minRow = -1;
  let maxRow = -1;
  let lastRow = -1;
  const flush = (): void => {
    // The four in time order, each once.
    if (firstRow >= 0) used = putInOrder(indexes, used, firstRow, minRow, maxRow, lastRow);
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
  return { indexes: indexes.subarray(0, used) };
}

/** The same columns as the scan of `minMaxPerColumn`, each found by binary search and the pyramid. */
function byPyramid(
  times: Float64Array,
  values: Float64Array,
  from: number,
  to: number,
  buckets: number,
  first: number,
  span: number,
  extremes: ExtremesIndex,
  out: Uint32Array,
): ReducedPoints {
  const scale = span > 0 ? buckets / span : 0;
  const slotOf = (row: number) => Math.min(buckets - 1, Math.floor(((times[row] as number) - first) * scale));
  // The first row of [low, to) whose column is at least `slot` (columns never fall with time).
  const firstOf = (slot: number, low: number): number => {
    let high = to;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (slotOf(middle) < slot) low = middle + 1;
      else high = middle;
    }
    return low;
  };
  let used = 0;
  let begin = from;
  while (begin < to) {
    const slot = slotOf(begin);
    const finish = slot >= buckets - 1 ? to : firstOf(slot + 1, begin + 1);
    let head = begin;
    while (head < finish && Number.isNaN(values[head] as number)) head += 1;
    if (head < finish) {
      let tail = finish - 1;
      while (Number.isNaN(values[tail] as number)) tail -= 1;
      extremes.find(head, tail + 1);
      used = putInOrder(out, used, head, extremes.min, extremes.max, tail);
    }
    begin = finish;
  }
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
