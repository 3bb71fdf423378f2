// A result's chart as the visualization panel keeps it: the same series, axes and names as the
// result view draws, fitted to a small card and stored as JSON (no zoom slider, no title, which
// the card shows itself).
import { chartColumnsOf } from './chartData';
import {
  buildChartOption,
  chartInputOf,
  drawnChartType,
  type ChartColors,
  type ChartOption,
  type ChartSettings,
  type ChartTexts,
  type ChartType,
} from './chartOptions';
import type { StoredResult } from './results';

export type CardChartType = 'line' | 'bar' | 'pie' | 'area';

/** The panel knows four kinds; each chart type is listed under the nearest one. */
const CARD_TYPES: Record<ChartType, CardChartType> = {
  line: 'line',
  scatter: 'line',
  area: 'area',
  bar: 'bar',
  heatmap: 'bar',
  'category-bar': 'bar',
  pie: 'pie',
  radar: 'pie',
  'category-pie': 'pie',
};

/** Cards are about this wide: the series are reduced for it, which keeps the stored list small. */
const CARD_WIDTH = 400;

export interface ResultChartCard {
  type: CardChartType;
  /** The title the result view shows: the custom one, else the statement's. */
  title: string;
  options: ChartOption;
}

function withoutNames(axis: unknown): unknown {
  if (Array.isArray(axis)) return axis.map(withoutNames);
  if (!axis || typeof axis !== 'object') return axis;
  const { name: _name, ...rest } = axis as Record<string, unknown>;
  return rest;
}

export function resultChartCard(
  result: StoredResult,
  statement: string,
  settings: ChartSettings,
  colors: ChartColors,
  texts: ChartTexts,
): ResultChartCard | null {
  const columns = chartColumnsOf(result, statement);
  const chartType = drawnChartType(columns, settings);
  const input = chartInputOf(result.table, columns, { ...settings, chartType });
  const option = buildChartOption(chartType, { ...input, plotWidth: CARD_WIDTH }, colors, texts);
  if (!option) return null;
  const { title, dataZoom, grid, legend, ...rest } = option as Record<string, unknown>;
  const card: Record<string, unknown> = { ...rest, animation: false, backgroundColor: 'transparent' };
  // The time-series layouts sit in pixel margins made for the title and slider; the others in shares.
  const pixels = (part: unknown) => typeof (part as { top?: unknown } | undefined)?.top === 'number';
  if (legend) card.legend = pixels(legend) ? { ...(legend as object), top: 0 } : legend;
  if (grid) card.grid = pixels(grid) ? { ...(grid as object), top: 28, bottom: 24 } : grid;
  if (card.xAxis) card.xAxis = withoutNames(card.xAxis);
  if (card.yAxis) card.yAxis = withoutNames(card.yAxis);
  // Zooming by wheel and drag stays; the slider needs more room than a card has.
  if (Array.isArray(dataZoom)) card.dataZoom = dataZoom.filter((zoom: { type?: string }) => zoom.type === 'inside');
  const text = (title as { text?: unknown } | undefined)?.text;
  // JSON keeps what web storage can hold: a point without a value becomes null, still a gap.
  return {
    type: CARD_TYPES[chartType],
    title: typeof text === 'string' ? text : '',
    options: JSON.parse(JSON.stringify(card)) as ChartOption,
  };
}
