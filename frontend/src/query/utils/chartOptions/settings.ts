// A result panel's chart settings, and what they make of a result: its chart type and input.
import type { CompactTable } from '@data';

import type { ChartColumns } from '../chartData';

import type { ChartInput, ChartType } from './input';

/** The chart settings of a result panel, shared by its visualization views. */
export interface ChartSettings {
  chartType: ChartType;
  /** The user chose the type; until then a result the default type cannot draw gets one it can. */
  typeChosen: boolean;
  selectedFields: string[];
  customTitle: string;
  fieldAliases: Record<string, string>;
  timePoint: number;
  categoryField: string | null;
  /** Curves through the points of line and area charts; straight lines unless chosen. */
  smooth: boolean;
  /** The most points drawn per series, from the visualization settings; 0 for no limit. */
  maxDataPoints: number;
}

export const DEFAULT_CHART_SETTINGS: ChartSettings = {
  chartType: 'line',
  typeChosen: false,
  smooth: false,
  selectedFields: [],
  customTitle: '',
  fieldAliases: {},
  timePoint: 0,
  categoryField: null,
  maxDataPoints: 0,
};

export function isCategoryChart(chartType: string): boolean {
  return chartType === 'category-bar' || chartType === 'category-pie';
}

/** Chart types whose fields are a time series's fields rather than the result's numeric columns. */
export function isTimeSeriesChart(chartType: string): boolean {
  return !isCategoryChart(chartType) && !['pie', 'radar', 'heatmap'].includes(chartType);
}

/** The fields a chart type offers for a result. */
export function offeredFields(columns: ChartColumns, chartType: string): string[] {
  if (isCategoryChart(chartType)) return [];
  return isTimeSeriesChart(chartType) ? columns.valueFields : columns.numericFields;
}

/**
 * The chart input of a result: the chosen fields it offers, else its first three; category
 * charts get the chosen text field, else the first text column.
 */
export function chartInputOf(table: CompactTable, columns: ChartColumns, settings: ChartSettings): ChartInput {
  const category = isCategoryChart(settings.chartType);
  const offered = offeredFields(columns, settings.chartType);
  const chosen = settings.selectedFields.filter((field) => offered.includes(field));
  return {
    timeColumn: columns.timeColumn,
    data: table,
    selectedFields: category ? [] : chosen.length > 0 ? chosen : offered.slice(0, 3),
    rowCount: table.rowCount,
    customTitle: settings.customTitle,
    fieldAliases: settings.fieldAliases,
    timeIndex: settings.timePoint,
    categoryField:
      settings.categoryField && columns.textFields.includes(settings.categoryField)
        ? settings.categoryField
        : (columns.textFields[0] ?? null),
    layout: columns.layout,
    smooth: settings.smooth,
    maxPoints: settings.maxDataPoints,
    statementTitle: columns.title,
    titleTags: columns.titleTags,
    fieldLabels: columns.fieldLabels,
  };
}

/**
 * The type a result is drawn as: the chosen one; or, while the user has chosen none, the first
 * that draws the result (a line over its time, else a count of its texts, else a pie of a row).
 */
export function drawnChartType(columns: ChartColumns, settings: ChartSettings): ChartType {
  if (settings.typeChosen) return settings.chartType;
  // An aggregate over all time per group: its values as bars, not a count of its group names.
  if (!columns.timeColumn && columns.layout.groupColumns.length > 0 && columns.numericFields.length > 0) {
    return 'bar';
  }
  if (isTimeSeriesChart(settings.chartType) && !(columns.timeColumn && columns.valueFields.length > 0)) {
    if (columns.textFields.length > 0) return 'category-bar';
    if (columns.numericFields.length > 0) return 'pie';
  }
  return settings.chartType;
}

/** Whether some chart type draws the result. */
export function hasChart(columns: ChartColumns): boolean {
  return (
    (columns.timeColumn !== null && columns.valueFields.length > 0) ||
    columns.textFields.length > 0 ||
    columns.numericFields.length > 0
  );
}
