// The grid's pure pieces: stored column widths, a cell's shown text and the measure of a text.
import { CompactSelection, type GridSelection as GlideSelection, type Rectangle } from '@glideapps/glide-data-grid';

import { logger, secondsFormat } from '@core';

import type { CellValue } from '../../utils/compactTable';
import { floatText, type GridColumn } from '../../utils/gridModel';

export const COLUMN_WIDTH_KEY_PREFIX = 'glide-table-column-width-';

export const emptySelection: GlideSelection = { columns: CompactSelection.empty(), rows: CompactSelection.empty() };

export function readWidth(key: string): number | undefined {
  try {
    const stored = localStorage.getItem(COLUMN_WIDTH_KEY_PREFIX + key);
    if (stored === null) return undefined;
    const width = Number.parseInt(stored, 10);
    return Number.isInteger(width) && width > 0 ? width : undefined;
  } catch (error) {
    logger.warn('从 localStorage 加载列宽失败:', error);
    return undefined;
  }
}

export function writeWidth(key: string, width: number): void {
  try {
    localStorage.setItem(COLUMN_WIDTH_KEY_PREFIX + key, String(Math.round(width)));
  } catch (error) {
    logger.warn('保存列宽到 localStorage 失败:', error);
  }
}

const timeFormat = secondsFormat();

export function plainText(value: CellValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** What a cell shows: the column's own render, a time, a float at the chosen precision, or its text. */
export function cellText(
  value: CellValue,
  sourceRow: number,
  column: { key?: string; render?: GridColumn['render'] },
  precision: number,
): string {
  if (column.render) {
    const rendered = column.render(value, sourceRow);
    if (typeof rendered === 'string') return rendered;
  }
  if (column.key === 'time' && value !== null && value !== undefined && value !== '') {
    const date = new Date(value as string | number);
    if (!Number.isNaN(date.getTime())) return timeFormat.format(date);
  }
  if (typeof value === 'number') return floatText(value, precision);
  return plainText(value);
}

let measureContext: CanvasRenderingContext2D | null | undefined;
/** The drawn width of a text in a canvas font, or null where the page cannot measure. */
export function textWidth(text: string, font: string): number | null {
  if (measureContext === undefined) {
    try {
      measureContext = document.createElement('canvas').getContext('2d');
    } catch {
      measureContext = null;
    }
  }
  if (!measureContext) return null;
  measureContext.font = font;
  return measureContext.measureText(text).width;
}

export function gridRangeOf(selection: GlideSelection): { x: number; y: number; width: number; height: number } | null {
  const range: Rectangle | undefined = selection.current?.range;
  return range ? { x: range.x, y: range.y, width: range.width, height: range.height } : null;
}
