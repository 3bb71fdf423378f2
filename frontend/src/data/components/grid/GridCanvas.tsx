// The grid's body: a loading or empty note, or the canvas at the size of its box.
import {
  DataEditor,
  type GridCell,
  type GridColumn as GlideColumn,
  type GridSelection as GlideSelection,
  type Item,
  type Rectangle,
} from '@glideapps/glide-data-grid';
import type { ReactElement, RefObject } from 'react';

import { useTranslation } from '@i18n';

import type { ColumnActions } from './useColumnActions';
import type { useGridTheme } from './useGridLayout';

export interface GridCanvasProps {
  gridBox: RefObject<HTMLDivElement | null>;
  size: { width: number; height: number } | null;
  look: ReturnType<typeof useGridTheme>;
  columns: GlideColumn[];
  rowCount: number;
  getCellContent: (cell: Item) => GridCell;
  selection: GlideSelection;
  onSelectionChange: (next: GlideSelection) => void;
  onCellClicked: (cell: Item) => void;
  onVisibleRegionChanged: (range: Rectangle) => void;
  actions: ColumnActions;
  reorderable: boolean;
}

function Note({ text }: { text: string }): ReactElement {
  return <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground">{text}</div>;
}

export function GridNote({ loading }: { loading: boolean }): ReactElement {
  const { t } = useTranslation('query');
  return <Note text={loading ? t('grid.loading') : t('grid.empty')} />;
}

export function GridCanvas(props: GridCanvasProps): ReactElement {
  const { gridBox, size, look, actions } = props;
  const { theme, fontPx } = look;
  return (
    <div
      ref={gridBox}
      className="relative min-h-0 flex-1"
      data-testid="glide-grid"
      data-font={`${theme.baseFontStyle} ${theme.fontFamily}`}
      // A click on the cell that is already selected changes nothing in the grid, which then
      // leaves the focus where it was: the keys that follow (select-all, copy) must reach the grid.
      onMouseUp={() => {
        const canvas = gridBox.current?.querySelector<HTMLElement>('canvas[tabindex]');
        if (canvas && !gridBox.current?.contains(document.activeElement)) canvas.focus({ preventScroll: true });
      }}
    >
      {size && (
        <DataEditor
          columns={props.columns}
          rows={props.rowCount}
          getCellContent={props.getCellContent}
          width={size.width}
          height={size.height}
          theme={theme}
          rowMarkers="both"
          smoothScrollX
          smoothScrollY
          headerHeight={Math.max(32, fontPx + 18)}
          rowHeight={Math.max(28, fontPx + 14)}
          minColumnWidth={80}
          maxColumnWidth={800}
          maxColumnAutoWidth={500}
          freezeColumns={0}
          gridSelection={props.selection}
          onGridSelectionChange={props.onSelectionChange}
          onHeaderClicked={actions.onHeaderClicked}
          onColumnResize={actions.onColumnResize}
          onColumnResizeEnd={actions.onColumnResizeEnd}
          {...(props.reorderable ? { onColumnMoved: actions.onColumnMoved } : {})}
          onHeaderContextMenu={actions.onHeaderContextMenu}
          onCellClicked={props.onCellClicked}
          onVisibleRegionChanged={props.onVisibleRegionChanged}
          keybindings={{ copy: false, paste: false, selectAll: true, selectRow: true, selectColumn: true }}
          rangeSelect="multi-rect"
          columnSelect="multi"
          rowSelect="multi"
        />
      )}
    </div>
  );
}
