// The heatmap: a row per series, a column per time or run of times, each cell their mean.
import { timeSeriesColumns } from '../chartData';
import { lowerBound } from '../downsample';

import { HEATMAP_COLORS, type ChartColors } from './colors';
import { textWidth } from './frame';
import { aliasOf, type ChartInput } from './input';
import type { ChartTexts } from './texts';
import { commonTitle } from './titles';
import { escapeHtml, tooltipStyle } from './tooltips';

/** Above this many rows the heatmap's columns cover runs of rows (their mean). */
export const HEATMAP_MAX_COLUMNS = 2000;

export function heatmapOption(input: ChartInput, colors: ChartColors, texts: ChartTexts) {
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
