// What the grid is handed: the rows in display order, the shown columns in their order and widths.
import { useMemo } from 'react';

import { ROW_NUMBER, columnWidths, formatTimeValue, sortRows } from '../../utils/dataBrowser';
import { recordSource, type GridColumn } from '../../utils/gridModel';
import type { BrowserState } from './useBrowserState';

export function useBrowserView({ rows, sort, total, columns, columnOrder, visible }: BrowserState) {
  // Rows in display order: a non-time column is ordered here before the grid draws it.
  const shownRows = useMemo(() => {
    if (!sort || sort.column.toLowerCase() === 'time' || sort.column === ROW_NUMBER) return rows;
    return sortRows(rows, sort.column, sort.direction);
  }, [rows, sort]);

  // Only time is ordered by the server; another column orders the rows loaded, and says so.
  const sortsLoadedOnly =
    !!sort && sort.column.toLowerCase() !== 'time' && sort.column !== ROW_NUMBER && rows.length < total;

  const orderedVisible = useMemo(
    () => columnOrder.filter((column) => visible.includes(column)),
    [columnOrder, visible],
  );
  const widths = useMemo(() => columnWidths(columns, rows.slice(0, 10)), [columns, rows]);
  const gridColumns = useMemo<GridColumn[]>(
    () =>
      orderedVisible.map((column) => ({
        key: column,
        title: column,
        width: widths[column] ?? 120,
        sortable: true,
        ...(column.toLowerCase() === 'time' ? { render: (value) => formatTimeValue(value) } : {}),
      })),
    [orderedVisible, widths],
  );
  const source = useMemo(() => recordSource(shownRows, orderedVisible), [shownRows, orderedVisible]);
  return { shownRows, sortsLoadedOnly, orderedVisible, gridColumns, source };
}

export type BrowserView = ReturnType<typeof useBrowserView>;
