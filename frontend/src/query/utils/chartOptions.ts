// Chart descriptions of a query result, one per chart type, as option objects for the canvas
// chart library. Pure: rows and settings in, option out; the view only draws it. Each kind of
// chart and each shared part has its file in chartOptions/; importers read them through here.
import { categoryBarOption, categoryPieOption } from './chartOptions/category';
import type { ChartColors } from './chartOptions/colors';
import { heatmapOption } from './chartOptions/heatmap';
import type { ChartInput, ChartOption } from './chartOptions/input';
import { pieOption, radarOption } from './chartOptions/rowCharts';
import { DEFAULT_CHART_TEXTS, type ChartTexts } from './chartOptions/texts';
import { timeSeriesOption } from './chartOptions/timeSeries';

export { valueAxesOf } from './chartOptions/axes';
export { categoryCounts } from './chartOptions/category';
export { CHART_COLORS, type ChartColors } from './chartOptions/colors';
export { HEATMAP_MAX_COLUMNS } from './chartOptions/heatmap';
export {
  CATEGORY_CHART_TYPES,
  CHART_TYPES,
  type ChartInput,
  type ChartOption,
  type ChartType,
} from './chartOptions/input';
export { PointBuffers } from './chartOptions/pointBuffers';
export { drawnWhole, pointBuckets, seriesPoints, seriesPointsInto } from './chartOptions/points';
export {
  DEFAULT_CHART_SETTINGS,
  chartInputOf,
  drawnChartType,
  hasChart,
  isCategoryChart,
  isTimeSeriesChart,
  offeredFields,
  type ChartSettings,
} from './chartOptions/settings';
export { DEFAULT_CHART_TEXTS, type ChartTexts } from './chartOptions/texts';
export { timeLabelForm } from './chartOptions/timeAxis';
export { escapeHtml, fillTemplate } from './chartOptions/tooltips';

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
