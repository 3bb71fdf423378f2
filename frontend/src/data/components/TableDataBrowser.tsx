// The content of a data-browser tab: one measurement or IoTDB device page by page in the data
// grid, with typed filters, server-side paging and sorting by time, lazy loading of "all rows",
// a column picker, row copying and a file export of what is loaded.
import { Loader2 } from 'lucide-react';
import { useRef, type ReactElement } from 'react';

import { useTranslation } from '@i18n';

import { BrowserGrid } from './dataBrowser/BrowserGrid';
import { BrowserToolbar } from './dataBrowser/BrowserToolbar';
import { useBrowsedTable, useBrowserState } from './dataBrowser/useBrowserState';
import { useBrowserKeys } from './dataBrowser/useBrowserKeys';
import { useBrowserView } from './dataBrowser/useBrowserView';
import { useFilters } from './dataBrowser/useFilters';
import { useLazyRows } from './dataBrowser/useLazyRows';
import { usePageLoading } from './dataBrowser/usePageLoading';
import { useRowExports } from './dataBrowser/useRowExports';
import { useTableSchema } from './dataBrowser/useTableSchema';
import { FilterChip } from './FilterChip';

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

export function TableDataBrowser(props: TableDataBrowserProps): ReactElement {
  const { connectionId, database, tableName, refreshTrigger, tabLoading = false, onLoaded } = props;
  const table = useBrowsedTable(connectionId, database, tableName);
  const { lazy } = table;
  const { t } = useTranslation('dataBrowser');
  const state = useBrowserState();
  const root = useRef<HTMLDivElement | null>(null);
  useTableSchema(table, state);
  const loading = usePageLoading(table, state, refreshTrigger, onLoaded);
  const { onPageChange, onLoadMore, lazyAll } = useLazyRows(table, state, loading);
  const filters = useFilters(table, state, loading);
  const view = useBrowserView(state);
  useBrowserKeys(root, table, state, loading, view);
  const exports = useRowExports(table, state, view);
  const { rows, total, sort, page, pageSize } = state;

  return (
    <div ref={root} className="relative flex h-full min-h-0 flex-col" data-testid="table-data-browser" tabIndex={-1}>
      <BrowserToolbar
        tableName={tableName}
        state={state}
        filters={filters}
        exports={exports}
        onRefresh={() => void loading.loadPage(page, pageSize === -1 ? lazy.batchSize : pageSize)}
      />
      {view.sortsLoadedOnly && sort && (
        <div
          className="shrink-0 border-b bg-muted/40 px-3 py-1 text-xs text-muted-foreground"
          data-testid="data-browser-sort-note"
        >
          {t('sortLoadedOnly', { column: sort.column, count: rows.length, total })}
        </div>
      )}
      {state.filters.length > 0 && (
        <div className="flex shrink-0 flex-wrap gap-2 border-b px-3 py-2" data-testid="data-browser-filters">
          {state.filters.map((filter, index) => (
            <FilterChip
              key={filter.column}
              filter={filter}
              onChange={(change) => filters.updateFilter(index, change)}
              onRemove={() => filters.removeFilter(index)}
              onApply={() => void filters.applyFilters(state.filters)}
            />
          ))}
        </div>
      )}
      <div className="min-h-0 flex-1">
        <BrowserGrid
          table={table}
          state={state}
          view={view}
          lazyAll={lazyAll}
          onPageChange={onPageChange}
          onLoadMore={onLoadMore}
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
