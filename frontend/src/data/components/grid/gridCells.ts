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
// The context's font as last set here: reading it back gives the browser's own spelling of it.
let contextFont = '';
// Widths already measured, by font: a column repeats its texts, and a run again the same rows.
const measured = new Map<string, Map<string, number>>();
const MEASURED_TEXTS = 8_192;

function clearMeasured(): void {
  measured.clear();
}

/** The drawn width of a text in a canvas font, or null where the page cannot measure. */
export function textWidth(text: string, font: string): number | null {
  if (measureContext === undefined) {
    try {
      measureContext = document.createElement('canvas').getContext('2d');
    } catch {
      measureContext = null;
    }
    // A font that loads later draws at other widths.
    if (measureContext) document.fonts?.addEventListener?.('loadingdone', clearMeasured);
  }
  if (!measureContext) return null;
  let widths = measured.get(font);
  if (!widths) {
    widths = new Map();
    measured.set(font, widths);
  }
  const known = widths.get(text);
  if (known !== undefined) return known;
  if (contextFont !== font) {
    measureContext.font = font;
    contextFont = font;
  }
  const width = measureContext.measureText(text).width;
  if (widths.size >= MEASURED_TEXTS) widths.clear();
  widths.set(text, width);
  return width;
}

export function gridRangeOf(selection: GlideSelection): { x: number; y: number; width: number; height: number } | null {
  const range: Rectangle | undefined = selection.current?.range;
  return range ? { x: range.x, y: range.y, width: range.width, height: range.height } : null;
}
