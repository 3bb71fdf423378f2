// Reading the table's rows a page at a time with the applied filters and sort, and its count.
import { useCallback, useEffect, useRef } from 'react';

import { logger } from '@core';

import { DataBrowserApi } from '../../api/dataBrowserApi';
import {
  answerRows,
  countOf,
  countStatement,
  mapRows,
  pageStatement,
  statementLanguage,
  type FilterCondition,
} from '../../utils/dataBrowser';
import type { BrowsedTable, BrowserState } from './useBrowserState';

function useRowReader({ connectionId, database, ref }: BrowsedTable, { applied, sort }: BrowserState) {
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
  return { statementOptions, readRows };
}

function useCount({ connectionId, database, ref }: BrowsedTable, { setTotal }: BrowserState) {
  return useCallback(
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
    [connectionId, database, ref, setTotal],
  );
}

export function usePageLoading(
  table: BrowsedTable,
  state: BrowserState,
  refreshTrigger: number | undefined,
  onLoaded: (() => void) | undefined,
) {
  const { ref, fail, lazy } = table;
  const { columns, setLoading, setRows, setSelected } = state;
  const { statementOptions, readRows } = useRowReader(table, state);
  const loadCount = useCount(table, state);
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
    [columns, ref, readRows, statementOptions, fail, setLoading, setRows, setSelected],
  );

  // First load as soon as the columns are known, and again on every refresh of the tab.
  const firstLoad = useRef<string>('');
  useEffect(() => {
    if (columns.length === 0) return;
    const key = `${columns.join('|')}#${refreshTrigger ?? ''}`;
    if (firstLoad.current === key) return;
    firstLoad.current = key;
    const { applied, page, pageSize } = state;
    void Promise.all([loadCount(applied), loadPage(page, pageSize === -1 ? lazy.batchSize : pageSize)]).finally(() =>
      onLoaded?.(),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [columns, refreshTrigger]);
  return { statementOptions, readRows, loadPage, loadCount };
}

export type PageLoading = ReturnType<typeof usePageLoading>;
