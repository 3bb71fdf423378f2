// Each cell's text, made when the canvas draws it, and the column widths that fit the text.
import { GridCellKind, type GridCell, type GridColumn as GlideColumn, type Item } from '@glideapps/glide-data-grid';
import { useCallback, useMemo } from 'react';

import { useAppStore } from '@core';

import type { CellValue } from '../../utils/compactTable';
import { DEFAULT_FLOAT_PRECISION, type RowSource, type RowView, type VisibleColumn } from '../../utils/gridModel';
import { cellText, plainText, textWidth } from './gridCells';
import type { GridColumnsState } from './useGridColumns';
import type { useGridTheme } from './useGridLayout';

// Room for the cell's padding on both sides.
const CELL_PADDING_PX = 20;
// Rows read to size a column: enough to see its kind of text, few enough for a million rows.
const WIDTH_SAMPLE_ROWS = 100;
const MAX_FITTED_WIDTH = 420;

type DisplayText = (columnPosition: number, row: number) => { value: CellValue; text: string };

// A column's default width follows the font size and grows to fit its header and the text of
// its first rows (times, long names); a width the user dragged stays as it is.
function useGlideColumns(
  shownColumns: VisibleColumn[],
  rowCount: number,
  displayText: DisplayText,
  { theme, fontPx }: ReturnType<typeof useGridTheme>,
): GlideColumn[] {
  const fittedWidths = useMemo(() => {
    const cellFont = `${theme.baseFontStyle} ${theme.fontFamily}`;
    const headerFont = `${theme.headerFontStyle} ${theme.fontFamily}`;
    const sample = Math.min(rowCount, WIDTH_SAMPLE_ROWS);
    return shownColumns.map((column, position) => {
      if (column.userWidth) return 0;
      let widest = textWidth(column.title, headerFont);
      if (widest === null) return 0;
      for (let row = 0; row < sample; row += 1) {
        widest = Math.max(widest, textWidth(displayText(position, row).text, cellFont) ?? 0);
      }
      return Math.min(MAX_FITTED_WIDTH, Math.ceil(widest + CELL_PADDING_PX));
    });
  }, [shownColumns, rowCount, displayText, theme]);
  return useMemo<GlideColumn[]>(
    () =>
      shownColumns.map((column, index) => {
        const width = column.userWidth
          ? column.width
          : Math.max(Math.round((column.width * fontPx) / 14), fittedWidths[index] ?? 0);
        const grow = index === shownColumns.length - 1 && !column.userWidth ? 1 : undefined;
        return grow
          ? { id: column.key, title: column.title, width, grow }
          : { id: column.key, title: column.title, width };
      }),
    [shownColumns, fontPx, fittedWidths],
  );
}

export function useCellContent(
  source: RowSource,
  rows: RowView,
  { shownColumns, columnIndexes, renders }: Pick<GridColumnsState, 'shownColumns' | 'columnIndexes' | 'renders'>,
  look: ReturnType<typeof useGridTheme>,
) {
  const floatPrecision = useAppStore((state) => state.config.floatPrecision);
  const precision = typeof floatPrecision === 'number' ? floatPrecision : DEFAULT_FLOAT_PRECISION;
  const displayText = useCallback<DisplayText>(
    (columnPosition, row) => {
      const sourceRow = rows.at(row);
      const value = source.cell(sourceRow, columnIndexes[columnPosition] ?? -1);
      const column = { key: shownColumns[columnPosition]?.key, render: renders[columnPosition] };
      return { value, text: cellText(value, sourceRow, column, precision) };
    },
    [rows, source, columnIndexes, renders, shownColumns, precision],
  );
  const glideColumns = useGlideColumns(shownColumns, rows.length, displayText, look);
  const getCellContent = useCallback(
    ([column, row]: Item): GridCell => {
      if (column < 0 || column >= shownColumns.length || row < 0 || row >= rows.length) {
        return { kind: GridCellKind.Text, data: '', displayData: '', allowOverlay: false };
      }
      const { value, text } = displayText(column, row);
      return {
        kind: GridCellKind.Text,
        data: plainText(value),
        displayData: text,
        allowOverlay: true,
        readonly: true,
      };
    },
    [displayText, shownColumns.length, rows.length],
  );
  return { glideColumns, getCellContent };
}
