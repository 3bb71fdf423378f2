// The content of a data-browser tab: one measurement or IoTDB device page by page in the data
// grid, with typed filters, server-side paging and sorting by time, lazy loading of "all rows",
// a column picker, row copying and a file export of what is loaded.
import { Copy, Download, Filter, Loader2, Play, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';

import {
  Badge,
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuTrigger,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@components';
import { useConnectionStore } from '@connections';
import { logger, saveTextFile, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { DataBrowserApi } from '../api/dataBrowserApi';
import { insertSchemaOf } from '../api/insertSchemaApi';
import { copyText } from '../utils/clipboard';
import {
  FILTER_OPERATORS,
  ROW_NUMBER,
  answerRows,
  browserColumns,
  columnWidths,
  countOf,
  countStatement,
  dataSourceTypeOf,
  filterStatement,
  formatTimeValue,
  guessFilterType,
  incompleteFilters,
  isIotdbTable,
  mapRows,
  pageStatement,
  rowsCopyText,
  schemaColumns,
  schemaStatements,
  sortRows,
  statementLanguage,
  type BrowserRow,
  type FilterCondition,
  type TableRef,
} from '../utils/dataBrowser';
import { recordSource, type GridColumn, type SortState } from '../utils/gridModel';
import { ColumnChooser } from './ColumnChooser';
import { FilterChip } from './FilterChip';
import { GlideDataTable } from './GlideDataTable';

export interface TableDataBrowserProps {
  connectionId: string;
  database: string;
  tableName: string;
  /** Changes when the tab asks for its data again. */
  refreshTrigger?: number;
  /** The tab's busy mark: an overlay while it is set. */
  tabLoading?: boolean;
  /** Called after each first load and refresh, to clear the tab's busy mark. */
  onLoaded?: () => void;
}

const PAGE_SIZES = ['500', '1000', '2000', '5000', 'all'];
const MANY_ROWS = 10_000;
const LOAD_MORE_PAUSE_MS = 300;

export function TableDataBrowser({
  connectionId,
  database,
  tableName,
  refreshTrigger,
  tabLoading = false,
  onLoaded,
}: TableDataBrowserProps): ReactElement {
  const { t } = useTranslation('dataBrowser');
  const connection = useConnectionStore((state) => state.connections.find((entry) => entry.id === connectionId));
  const ref = useMemo<TableRef>(
    () => ({
      table: tableName,
      database,
      iotdb: isIotdbTable(connection?.dbType, tableName, database),
    }),
    [tableName, database, connection?.dbType],
  );
  const copyKind = dataSourceTypeOf(connection);
  const describeTable = useMemo(
    () => insertSchemaOf(connectionId, database, copyKind),
    [connectionId, database, copyKind],
  );
  const [rows, setRows] = useState<BrowserRow[]>([]);
  const [columns, setColumns] = useState<string[]>([]);
  const [columnOrder, setColumnOrder] = useState<string[]>([]);
  const [visible, setVisible] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(500);
  const [filters, setFilters] = useState<FilterCondition[]>([]);
  const [applied, setApplied] = useState<FilterCondition[]>([]);
  const [sort, setSort] = useState<SortState | null>(null);
  const [copyFormat, setCopyFormat] = useState('text');
  const [selected, setSelected] = useState<number[]>([]);
  const [lazy, setLazy] = useState({ enabled: true, batchSize: 500 });
  const [loadingMore, setLoadingMore] = useState(false);
  const prefetched = useRef<BrowserRow[]>([]);
  const prefetching = useRef(false);
  const lastLoadMore = useRef(0);
  const schemaRunning = useRef(false);
  const root = useRef<HTMLDivElement | null>(null);

  // A language switch gives a new `t`; the failure report must not change with it, or the effects
  // that name it would start the table over and leave it without rows.
  const translate = useRef(t);
  translate.current = t;
  const fail = useCallback((key: string, error: unknown, logText = `${key}:`) => {
    logger.error(logText, error);
    showMessage.error(`${translate.current(key)}: ${userErrorText(error, 'query')}`);
  }, []);

  useEffect(() => {
    DataBrowserApi.lazyLoading()
      .then(setLazy)
      .catch((error: unknown) => logger.warn('获取查询设置失败:', error));
  }, []);

  // The table's columns; a new table starts from scratch.
  useEffect(() => {
    setRows([]);
    setColumns([]);
    setColumnOrder([]);
    setVisible([]);
    setSelected([]);
    setPage(1);
    setPageSize(500);
    setTotal(0);
    setFilters([]);
    setApplied([]);
    if (schemaRunning.current) return;
    schemaRunning.current = true;
    let cancelled = false;
    (async () => {
      try {
        const answers = await Promise.all(
          schemaStatements(ref).map((statement) =>
            DataBrowserApi.run(connectionId, database, statement, statementLanguage(ref)),
          ),
        );
        if (cancelled) return;
        const all = browserColumns(ref, schemaColumns(ref, answers.map(answerRows)));
        setColumns(all);
        setColumnOrder(all.filter((column) => column !== ROW_NUMBER));
        setVisible(all.filter((column) => column !== ROW_NUMBER));
      } catch (error) {
        if (!cancelled) fail('getTableStructureFailed', error, '获取表结构失败:');
      } finally {
        schemaRunning.current = false;
      }
    })();
    return () => {
      cancelled = true;
      schemaRunning.current = false;
    };
  }, [connectionId, database, ref, fail]);

  const statementOptions = useCallback(
    (target: number, size: number, offset?: number) => ({
      page: target,
      pageSize: size,
      filters: applied,
      sort,
      ...(offset !== undefined ? { offset } : {}),
    }),
    [applied, sort],
  );

  const readRows = useCallback(
    async (statement: string, first: number, idPrefix = '') => {
      const answer = answerRows(await DataBrowserApi.run(connectionId, database, statement, statementLanguage(ref)));
      const mapped = mapRows(ref, answer, first, idPrefix);
      return mapped.rows;
    },
    [connectionId, database, ref],
  );

  const loadPage = useCallback(
    async (target: number, size: number) => {
      if (columns.length === 0) return;
      setLoading(true);
      try {
        const first = size > 0 ? (target - 1) * size + 1 : 1;
        const loaded = await readRows(pageStatement(ref, columns, statementOptions(target, size)), first);
        setRows(loaded);
        setSelected([]);
      } catch (error) {
        fail('loadDataFailed', error);
        setRows([]);
      } finally {
        setLoading(false);
      }
    },
    [columns, ref, readRows, statementOptions, fail],
  );

  const loadCount = useCallback(
    async (list: readonly FilterCondition[] = []) => {
      try {
        const answer = answerRows(
          await DataBrowserApi.run(connectionId, database, countStatement(ref, list), statementLanguage(ref)),
        );
        // No series at all is an empty table (or nothing left by the filters).
        const count = answer && answer.rows.length > 0 ? countOf(ref, answer) : 0;
        if (count !== null) setTotal(count);
      } catch (error) {
        logger.warn('获取总数失败:', error);
      }
    },
    [connectionId, database, ref],
  );

  // First load as soon as the columns are known, and again on every refresh of the tab.
  const firstLoad = useRef<string>('');
  useEffect(() => {
    if (columns.length === 0) return;
    const key = `${columns.join('|')}#${refreshTrigger ?? ''}`;
    if (firstLoad.current === key) return;
    firstLoad.current = key;
    void Promise.all([loadCount(applied), loadPage(page, pageSize === -1 ? lazy.batchSize : pageSize)]).finally(() =>
      onLoaded?.(),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [columns, refreshTrigger]);

  const prefetch = useCallback(
    async (shown: number) => {
      if (prefetching.current || !lazy.enabled || shown >= total) return;
      prefetching.current = true;
      try {
        prefetched.current = await readRows(
          pageStatement(ref, columns, statementOptions(1, lazy.batchSize, shown)),
          shown + 1,
          'row_',
        );
      } catch (error) {
        logger.warn('预取数据失败:', error);
      } finally {
        prefetching.current = false;
      }
    },
    [lazy, total, readRows, ref, columns, statementOptions],
  );

  const onPageChange = async (target: number, size: number) => {
    if (size === pageSize) {
      setPage(target);
      await loadPage(target, size);
      return;
    }
    setPageSize(size);
    setPage(1);
    prefetched.current = [];
    if (size !== -1) {
      await loadPage(1, size);
      return;
    }
    if (lazy.enabled) {
      await loadPage(1, lazy.batchSize);
      if (total > lazy.batchSize) {
        showMessage.info(t('loadedInitialRows', { count: lazy.batchSize }), 3);
        setTimeout(() => void prefetch(lazy.batchSize), 100);
      }
    } else {
      if (total > MANY_ROWS) showMessage.warning(t('loadingManyRows', { count: total }), 5);
      await loadPage(1, -1);
    }
  };

  const lazyAll = pageSize === -1 && lazy.enabled;
  const onLoadMore = useCallback(async () => {
    if (!lazyAll || loading || loadingMore) return;
    const now = Date.now();
    if (now - lastLoadMore.current < LOAD_MORE_PAUSE_MS) return;
    lastLoadMore.current = now;
    const shown = rows.length;
    if (shown >= total) return;
    setLoadingMore(true);
    try {
      let more = prefetched.current;
      prefetched.current = [];
      if (more.length === 0 || Number(more[0]?.[ROW_NUMBER]) !== shown + 1) {
        more = await readRows(
          pageStatement(ref, columns, statementOptions(1, lazy.batchSize, shown)),
          shown + 1,
          'row_',
        );
      }
      if (more.length > 0) {
        setRows((current) => [...current, ...more]);
        setTimeout(() => void prefetch(shown + more.length), 100);
      }
    } catch (error) {
      logger.warn('加载更多数据失败:', error);
    } finally {
      setLoadingMore(false);
    }
  }, [lazyAll, loading, loadingMore, rows.length, total, readRows, ref, columns, statementOptions, lazy, prefetch]);

  // Filters.
  const addFilter = (column: string) => {
    if (filters.some((filter) => filter.column === column)) {
      showMessage.warning(t('filterExists', { column }));
      return;
    }
    const dataType = guessFilterType(column, rows);
    setFilters((current) => [
      ...current,
      { column, operator: FILTER_OPERATORS[dataType][0]!, value: '', value2: '', dataType },
    ]);
  };
  const updateFilter = (index: number, change: Partial<FilterCondition>) =>
    setFilters((current) =>
      current.map((filter, position) => (position === index ? { ...filter, ...change } : filter)),
    );

  const applyFilters = useCallback(
    async (list: FilterCondition[]) => {
      if (columns.length === 0) return;
      const missing = incompleteFilters(list);
      if (missing.length > 0) {
        showMessage.warning(t('invalidFilterWarning', { columns: missing.join(', ') }));
        return;
      }
      setApplied(list);
      setPage(1);
      void loadCount(list);
      setLoading(true);
      try {
        const size = pageSize === -1 ? (lazy.enabled ? lazy.batchSize : -1) : pageSize;
        const loaded = await readRows(
          filterStatement(ref, { page: 1, pageSize: size, filters: list, sort }),
          1,
          'row_',
        );
        setRows(loaded);
        setSelected([]);
        if (loaded.length === 0 && list.length > 0)
          showMessage.info(`${t('noDataAfterFilter')}${t('listSeparator')}${t('tryAdjustFilter')}`);
      } catch (error) {
        fail('applyFilterFailed', error);
      } finally {
        setLoading(false);
      }
    },
    [columns.length, pageSize, lazy, readRows, ref, sort, t, fail, loadCount],
  );
  const removeFilter = (index: number) => {
    const next = filters.filter((_, position) => position !== index);
    setFilters(next);
    void applyFilters(next);
  };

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

  const onSort = (next: SortState) => {
    setSort(next);
  };

  // Selection shortcuts inside the browser.
  useEffect(() => {
    const box = root.current;
    if (!box) return undefined;
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      const typing =
        target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable);
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a' && !typing) {
        event.preventDefault();
        event.stopPropagation();
        setSelected((current) => (current.length === shownRows.length ? [] : shownRows.map((_, index) => index)));
      } else if (event.key === 'Escape') setSelected([]);
    };
    box.addEventListener('keydown', onKey, true);
    return () => box.removeEventListener('keydown', onKey, true);
  }, [shownRows]);

  // The refresh key reads the page again, in the tab on screen only.
  const reloadShown = useRef(() => {});
  reloadShown.current = () => void loadPage(page, pageSize === -1 ? lazy.batchSize : pageSize);
  useEffect(() => {
    const onRefresh = () => {
      if (root.current?.offsetParent) reloadShown.current();
    };
    document.addEventListener('refresh-view', onRefresh);
    return () => document.removeEventListener('refresh-view', onRefresh);
  }, []);

  const copySelected = async (format: 'text' | 'json' | 'csv') => {
    if (selected.length === 0) {
      showMessage.warning(t('please_select_rows'));
      return;
    }
    const chosen = [...selected]
      .sort((a, b) => a - b)
      .map((index) => shownRows[index])
      .filter((row): row is BrowserRow => !!row);
    try {
      await copyText(rowsCopyText(format, orderedVisible, chosen));
      showMessage.success(t('copy_rows_success', { count: chosen.length, format: format.toUpperCase() }));
    } catch (error) {
      logger.error('复制失败:', error);
      showMessage.error(t('copyFailed'));
    }
  };

  const exportRows = async (format: 'csv' | 'json') => {
    if (rows.length === 0) {
      showMessage.warning(t('noDataToExport'));
      return;
    }
    const stamp = new Date().toISOString().replace(/[:.]/g, '-').slice(0, 19);
    const content =
      format === 'json'
        ? rowsCopyText('json', orderedVisible, shownRows)
        : rowsCopyText('csv', orderedVisible, shownRows);
    try {
      const written = await saveTextFile(content, {
        filename: `${tableName}_${stamp}.${format}`,
        filters: [{ name: format.toUpperCase(), extensions: [format] }],
      });
      if (written) showMessage.success(t('exportSuccess', { name: `${tableName}.${format}` }));
    } catch (error) {
      logger.error('导出数据失败:', error);
      showMessage.error(`${t('exportDataFailed')}: ${userErrorText(error, { file: 'write' })}`);
    }
  };

  const filterable = columns.filter(
    (column) => column !== ROW_NUMBER && !filters.some((filter) => filter.column === column),
  );

  return (
    <div ref={root} className="relative flex h-full min-h-0 flex-col" data-testid="table-data-browser" tabIndex={-1}>
      <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-3 py-2">
        <span className="text-sm font-semibold" data-testid="data-browser-title">
          {tableName}
        </span>
        <Badge variant="secondary" data-testid="data-browser-count">
          {/* What is held here beside what the table has, as the paging bar counts them. */}
          {rows.length < total
            ? t('rowCountOf', { rows: rows.length.toLocaleString(), total: total.toLocaleString() })
            : t('rowCount', { count: rows.length, rows: rows.length.toLocaleString() })}
        </Badge>
        <div className="ml-auto flex flex-wrap items-center gap-1">
          <Button
            size="sm"
            variant="outline"
            onClick={() => void loadPage(page, pageSize === -1 ? lazy.batchSize : pageSize)}
            disabled={loading}
            data-testid="data-browser-refresh"
          >
            {loading ? <Loader2 className="h-3.5 w-3.5 animate-spin" /> : <RefreshCw className="h-3.5 w-3.5" />}
            {t('refresh')}
          </Button>
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button
                size="sm"
                variant="outline"
                disabled={filterable.length === 0}
                data-testid="data-browser-add-filter"
              >
                <Filter className="h-3.5 w-3.5" />
                {t('addFilter')}
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent className="max-h-72 overflow-auto">
              {filterable.map((column) => (
                <DropdownMenuItem key={column} onSelect={() => addFilter(column)} data-column={column}>
                  {column}
                </DropdownMenuItem>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
          {filters.length > 0 && (
            <Button size="sm" onClick={() => void applyFilters(filters)} data-testid="data-browser-apply">
              <Play className="h-3.5 w-3.5" />
              {t('apply')}
            </Button>
          )}
          <Select value={copyFormat} onValueChange={setCopyFormat}>
            <SelectTrigger className="h-8 w-28 text-xs" aria-label={t('copyFormat')}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {['text', 'insert', 'markdown', 'json', 'csv'].map((format) => (
                <SelectItem key={format} value={format}>
                  {t(`copyFormats.${format}`)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button size="sm" variant="outline" data-testid="data-browser-export">
                <Download className="h-3.5 w-3.5" />
                {t('export')}
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent>
              <DropdownMenuItem onSelect={() => void exportRows('csv')}>{t('exportCsv')}</DropdownMenuItem>
              <DropdownMenuItem onSelect={() => void exportRows('json')}>{t('exportJson')}</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
          <ColumnChooser
            columnOrder={columnOrder}
            setColumnOrder={setColumnOrder}
            visible={visible}
            setVisible={setVisible}
          />
          {selected.length > 0 && (
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="sm" variant="outline" data-testid="data-browser-copy-selected">
                  <Copy className="h-3.5 w-3.5" />
                  {t('copySelected', { count: selected.length })}
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent>
                <DropdownMenuLabel className="text-xs">
                  {t('copySelected', { count: selected.length })}
                </DropdownMenuLabel>
                <DropdownMenuItem onSelect={() => void copySelected('text')}>{t('copyAsText')}</DropdownMenuItem>
                <DropdownMenuItem onSelect={() => void copySelected('json')}>{t('copyAsJSON')}</DropdownMenuItem>
                <DropdownMenuItem onSelect={() => void copySelected('csv')}>{t('copyAsCSV')}</DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          )}
        </div>
      </div>
      {sortsLoadedOnly && (
        <div
          className="shrink-0 border-b bg-muted/40 px-3 py-1 text-xs text-muted-foreground"
          data-testid="data-browser-sort-note"
        >
          {t('sortLoadedOnly', { column: sort.column, count: rows.length, total })}
        </div>
      )}
      {filters.length > 0 && (
        <div className="flex shrink-0 flex-wrap gap-2 border-b px-3 py-2" data-testid="data-browser-filters">
          {filters.map((filter, index) => (
            <FilterChip
              key={filter.column}
              filter={filter}
              onChange={(change) => updateFilter(index, change)}
              onRemove={() => removeFilter(index)}
              onApply={() => void applyFilters(filters)}
            />
          ))}
        </div>
      )}
      <div className="min-h-0 flex-1">
        <GlideDataTable
          source={source}
          columns={gridColumns}
          loading={loading && rows.length === 0}
          pagination={{
            current: page,
            pageSize,
            total,
            showSizeChanger: true,
            pageSizeOptions: PAGE_SIZES,
            serverSide: true,
          }}
          showToolbar={false}
          searchable={false}
          exportable={false}
          tableName={tableName}
          dataSourceType={copyKind}
          database={database}
          describeTable={describeTable}
          copyFormat={copyFormat}
          selectedColumns={orderedVisible}
          columnOrder={orderedVisible}
          enableColumnReorder
          onColumnOrderChange={(next) =>
            setColumnOrder((order) => [...next, ...order.filter((column) => !next.includes(column))])
          }
          onSort={onSort}
          onPageChange={(target, size) => void onPageChange(target, size)}
          onLoadMore={() => void onLoadMore()}
          hasNextPage={lazyAll && rows.length < total}
          isLoadingMore={loadingMore}
          onRowSelect={(next) =>
            setSelected((current) =>
              current.length === next.length && current.every((row, index) => row === next[index]) ? current : next,
            )
          }
          selectedRows={selected}
        />
      </div>
      {tabLoading && (
        <div className="absolute inset-0 z-10 flex items-center justify-center bg-background/60 text-sm">
          <Loader2 className="mr-2 h-4 w-4 animate-spin" />
          {rows.length > 0 ? t('refreshingData') : t('loadingData')}
        </div>
      )}
    </div>
  );
}
