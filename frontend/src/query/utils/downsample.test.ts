import { describe, expect, it } from 'vitest';

import { ExtremesIndex, lowerBound, minMaxPerColumn, onePerCell, upperBound } from './downsample';

/** A deterministic noisy series with spikes, of `count` points one second apart. */
function series(count: number, seed = 7): { times: Float64Array; values: Float64Array } {
  const times = new Float64Array(count);
  const values = new Float64Array(count);
  let state = seed;
  for (let index = 0; index < count; index += 1) {
    state = (state * 1103515245 + 12345) % 2147483648;
    times[index] = 1_700_000_000_000 + index * 1000;
    values[index] = Math.sin(index / 50) * 10 + (state % 100) / 10 + (index % 997 === 0 ? 500 : 0);
  }
  return { times, values };
}

describe('minMaxPerColumn', () => {
  const cases = [
    { name: 'fewer points than buckets come back whole', count: 100, buckets: 50 },
    { name: 'ten thousand points into 100 columns', count: 10_000, buckets: 100 },
    { name: 'a hundred thousand points into 1000 columns', count: 100_000, buckets: 1000 },
  ];
  it.each(cases)('$name', ({ count, buckets }) => {
    const { times, values } = series(count);
    const { indexes } = minMaxPerColumn(times, values, 0, count, buckets);
    expect(indexes.length).toBeLessThanOrEqual(Math.max(count <= buckets * 4 ? count : 0, buckets * 4));
    // Ascending, so a line through them runs forward in time.
    for (let index = 1; index < indexes.length; index += 1) {
      expect(indexes[index] as number).toBeGreaterThan(indexes[index - 1] as number);
    }
    const kept = new Set(indexes);
    // Every column's extremes survive, and so do the first and the last point.
    const first = times[0] as number;
    const span = (times[count - 1] as number) - first;
    const columns = new Map<number, { min: number; max: number }>();
    for (let row = 0; row < count; row += 1) {
      const slot = Math.min(buckets - 1, Math.floor((((times[row] as number) - first) * buckets) / span));
      const entry = columns.get(slot) ?? { min: row, max: row };
      if ((values[row] as number) < (values[entry.min] as number)) entry.min = row;
      if ((values[row] as number) > (values[entry.max] as number)) entry.max = row;
      columns.set(slot, entry);
    }
    if (count > buckets * 4) {
      for (const { min, max } of columns.values()) {
        expect(kept.has(min)).toBe(true);
        expect(kept.has(max)).toBe(true);
      }
    }
    expect(kept.has(0)).toBe(true);
    expect(kept.has(count - 1)).toBe(true);
  });

  it('skips nulls and keeps the global extremes', () => {
    const { times, values } = series(50_000);
    values[123] = Number.NaN;
    values[40_000] = -9999;
    values[7] = 9999;
    const { indexes } = minMaxPerColumn(times, values, 0, values.length, 200);
    expect([...indexes]).not.toContain(123);
    expect([...indexes]).toContain(40_000);
    expect([...indexes]).toContain(7);
  });

  it('reduces only the window it is given', () => {
    const { times, values } = series(10_000);
    const start = lowerBound(times, times[2000] as number);
    const end = upperBound(times, times[2999] as number);
    expect([start, end]).toEqual([2000, 3000]);
    const { indexes } = minMaxPerColumn(times, values, start, end, 50);
    expect(Math.min(...indexes)).toBe(2000);
    expect(Math.max(...indexes)).toBe(2999);
  });
});

describe('ExtremesIndex', () => {
  // The pyramid answers exactly what a scan of the rows answers, nulls and ties included.
  it.each([
    { name: 'the whole column', from: 0, to: 100_000 },
    { name: 'an unaligned window', from: 12_345, to: 67_891 },
    { name: 'a window of one row', from: 999, to: 1000 },
    { name: 'a window of nulls only', from: 500, to: 504 },
  ])('finds the extremes of $name as a scan does', ({ from, to }) => {
    const { values } = series(100_000);
    for (let row = 500; row < 504; row += 1) values[row] = Number.NaN;
    values[3] = Number.NaN;
    values[80_000] = values[90_000] = 1e6;
    const pyramid = new ExtremesIndex(values);
    let min = -1;
    let max = -1;
    for (let row = from; row < to; row += 1) {
      const value = values[row] as number;
      if (Number.isNaN(value)) continue;
      if (min < 0 || value < (values[min] as number)) min = row;
      if (max < 0 || value > (values[max] as number)) max = row;
    }
    expect(pyramid.extremes(from, to)).toEqual([min, max]);
  });

  it('reduces a large window to the same points with the pyramid as by a scan', () => {
    const { times, values } = series(300_000);
    values[77] = Number.NaN;
    const pyramid = new ExtremesIndex(values);
    for (const [start, end, buckets] of [
      [0, 300_000, 700],
      [1234, 250_001, 333],
      [50_000, 60_000, 100],
    ] as const) {
      const scanned = minMaxPerColumn(times, values, start, end, buckets);
      const indexed = minMaxPerColumn(times, values, start, end, buckets, pyramid);
      expect([...indexed.indexes]).toEqual([...scanned.indexes]);
    }
  });
});

describe('onePerCell', () => {
  it('keeps one point per occupied pixel cell, the outermost ones included', () => {
    const { times, values } = series(200_000);
    const { indexes } = onePerCell(times, values, 0, values.length, 800, 300);
    expect(indexes.length).toBeLessThanOrEqual(800 * 300);
    expect(indexes.length).toBeLessThan(200_000);
    let low = Number.POSITIVE_INFINITY;
    let high = Number.NEGATIVE_INFINITY;
    for (const index of indexes) {
      low = Math.min(low, values[index] as number);
      high = Math.max(high, values[index] as number);
    }
    // The spikes of 500 sit alone in the top row of cells.
    expect(high).toBeGreaterThan(500);
    expect(low).toBeLessThan(-8);
  });
});
