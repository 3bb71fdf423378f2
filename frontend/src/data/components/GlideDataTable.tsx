// The one data grid: a canvas grid over a row source that it never copies. Only the rows of the
// current page are handed to the canvas, and each cell's text is made when it is drawn.
import '@glideapps/glide-data-grid/dist/index.css';

import {
  CompactSelection,
  DataEditor,
  GridCellKind,
  type GridCell,
  type GridColumn as GlideColumn,
  type GridSelection as GlideSelection,
  type HeaderClickedEventArgs,
  type Item,
  type Rectangle,
} from '@glideapps/glide-data-grid';
import { ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight, Eye, EyeOff, RotateCcw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';

import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@components';
import { cn, dialogService, logger, secondsFormat, showMessage, useAppStore, useUserPreferencesStore } from '@core';
import { useTranslation } from '@i18n';
import { getFontSize, getGridFontFamilyStack, useTheme } from '@theme';

import { copyText } from '../utils/clipboard';
import type { CellValue } from '../utils/compactTable';
import {
  COPY_FORMAT_LABELS,
  DEFAULT_FLOAT_PRECISION,
  buildCopyText,
  floatText,
  gatherCells,
  moveColumn,
  pagingInfo,
  rowsShown,
  visibleColumns,
  type CopyFormat,
  type GridColumn,
  type Pagination,
  type RowSource,
  type SortState,
} from '../utils/gridModel';
import { gridTheme } from '../utils/gridTheme';
import { INSERT_KINDS, InsertCopyProblem, insertCopy, type DescribeTable } from '../utils/insertCopy';

// Above this many rows a copy asks first: the text can be hundreds of megabytes.
const LARGE_COPY_ROWS = 100_000;

export const COLUMN_WIDTH_KEY_PREFIX = 'glide-table-column-width-';
const DEFAULT_PAGE_SIZE_OPTIONS = ['500', '1000', '2000', '5000', 'all'];
const DEFAULT_GRID_SIZE = { width: 800, height: 600 };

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

const emptySelection: GlideSelection = { columns: CompactSelection.empty(), rows: CompactSelection.empty() };

function readWidth(key: string): number | undefined {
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

function writeWidth(key: string, width: number): void {
  try {
    localStorage.setItem(COLUMN_WIDTH_KEY_PREFIX + key, String(Math.round(width)));
  } catch (error) {
    logger.warn('保存列宽到 localStorage 失败:', error);
  }
}

const timeFormat = secondsFormat();

function plainText(value: CellValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

// Room for the cell's padding on both sides.
const CELL_PADDING_PX = 20;
// Rows read to size a column: enough to see its kind of text, few enough for a million rows.
const WIDTH_SAMPLE_ROWS = 100;
const MAX_FITTED_WIDTH = 420;

let measureContext: CanvasRenderingContext2D | null | undefined;
/** The drawn width of a text in a canvas font, or null where the page cannot measure. */
function textWidth(text: string, font: string): number | null {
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

function gridRangeOf(selection: GlideSelection): { x: number; y: number; width: number; height: number } | null {
  const range: Rectangle | undefined = selection.current?.range;
  return range ? { x: range.x, y: range.y, width: range.width, height: range.height } : null;
}

export function GlideDataTable({
  source,
  columns,
  loading = false,
  pagination,
  searchable = true,
  sortable = true,
  exportable = true,
  showToolbar = true,
  className,
  title,
  selectedColumns,
  columnOrder,
  onSort,
  onPageChange,
  onExport,
  onLoadMore,
  hasNextPage = false,
  isLoadingMore = false,
  tableName,
  dataSourceType = 'generic',
  database,
  copyFormat = 'insert',
  tagColumns,
  describeTable,
  fontFamily,
  columnManagement = false,
  enableColumnReorder = columnManagement,
  onColumnChange,
  onColumnOrderChange,
  onColumnWidthChange,
  onRowSelect,
  selectedRows,
}: GlideDataTableProps): ReactElement {
  const { t } = useTranslation('query');
  const { resolvedTheme } = useTheme();
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortState | null>(null);
  const [userWidths, setUserWidths] = useState<Record<string, number>>({});
  const [selection, setSelection] = useState<GlideSelection>(emptySelection);
  const [themeVersion, setThemeVersion] = useState(0);
  // Unknown until the grid's box has been laid out: the grid then mounts in a task of its own, after
  // the frame that shows the panel around it, and draws once at its real size.
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const container = useRef<HTMLDivElement | null>(null);
  const gridBox = useRef<HTMLDivElement | null>(null);

  const effectivePagination: Pagination | null =
    pagination === false ? null : (pagination ?? { current: 1, pageSize: 500, total: 0 });

  // Stored widths are read whenever the columns change.
  useEffect(() => {
    const widths: Record<string, number> = {};
    for (const column of columns) {
      const width = readWidth(column.key);
      if (width !== undefined) widths[column.key] = width;
    }
    setUserWidths(widths);
  }, [columns]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => setThemeVersion((version) => version + 1));
    return () => cancelAnimationFrame(frame);
  }, [resolvedTheme]);

  // Overlays of the grid are drawn into this element.
  useEffect(() => {
    if (document.getElementById('portal')) return;
    const portal = document.createElement('div');
    portal.id = 'portal';
    portal.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 9999;';
    document.body.appendChild(portal);
  }, []);

  // What the user changed here, until the caller hands over other columns or choices.
  const [hidden, setHidden] = useState<readonly string[]>([]);
  const [movedOrder, setMovedOrder] = useState<string[] | null>(null);
  const [headerMenu, setHeaderMenu] = useState<{ key: string; x: number; y: number } | null>(null);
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

  // A new result's rows are other rows: the selection of the old ones does not carry over.
  useEffect(() => setSelection(emptySelection), [source]);

  const { rows, total } = useMemo(
    () => rowsShown(source, { search, sort, pagination: effectivePagination }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [
      source,
      search,
      sort,
      effectivePagination?.current,
      effectivePagination?.pageSize,
      effectivePagination?.serverSide,
    ],
  );

  // The grid needs pixel sizes; it follows its box.
  const showsGrid = !loading && !(rows.length === 0 && total === 0);
  useEffect(() => {
    const box = gridBox.current;
    if (!box) return undefined;
    const measure = (): void => {
      const { width, height } = box.getBoundingClientRect();
      if (height > 0) setSize({ width: Math.floor(width), height: Math.floor(height) });
    };
    // A box that is not laid out (a hidden tab) gets the grid at a default size all the same.
    const timer = setTimeout(() => {
      measure();
      setSize((known) => known ?? DEFAULT_GRID_SIZE);
    }, 100);
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    observer?.observe(box);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [showsGrid]);

  // The canvas draws in the page's font family and size, which it cannot take from the style sheet.
  const familyKey = useUserPreferencesStore((state) => state.preferences.accessibility.font_family);
  const sizeKey = useUserPreferencesStore((state) => state.preferences.accessibility.font_size);
  const fontPx = Number.parseInt(getFontSize(sizeKey), 10) || 14;
  const gridFamily = fontFamily ?? getGridFontFamilyStack(familyKey);
  const theme = useMemo(
    () => gridTheme(gridFamily, fontPx),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [themeVersion, gridFamily, fontPx],
  );

  const floatPrecision = useAppStore((state) => state.config.floatPrecision);
  const precision = typeof floatPrecision === 'number' ? floatPrecision : DEFAULT_FLOAT_PRECISION;
  const displayText = useCallback(
    (columnPosition: number, row: number): { value: CellValue; text: string } => {
      const sourceRow = rows.at(row);
      const value = source.cell(sourceRow, columnIndexes[columnPosition] ?? -1);
      const render = renders[columnPosition];
      if (render) {
        const rendered = render(value, sourceRow);
        if (typeof rendered === 'string') return { value, text: rendered };
      }
      if (shownColumns[columnPosition]?.key === 'time' && value !== null && value !== undefined && value !== '') {
        const date = new Date(value as string | number);
        if (!Number.isNaN(date.getTime())) return { value, text: timeFormat.format(date) };
      }
      if (typeof value === 'number') return { value, text: floatText(value, precision) };
      return { value, text: plainText(value) };
    },
    [rows, source, columnIndexes, renders, shownColumns, precision],
  );

  // A column's default width follows the font size and grows to fit its header and the text of
  // its first rows (times, long names); a width the user dragged stays as it is.
  const fittedWidths = useMemo(() => {
    const cellFont = `${theme.baseFontStyle} ${theme.fontFamily}`;
    const headerFont = `${theme.headerFontStyle} ${theme.fontFamily}`;
    const sample = Math.min(rows.length, WIDTH_SAMPLE_ROWS);
    return shownColumns.map((column, position) => {
      if (column.userWidth) return 0;
      let widest = textWidth(column.title, headerFont);
      if (widest === null) return 0;
      for (let row = 0; row < sample; row += 1) {
        widest = Math.max(widest, textWidth(displayText(position, row).text, cellFont) ?? 0);
      }
      return Math.min(MAX_FITTED_WIDTH, Math.ceil(widest + CELL_PADDING_PX));
    });
  }, [shownColumns, rows.length, displayText, theme]);
  const glideColumns = useMemo<GlideColumn[]>(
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

  // Whole-row selection is told to the caller as source rows; a list from the caller is shown.
  const changeSelection = useCallback(
    (next: GlideSelection) => {
      setSelection(next);
      onRowSelect?.(next.rows.toArray().map((row) => rows.at(row)));
    },
    [onRowSelect, rows],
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
  }, [selectedRows, rows]);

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

  const onHeaderClicked = useCallback(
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
    [shownColumns, sortable, columns, sort, onSort],
  );

  const onColumnResize = useCallback((column: GlideColumn, width: number) => {
    setUserWidths((widths) => ({ ...widths, [column.id ?? column.title]: width }));
  }, []);
  const onColumnResizeEnd = useCallback(
    (column: GlideColumn, width: number) => {
      const key = column.id ?? column.title;
      writeWidth(key, width);
      onColumnWidthChange?.(key, Math.round(width));
    },
    [onColumnWidthChange],
  );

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
    [shownColumns, movedOrder, columnOrder, columns, onColumnOrderChange],
  );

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
    [selection],
  );

  // Copy only while the focus is inside this grid, so an editor's or another grid's copy is
  // never taken over.
  useEffect(() => {
    const box = container.current;
    if (!box) return undefined;
    const onKeyDown = (event: KeyboardEvent): void => {
      // Caps Lock gives an upper-case key; it is the same shortcut.
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'c') return;
      if (!box.contains(document.activeElement)) return;
      const gathered = gatherCells(
        {
          columns: selection.columns.toArray(),
          rows: selection.rows.toArray(),
          range: gridRangeOf(selection),
          cell: selection.current?.cell ?? null,
        },
        shownColumns.length,
        rows.length,
      );
      if (gathered.cells === 0 || gathered.columns.length === 0) {
        logger.debug('[GlideDataTable] 没有选中的单元格');
        return;
      }
      const keys = gathered.columns.map((column) => shownColumns[column]?.key ?? '');
      // Select-all, or whole columns, mean every row of the result, not the page that is shown.
      const everyRow =
        !effectivePagination?.serverSide &&
        (selection.columns.length > 0 ||
          (gathered.rows.length === rows.length && gathered.columns.length === shownColumns.length));
      const copied = everyRow ? rowsShown(source, { search, sort, pagination: null }).rows : null;
      const rowCount = copied ? copied.length : gathered.rows.length;
      const sourceRow = (index: number): number => (copied ? copied.at(index) : rows.at(gathered.rows[index] ?? 0));
      event.preventDefault();
      event.stopPropagation();
      const label =
        copyFormat === 'text' ? t('grid.format_text') : (COPY_FORMAT_LABELS[copyFormat as CopyFormat] ?? copyFormat);
      // The text, and what the copy left out (said with its toast).
      const copyOf = async (values: CellValue[][]): Promise<{ text: string; leftOut?: string }> => {
        if (copyFormat !== 'insert' || !INSERT_KINDS.has(dataSourceType))
          return {
            text: buildCopyText(copyFormat, keys, values, { ...(tableName ? { tableName } : {}), dataSourceType }),
          };
        const copy = await insertCopy(keys, values, {
          tableName: tableName ?? '',
          ...(database ? { database } : {}),
          dataSourceType,
          ...(tagColumns ? { tagKeys: tagColumns } : {}),
          describe: describeTable ?? (() => Promise.resolve(null)),
        });
        if (copy.leftOut.length === 0) return { text: copy.text };
        return { text: copy.text, leftOut: t('grid.insert_left_out', { columns: copy.leftOut.join(', ') }) };
      };
      const write = async (): Promise<void> => {
        const values = Array.from({ length: rowCount }, (_, index) =>
          gathered.columns.map((column) => source.cell(sourceRow(index), columnIndexes[column] ?? -1)),
        );
        let copy: { text: string; leftOut?: string };
        try {
          copy = await copyOf(values);
        } catch (problem) {
          if (problem instanceof InsertCopyProblem)
            showMessage.error(t(`grid.insert_${problem.reason}`, { table: problem.table }), undefined, 'data');
          else {
            logger.error('[GlideDataTable] 复制失败:', problem);
            showMessage.error(t('grid.copy_failed'), undefined, 'data');
          }
          return;
        }
        if (copy.text === '') return;
        await copyText(copy.text)
          .then(() =>
            // A copy that left columns out says which, in place of the plain success.
            (copy.leftOut ? showMessage.warning : showMessage.success)(
              t('grid.copied_as', { format: label }),
              undefined,
              'data',
              copy.leftOut ?? t('grid.copied_cells', { count: rowCount * gathered.columns.length }),
            ),
          )
          .catch((error: unknown) => {
            logger.error('[GlideDataTable] 复制失败:', error);
            showMessage.error(t('grid.copy_failed'), undefined, 'data', t('grid.clipboard_unavailable'));
          });
      };
      if (rowCount <= LARGE_COPY_ROWS) void write();
      else
        void dialogService
          .confirm({
            title: t('grid.large_copy_title'),
            content: t('grid.large_copy_message', { count: rowCount }),
          })
          .then((yes) => {
            if (yes) void write();
          });
    };
    box.addEventListener('keydown', onKeyDown, true);
    return () => box.removeEventListener('keydown', onKeyDown, true);
  }, [
    selection,
    shownColumns,
    rows,
    source,
    columnIndexes,
    copyFormat,
    tableName,
    dataSourceType,
    t,
    search,
    sort,
    effectivePagination?.serverSide,
    tagColumns,
    describeTable,
    database,
  ]);

  const onVisibleRegionChanged = useCallback(
    (range: Rectangle) => {
      if (!hasNextPage || !onLoadMore || isLoadingMore) return;
      if (range.y + range.height >= rows.length * 0.8) onLoadMore();
    },
    [hasNextPage, onLoadMore, isLoadingMore, rows.length],
  );

  const paging = effectivePagination
    ? pagingInfo({ ...effectivePagination, total: effectivePagination.total || total }, rows.length)
    : null;
  const sizeOptions = effectivePagination?.pageSizeOptions ?? DEFAULT_PAGE_SIZE_OPTIONS;
  const goTo = (page: number): void => onPageChange?.(page, paging?.pageSize ?? 500);
  /** A step button of the paging bar: to `page`, while `allowed` and nothing loads. */
  const pageStep = (label: string, page: number, allowed: boolean, icon: ReactElement) => (
    <Button size="icon-sm" variant="ghost" disabled={loading || !allowed} onClick={() => goTo(page)} aria-label={label}>
      {icon}
    </Button>
  );

  let body: ReactElement;
  if (loading)
    body = (
      <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground">{t('grid.loading')}</div>
    );
  else if (rows.length === 0 && total === 0)
    body = (
      <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground">{t('grid.empty')}</div>
    );
  else
    body = (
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
            columns={glideColumns}
            rows={rows.length}
            getCellContent={getCellContent}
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
            gridSelection={selection}
            onGridSelectionChange={changeSelection}
            onHeaderClicked={onHeaderClicked}
            onColumnResize={onColumnResize}
            onColumnResizeEnd={onColumnResizeEnd}
            {...(enableColumnReorder ? { onColumnMoved } : {})}
            onHeaderContextMenu={onHeaderContextMenu}
            onCellClicked={onCellClicked}
            onVisibleRegionChanged={onVisibleRegionChanged}
            keybindings={{ copy: false, paste: false, selectAll: true, selectRow: true, selectColumn: true }}
            rangeSelect="multi-rect"
            columnSelect="multi"
            rowSelect="multi"
          />
        )}
      </div>
    );

  return (
    <div ref={container} className={cn('flex h-full min-h-0 flex-col', className)} data-testid="data-grid">
      {showToolbar && (
        <div className="flex items-center gap-2 border-b px-2 py-1">
          <span className="text-sm font-medium">{title ?? t('grid.title')}</span>
          {searchable && (
            <Input
              className="h-7 w-48"
              placeholder={t('grid.search')}
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          )}
          {exportable && onExport && (
            <>
              <Button size="sm" variant="outline" onClick={() => onExport('csv')}>
                {t('grid.export_csv')}
              </Button>
              <Button size="sm" variant="outline" onClick={() => onExport('json')}>
                {t('grid.export_json')}
              </Button>
            </>
          )}
        </div>
      )}
      {body}
      {headerMenu && (
        <DropdownMenu open onOpenChange={(open) => !open && setHeaderMenu(null)}>
          <DropdownMenuTrigger asChild>
            <span
              aria-hidden
              className="pointer-events-none fixed h-0 w-0"
              style={{ left: headerMenu.x, top: headerMenu.y }}
            />
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start" data-testid="column-menu">
            <DropdownMenuItem
              disabled={shownColumns.length <= 1}
              onSelect={() => setHiddenColumns([...hidden, headerMenu.key])}
            >
              <EyeOff className="mr-2 h-4 w-4" />
              {t('grid.hide_column', { name: headerMenu.key })}
            </DropdownMenuItem>
            <DropdownMenuItem disabled={hidden.length === 0} onSelect={() => setHiddenColumns([])}>
              <Eye className="mr-2 h-4 w-4" />
              {t('grid.show_all_columns')}
            </DropdownMenuItem>
            {enableColumnReorder && (
              <DropdownMenuItem
                disabled={movedOrder === null}
                onSelect={() => {
                  setMovedOrder(null);
                  setSelection(emptySelection);
                  onColumnOrderChange?.(columnOrder ?? columns.map((column) => column.key));
                }}
              >
                <RotateCcw className="mr-2 h-4 w-4" />
                {t('grid.reset_column_order')}
              </DropdownMenuItem>
            )}
          </DropdownMenuContent>
        </DropdownMenu>
      )}
      {paging && (
        <div
          className="flex h-10 shrink-0 items-center justify-between border-t px-3 text-xs text-muted-foreground"
          data-testid="paging-bar"
        >
          <div className="flex items-center gap-2">
            <span data-testid="paging-text">
              {t('showing_records', { count: paging.total, start: paging.start, end: paging.end, total: paging.total })}
            </span>
            {effectivePagination?.showSizeChanger !== false && (
              <>
                <span>|</span>
                <span>{t('per_page')}</span>
                <Select
                  value={paging.pageSize === -1 ? 'all' : String(paging.pageSize)}
                  onValueChange={(value) => onPageChange?.(1, value === 'all' ? -1 : Number(value))}
                >
                  <SelectTrigger className="h-7 w-24" data-testid="page-size">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {sizeOptions.map((option) => (
                      <SelectItem key={option} value={option}>
                        {option === 'all' ? t('all_records') : option}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
                <span>{t('records')}</span>
              </>
            )}
          </div>
          <div className="flex items-center gap-1">
            {pageStep(t('grid.first_page'), 1, paging.canGoBack, <ChevronsLeft />)}
            {pageStep(t('grid.previous_page'), paging.current - 1, paging.canGoBack, <ChevronLeft />)}
            <span data-testid="page-info">{t('page_info', { current: paging.current, total: paging.totalPages })}</span>
            {pageStep(t('grid.next_page'), paging.current + 1, paging.canGoForward, <ChevronRight />)}
            {pageStep(t('grid.last_page'), paging.totalPages, paging.canGoForward, <ChevronsRight />)}
          </div>
        </div>
      )}
    </div>
  );
}
