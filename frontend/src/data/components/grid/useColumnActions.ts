// What the user does to the columns from their headers: sort, resize, drag, and hide or show or
// put back in order from a header's menu.
import type { GridColumn as GlideColumn, HeaderClickedEventArgs } from '@glideapps/glide-data-grid';
import { useCallback, useState } from 'react';

import { moveColumn, type GridColumn, type SortState } from '../../utils/gridModel';
import { emptySelection, writeWidth } from './gridCells';
import type { GridColumnsState } from './useGridColumns';
import type { useGridSelection } from './useGridSelection';

export interface ColumnActionsInput {
  columns: GridColumn[];
  selectedColumns?: string[] | undefined;
  columnOrder?: string[] | undefined;
  sortable: boolean;
  columnManagement: boolean;
  sort: SortState | null;
  setSort: (sort: SortState) => void;
  onSort?: ((sort: SortState) => void) | undefined;
  onColumnChange?: ((visible: string[]) => void) | undefined;
  onColumnOrderChange?: ((order: string[]) => void) | undefined;
  onColumnWidthChange?: ((key: string, width: number) => void) | undefined;
}

type SetSelection = ReturnType<typeof useGridSelection>['setSelection'];

function useHeaderSort(input: ColumnActionsInput, shownColumns: GridColumnsState['shownColumns']) {
  const { sortable, columns, sort, setSort, onSort } = input;
  return useCallback(
    (column: number) => {
      const key = shownColumns[column]?.key;
      if (!sortable || !key) return;
      if (columns.find((entry) => entry.key === key)?.sortable === false) return;
      const next: SortState = {
        column: key,
        direction: sort?.column === key && sort.direction === 'asc' ? 'desc' : 'asc',
      };
      setSort(next);
      onSort?.(next);
    },
    [shownColumns, sortable, columns, sort, setSort, onSort],
  );
}

function useColumnSizing(input: ColumnActionsInput, setUserWidths: GridColumnsState['setUserWidths']) {
  const { onColumnWidthChange } = input;
  const onColumnResize = useCallback(
    (column: GlideColumn, width: number) => {
      setUserWidths((widths) => ({ ...widths, [column.id ?? column.title]: width }));
    },
    [setUserWidths],
  );
  const onColumnResizeEnd = useCallback(
    (column: GlideColumn, width: number) => {
      const key = column.id ?? column.title;
      writeWidth(key, width);
      onColumnWidthChange?.(key, Math.round(width));
    },
    [onColumnWidthChange],
  );
  return { onColumnResize, onColumnResizeEnd };
}

function useColumnMoves(input: ColumnActionsInput, state: GridColumnsState, setSelection: SetSelection) {
  const { columns, columnOrder, onColumnOrderChange } = input;
  const { shownColumns, movedOrder, setMovedOrder } = state;
  const onColumnMoved = useCallback(
    (from: number, to: number) => {
      const shown = shownColumns.map((column) => column.key);
      const base = movedOrder ?? columnOrder ?? columns.map((column) => column.key);
      const next = moveColumn(base, shown, from, to);
      setMovedOrder(next);
      // The selection names display positions, which have just moved.
      setSelection(emptySelection);
      onColumnOrderChange?.(next);
    },
    [shownColumns, movedOrder, columnOrder, columns, onColumnOrderChange, setMovedOrder, setSelection],
  );
  const resetOrder = (): void => {
    setMovedOrder(null);
    setSelection(emptySelection);
    onColumnOrderChange?.(columnOrder ?? columns.map((column) => column.key));
  };
  return { onColumnMoved, resetOrder };
}

function useHeaderMenu(input: ColumnActionsInput, state: GridColumnsState, setSelection: SetSelection) {
  const { columns, selectedColumns, columnManagement, onColumnChange } = input;
  const { shownColumns, setHidden } = state;
  const [headerMenu, setHeaderMenu] = useState<{ key: string; x: number; y: number } | null>(null);
  const setHiddenColumns = (next: readonly string[]): void => {
    setHidden(next);
    setSelection(emptySelection);
    onColumnChange?.((selectedColumns ?? columns.map((column) => column.key)).filter((key) => !next.includes(key)));
  };
  const onHeaderContextMenu = useCallback(
    (column: number, event: HeaderClickedEventArgs) => {
      const key = shownColumns[column]?.key;
      if (!columnManagement || !key) return;
      event.preventDefault();
      setHeaderMenu({ key, x: event.bounds.x + event.localEventX, y: event.bounds.y + event.localEventY });
    },
    [columnManagement, shownColumns],
  );
  return { headerMenu, setHeaderMenu, setHiddenColumns, onHeaderContextMenu };
}

export function useColumnActions(input: ColumnActionsInput, state: GridColumnsState, setSelection: SetSelection) {
  return {
    onHeaderClicked: useHeaderSort(input, state.shownColumns),
    ...useColumnSizing(input, state.setUserWidths),
    ...useColumnMoves(input, state, setSelection),
    ...useHeaderMenu(input, state, setSelection),
  };
}

export type ColumnActions = ReturnType<typeof useColumnActions>;
