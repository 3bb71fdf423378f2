// The bars of an aggregate without a time: what a time-series chart draws for a result with none.
import { valueAxisOptions } from './axes';
import type { ChartColors } from './colors';
import { chartFrame } from './frame';
import { aliasOf, type ChartInput } from './input';
import type { ChartTexts } from './texts';
import { shownTitle } from './titles';
import { tooltipStyle } from './tooltips';

/**
 * An aggregate without a time (count(usage) ... GROUP BY host) as bars: one series per group,
 * named as a time series's group is, with a bar per field.
 */
export function groupedValuesOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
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
