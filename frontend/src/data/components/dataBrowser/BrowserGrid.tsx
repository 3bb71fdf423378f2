// The browser's grid: the loaded rows with server-side paging, the copy form and row selection.
import type { ReactElement } from 'react';

import { GlideDataTable } from '../GlideDataTable';
import type { BrowsedTable, BrowserState } from './useBrowserState';
import type { BrowserView } from './useBrowserView';

const PAGE_SIZES = ['500', '1000', '2000', '5000', 'all'];

export interface BrowserGridProps {
  table: BrowsedTable;
  state: BrowserState;
  view: BrowserView;
  lazyAll: boolean;
  onPageChange: (page: number, size: number) => Promise<void>;
  onLoadMore: () => Promise<void>;
}

export function BrowserGrid({ table, state, view, lazyAll, onPageChange, onLoadMore }: BrowserGridProps): ReactElement {
  const { rows, total, setColumnOrder, setSelected } = state;
  return (
    <GlideDataTable
      source={view.source}
      columns={view.gridColumns}
      loading={state.loading && rows.length === 0}
      pagination={{
        current: state.page,
        pageSize: state.pageSize,
        total,
        showSizeChanger: true,
        pageSizeOptions: PAGE_SIZES,
        serverSide: true,
      }}
      showToolbar={false}
      searchable={false}
      exportable={false}
      tableName={table.tableName}
      dataSourceType={table.copyKind}
      database={table.database}
      describeTable={table.describeTable}
      copyFormat={state.copyFormat}
      selectedColumns={view.orderedVisible}
      columnOrder={view.orderedVisible}
      enableColumnReorder
      onColumnOrderChange={(next) =>
        setColumnOrder((order) => [...next, ...order.filter((column) => !next.includes(column))])
      }
      onSort={(next) => state.setSort(next)}
      onPageChange={(target, size) => void onPageChange(target, size)}
      onLoadMore={() => void onLoadMore()}
      hasNextPage={lazyAll && rows.length < total}
      isLoadingMore={state.loadingMore}
      onRowSelect={(next) =>
        setSelected((current) =>
          current.length === next.length && current.every((row, index) => row === next[index]) ? current : next,
        )
      }
      selectedRows={state.selected}
    />
  );
}
