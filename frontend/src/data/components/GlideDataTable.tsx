// The one data grid: a canvas grid over a row source that it never copies. Only the rows of the
// current page are handed to the canvas, and each cell's text is made when it is drawn.
import '@glideapps/glide-data-grid/dist/index.css';

import { useRef, useState, type ReactElement } from 'react';

import { cn } from '@core';

import {
  pagingInfo,
  type CopyFormat,
  type GridColumn,
  type Pagination,
  type RowSource,
  type SortState,
} from '../utils/gridModel';
import type { DescribeTable } from '../utils/insertCopy';
import { ColumnMenu } from './grid/ColumnMenu';
import { GridCanvas, GridNote } from './grid/GridCanvas';
import { GridToolbar, PagingBar } from './grid/GridBars';
import { useCellContent } from './grid/useCellContent';
import { useColumnActions } from './grid/useColumnActions';
import { useGridColumns } from './grid/useGridColumns';
import { useGridCopy } from './grid/useGridCopy';
import { useGridSize, useGridTheme, useOverlayPortal } from './grid/useGridLayout';
import { useGridRows, useLoadMore } from './grid/useGridRows';
import { useGridSelection } from './grid/useGridSelection';

export { COLUMN_WIDTH_KEY_PREFIX } from './grid/gridCells';

export interface GlideDataTableProps {
  source: RowSource;
  columns: GridColumn[];
  loading?: boolean;
  pagination?: Pagination | false;
  searchable?: boolean;
  sortable?: boolean;
  exportable?: boolean;
  showToolbar?: boolean;
  className?: string;
  title?: string;
  selectedColumns?: string[];
  columnOrder?: string[];
  onSort?: (sort: SortState) => void;
  onPageChange?: (page: number, pageSize: number) => void;
  onExport?: (format: 'csv' | 'json') => void;
  onLoadMore?: () => void;
  hasNextPage?: boolean;
  isLoadingMore?: boolean;
  tableName?: string;
  dataSourceType?: string;
  database?: string;
  copyFormat?: CopyFormat | string;
  /** Columns that hold InfluxDB tags: a line-protocol copy writes them as tags. */
  tagColumns?: readonly string[];
  /** The server's schema of a table, for a copy as INSERT of InfluxDB and IoTDB rows. */
  describeTable?: DescribeTable;
  fontFamily?: string;
  /** The user may hide columns from a header's menu and drag headers to reorder them. */
  columnManagement?: boolean;
  /** Header drag reordering on its own; on by default with column management. */
  enableColumnReorder?: boolean;
  /** The shown column keys after the user hid or showed columns. */
  onColumnChange?: (visible: string[]) => void;
  /** Every column key in its new order after a header drag. */
  onColumnOrderChange?: (order: string[]) => void;
  /** A column's width at the end of a resize drag. */
  onColumnWidthChange?: (key: string, width: number) => void;
  /** Source rows chosen by whole-row selection, when the caller follows it. */
  onRowSelect?: (rows: number[]) => void;
  /** Source rows to show as selected; a new list replaces the grid's row selection. */
  selectedRows?: readonly number[];
}

const DEFAULT_PAGE_SIZE_OPTIONS = ['500', '1000', '2000', '5000', 'all'];

/** The grid's state and handlers, from its rows and columns to its copy and paging. */
function useGlideGrid(props: GlideDataTableProps) {
  const { source, columns, loading = false, pagination, selectedColumns, columnOrder } = props;
  const reorderable = props.enableColumnReorder ?? props.columnManagement ?? false;
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortState | null>(null);
  const container = useRef<HTMLDivElement | null>(null);
  const gridBox = useRef<HTMLDivElement | null>(null);
  const effectivePagination: Pagination | null =
    pagination === false ? null : (pagination ?? { current: 1, pageSize: 500, total: 0 });

  const look = useGridTheme(props.fontFamily);
  useOverlayPortal();
  const columnState = useGridColumns({ columns, source, sort, selectedColumns, columnOrder });
  const { rows, total } = useGridRows(source, search, sort, effectivePagination);
  const showsGrid = !loading && !(rows.length === 0 && total === 0);
  const size = useGridSize(gridBox, showsGrid);
  const { glideColumns, getCellContent } = useCellContent(source, rows, columnState, look);
  const { selection, setSelection, changeSelection, onCellClicked } = useGridSelection(
    source,
    rows,
    props.onRowSelect,
    props.selectedRows,
  );
  const actions = useColumnActions(
    { ...props, sortable: props.sortable ?? true, columnManagement: props.columnManagement ?? false, sort, setSort },
    columnState,
    setSelection,
  );
  const { shownColumns, columnIndexes } = columnState;
  useGridCopy(
    container,
    { ...props, copyFormat: props.copyFormat ?? 'insert', dataSourceType: props.dataSourceType ?? 'generic' },
    { selection, shownColumns, rows, source, columnIndexes, search, sort, serverSide: effectivePagination?.serverSide },
  );
  const onVisibleRegionChanged = useLoadMore(
    rows.length,
    props.hasNextPage ?? false,
    props.onLoadMore,
    props.isLoadingMore ?? false,
  );
  const paging = effectivePagination
    ? pagingInfo({ ...effectivePagination, total: effectivePagination.total || total }, rows.length)
    : null;
  return {
    search,
    setSearch,
    container,
    gridBox,
    look,
    size,
    showsGrid,
    rows,
    glideColumns,
    getCellContent,
    selection,
    changeSelection,
    onCellClicked,
    actions,
    columnState,
    onVisibleRegionChanged,
    paging,
    effectivePagination,
    reorderable,
  };
}

export function GlideDataTable(props: GlideDataTableProps): ReactElement {
  const { loading = false, showToolbar = true } = props;
  const grid = useGlideGrid(props);
  const { actions, effectivePagination, paging, reorderable } = grid;
  return (
    <div ref={grid.container} className={cn('flex h-full min-h-0 flex-col', props.className)} data-testid="data-grid">
      {showToolbar && (
        <GridToolbar
          title={props.title}
          searchable={props.searchable ?? true}
          search={grid.search}
          onSearch={grid.setSearch}
          exportable={props.exportable ?? true}
          onExport={props.onExport}
        />
      )}
      {grid.showsGrid ? (
        <GridCanvas
          gridBox={grid.gridBox}
          size={grid.size}
          look={grid.look}
          columns={grid.glideColumns}
          rowCount={grid.rows.length}
          getCellContent={grid.getCellContent}
          selection={grid.selection}
          onSelectionChange={grid.changeSelection}
          onCellClicked={grid.onCellClicked}
          onVisibleRegionChanged={grid.onVisibleRegionChanged}
          actions={actions}
          reorderable={reorderable}
        />
      ) : (
        <GridNote loading={loading} />
      )}
      {actions.headerMenu && (
        <ColumnMenu
          menu={actions.headerMenu}
          actions={actions}
          hidden={grid.columnState.hidden}
          shownCount={grid.columnState.shownColumns.length}
          reorderable={reorderable}
          moved={grid.columnState.movedOrder !== null}
        />
      )}
      {paging && (
        <PagingBar
          paging={paging}
          sizeOptions={effectivePagination?.pageSizeOptions ?? DEFAULT_PAGE_SIZE_OPTIONS}
          showSizeChanger={effectivePagination?.showSizeChanger !== false}
          loading={loading}
          onPageChange={props.onPageChange}
        />
      )}
    </div>
  );
}
