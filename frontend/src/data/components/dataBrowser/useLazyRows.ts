// Page changes, and "all rows" read in batches as the user scrolls, the next batch fetched ahead.
import { useCallback, useRef } from 'react';

import { logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { ROW_NUMBER, pageStatement, type BrowserRow } from '../../utils/dataBrowser';
import type { BrowsedTable, BrowserState } from './useBrowserState';
import type { PageLoading } from './usePageLoading';

const MANY_ROWS = 10_000;
const LOAD_MORE_PAUSE_MS = 300;

function usePrefetch(table: BrowsedTable, state: BrowserState, loading: PageLoading) {
  const { ref, lazy } = table;
  const { total, columns } = state;
  const { readRows, statementOptions } = loading;
  const prefetched = useRef<BrowserRow[]>([]);
  const prefetching = useRef(false);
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
  return { prefetched, prefetch };
}

type Prefetch = ReturnType<typeof usePrefetch>;

function usePageChange(table: BrowsedTable, state: BrowserState, loading: PageLoading, ahead: Prefetch) {
  const { t } = useTranslation('dataBrowser');
  const { lazy } = table;
  const { pageSize, setPage, setPageSize, total } = state;
  const { loadPage } = loading;
  return async (target: number, size: number) => {
    if (size === pageSize) {
      setPage(target);
      await loadPage(target, size);
      return;
    }
    setPageSize(size);
    setPage(1);
    ahead.prefetched.current = [];
    if (size !== -1) {
      await loadPage(1, size);
      return;
    }
    if (lazy.enabled) {
      await loadPage(1, lazy.batchSize);
      if (total > lazy.batchSize) {
        showMessage.info(t('loadedInitialRows', { count: lazy.batchSize }), 3);
        setTimeout(() => void ahead.prefetch(lazy.batchSize), 100);
      }
    } else {
      if (total > MANY_ROWS) showMessage.warning(t('loadingManyRows', { count: total }), 5);
      await loadPage(1, -1);
    }
  };
}

export function useLazyRows(table: BrowsedTable, state: BrowserState, loading: PageLoading) {
  const { ref, lazy } = table;
  const { pageSize, rows, total, columns, loadingMore, setLoadingMore, setRows } = state;
  const { readRows, statementOptions } = loading;
  const ahead = usePrefetch(table, state, loading);
  const { prefetched, prefetch } = ahead;
  const onPageChange = usePageChange(table, state, loading, ahead);
  const lastLoadMore = useRef(0);
  const lazyAll = pageSize === -1 && lazy.enabled;
  const busy = state.loading;
  const onLoadMore = useCallback(async () => {
    if (!lazyAll || busy || loadingMore) return;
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
  }, [
    lazyAll,
    busy,
    loadingMore,
    rows.length,
    total,
    readRows,
    ref,
    columns,
    statementOptions,
    lazy,
    prefetch,
    prefetched,
    setLoadingMore,
    setRows,
  ]);
  return { onPageChange, onLoadMore, lazyAll };
}
