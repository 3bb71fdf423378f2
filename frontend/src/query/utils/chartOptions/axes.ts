// The value axes of a chart: which fields share one, and each axis's option and margin.
import type { ChartColors } from './colors';
import { aliasOf, type ChartInput, type ChartOption } from './input';
import type { ChartTexts } from './texts';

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

/** Pixels between an axis's labels and its name, and of the name's own line. */
const AXIS_NAME_ROOM = 22;

/**
 * The value axes' options: each axis named by its fields, one axis alone by the word for values.
 * Axes alternate between the left and the right side, outwards; each side's margin is the sum of
 * its axes' widths.
 */
export function valueAxisOptions(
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
