// What a chart is built from and what it is drawn as: the types every chart's option reads.
import type { CompactTable } from '@data';

import type { SeriesLayout, TimeSeriesColumns } from '../chartData';

export type ChartType =
  'line' | 'area' | 'bar' | 'scatter' | 'pie' | 'heatmap' | 'radar' | 'category-bar' | 'category-pie';

export const CHART_TYPES: readonly ChartType[] = ['line', 'area', 'bar', 'scatter', 'heatmap', 'radar', 'pie'];
export const CATEGORY_CHART_TYPES: readonly ChartType[] = ['category-bar', 'category-pie'];

export type ChartOption = Record<string, unknown>;

/**
 * What a chart is built from. `data` is the result's table; `series` may carry its time-series
 * columns when the caller already has them (the view keeps them for zooming).
 */
export interface ChartInput {
  timeColumn: string | null;
  data: CompactTable;
  selectedFields: string[];
  rowCount: number;
  customTitle: string;
  fieldAliases: Record<string, string>;
  timeIndex: number;
  categoryField: string | null;
  series?: TimeSeriesColumns | null;
  /** How the rows fall into series (groups, a Flux answer's fields). */
  layout?: SeriesLayout;
  /** Plot width in pixels, for reducing large series; 1000 when unknown. */
  plotWidth?: number;
  /** The most points drawn per series (the visualization settings'); 0 or absent for no limit. */
  maxPoints?: number;
  /** Curves through the points instead of straight lines between them. */
  smooth?: boolean;
  /** A short chart: its title beside the legend, no slider, the time axis's name at its end. */
  compact?: boolean;
  /** The title a time-series chart takes from its statement (source and fields), and its tags. */
  statementTitle?: string | null;
  titleTags?: string[];
  /** Each field's name as the statement writes it (mean(temperature) for the column mean). */
  fieldLabels?: Record<string, string>;
}

export function aliasOf(input: ChartInput, field: string): string {
  return input.fieldAliases[field] || input.fieldLabels?.[field] || field;
}
