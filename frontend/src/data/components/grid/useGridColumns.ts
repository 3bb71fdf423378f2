// The columns the grid shows: the caller's choice and order, less what the user hid here, in the
// order the user dragged, at stored or dragged widths.
import { useMemo } from 'react';

import { visibleColumns, type GridColumn, type RowSource, type SortState } from '../../utils/gridModel';
import { readWidth } from './gridCells';
import { useKeyedState } from './useKeyedState';

export interface GridColumnsInput {
  columns: GridColumn[];
  source: RowSource;
  sort: SortState | null;
  selectedColumns?: string[] | undefined;
  columnOrder?: string[] | undefined;
}

/** The widths the user gave these columns before, as stored. */
function storedWidths(columns: GridColumn[]): Record<string, number> {
  const widths: Record<string, number> = {};
  for (const column of columns) {
    const width = readWidth(column.key);
    if (width !== undefined) widths[column.key] = width;
  }
  return widths;
}

const NO_KEYS: readonly string[] = [];

export function useGridColumns({ columns, source, sort, selectedColumns, columnOrder }: GridColumnsInput) {
  // Stored widths are read whenever the columns change.
  const [userWidths, setUserWidths] = useKeyedState(columns, () => storedWidths(columns));
  // What the user changed here, until the caller hands over other columns or choices. Keyed by
  // content: callers may hand over equal lists made anew on every render.
  const choices = JSON.stringify([columns.map((column) => column.key), selectedColumns ?? null, columnOrder ?? null]);
  const [hidden, setHidden] = useKeyedState(choices, () => NO_KEYS);
  const [movedOrder, setMovedOrder] = useKeyedState<string[] | null>(choices, () => null);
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
