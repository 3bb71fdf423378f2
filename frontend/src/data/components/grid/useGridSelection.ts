// The grid's selection: reset with a new result, told to the caller as source rows, and set from
// the caller's list of rows.
import { CompactSelection, type GridSelection as GlideSelection, type Item } from '@glideapps/glide-data-grid';
import { useCallback, useEffect } from 'react';

import type { RowSource, RowView } from '../../utils/gridModel';
import { emptySelection } from './gridCells';
import { useKeyedState } from './useKeyedState';

export function useGridSelection(
  source: RowSource,
  rows: RowView,
  onRowSelect: ((rows: number[]) => void) | undefined,
  selectedRows: readonly number[] | undefined,
) {
  // A new result's rows are other rows: the selection of the old ones does not carry over.
  const [selection, setSelection] = useKeyedState<GlideSelection>(source, () => emptySelection);

  // Whole-row selection is told to the caller as source rows; a list from the caller is shown.
  const changeSelection = useCallback(
    (next: GlideSelection) => {
      setSelection(next);
      onRowSelect?.(next.rows.toArray().map((row) => rows.at(row)));
    },
    [onRowSelect, rows, setSelection],
  );
  useEffect(() => {
    if (!selectedRows) return;
    const wanted = new Set(selectedRows);
    setSelection((current) => {
      const shown = current.rows.toArray().map((row) => rows.at(row));
      if (shown.length === wanted.size && shown.every((row) => wanted.has(row))) return current;
      let chosen = CompactSelection.empty();
      for (let index = 0; index < rows.length; index += 1) if (wanted.has(rows.at(index))) chosen = chosen.add(index);
      return { columns: CompactSelection.empty(), rows: chosen };
    });
  }, [selectedRows, rows, setSelection]);

  // A click inside a selected range narrows the selection to that cell.
  const onCellClicked = useCallback(
    (cell: Item) => {
      const range = selection.current?.range;
      if (!range || range.width * range.height <= 1) return;
      const [x, y] = cell;
      if (x >= range.x && x < range.x + range.width && y >= range.y && y < range.y + range.height) {
        setSelection({
          columns: CompactSelection.empty(),
          rows: CompactSelection.empty(),
          current: { cell, range: { x, y, width: 1, height: 1 }, rangeStack: [] },
        });
      }
    },
    [selection, setSelection],
  );
  return { selection, setSelection, changeSelection, onCellClicked };
}
