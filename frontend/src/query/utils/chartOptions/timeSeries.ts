// The option of a line, area, bar or scatter chart over time, from its reduced points.
import { timeSeriesColumns, type TimeSeriesColumns } from '../chartData';

import { valueAxesOf, valueAxisOptions } from './axes';
import type { ChartColors } from './colors';
import { chartFrame, COMPACT_BOTTOM, PLOT_BOTTOM, textWidth } from './frame';
import { groupedValuesOption } from './groupedValues';
import { aliasOf, type ChartInput, type ChartOption, type ChartType } from './input';
import { drawnWhole, seriesPoints } from './points';
import type { ChartTexts } from './texts';
import { timeAxisOption, timeDataZoom } from './timeAxis';
import { shownTitle } from './titles';
import { tooltipStyle } from './tooltips';

/** Above this many drawn points a line shows no markers: they would only cover the line. */
const MARKER_LIMIT = 400;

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

export function timeSeriesOption(chartType: ChartType, input: ChartInput, colors: ChartColors, texts: ChartTexts) {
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
