// The columns the grid shows: the caller's choice and order, less what the user hid here, in the
// order the user dragged, at stored or dragged widths.
import { useEffect, useMemo, useState } from 'react';

import { visibleColumns, type GridColumn, type RowSource, type SortState } from '../../utils/gridModel';
import { readWidth } from './gridCells';

export interface GridColumnsInput {
  columns: GridColumn[];
  source: RowSource;
  sort: SortState | null;
  selectedColumns?: string[] | undefined;
  columnOrder?: string[] | undefined;
}

function useStoredWidths(columns: GridColumn[]) {
  const [userWidths, setUserWidths] = useState<Record<string, number>>({});
  // Stored widths are read whenever the columns change.
  useEffect(() => {
    const widths: Record<string, number> = {};
    for (const column of columns) {
      const width = readWidth(column.key);
      if (width !== undefined) widths[column.key] = width;
    }
    setUserWidths(widths);
  }, [columns]);
  return { userWidths, setUserWidths };
}

export function useGridColumns({ columns, source, sort, selectedColumns, columnOrder }: GridColumnsInput) {
  const { userWidths, setUserWidths } = useStoredWidths(columns);
  // What the user changed here, until the caller hands over other columns or choices.
  const [hidden, setHidden] = useState<readonly string[]>([]);
  const [movedOrder, setMovedOrder] = useState<string[] | null>(null);
  // Keyed by content: callers may hand over equal lists made anew on every render.
  const columnKeys = columns.map((column) => column.key).join('\u0000');
  const chosenKeys = selectedColumns?.join('\u0000');
  const orderKeys = columnOrder?.join('\u0000');
  useEffect(() => {
    setHidden((current) => (current.length === 0 ? current : []));
    setMovedOrder(null);
  }, [columnKeys, chosenKeys, orderKeys]);
  const chosenColumns = useMemo(
    () => (selectedColumns ?? columns.map((column) => column.key)).filter((key) => !hidden.includes(key)),
    [selectedColumns, columns, hidden],
  );
  const shownColumns = useMemo(
    () =>
      visibleColumns(columns, {
        selectedColumns: chosenColumns,
        columnOrder: movedOrder ?? columnOrder ?? chosenColumns,
        sort,
        userWidths,
      }),
    [columns, chosenColumns, movedOrder, columnOrder, sort, userWidths],
  );
  const columnIndexes = useMemo(
    () => shownColumns.map((column) => source.columnIndex(column.key)),
    [shownColumns, source],
  );
  const renders = useMemo(
    () => shownColumns.map((column) => columns.find((entry) => entry.key === column.key)?.render),
    [shownColumns, columns],
  );
  return { setUserWidths, hidden, setHidden, movedOrder, setMovedOrder, shownColumns, columnIndexes, renders };
}

export type GridColumnsState = ReturnType<typeof useGridColumns>;
