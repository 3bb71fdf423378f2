// The filters the user builds, and applying them: a count and the first page of what they leave.
import { useCallback } from 'react';

import { showMessage } from '@core';
import { useTranslation } from '@i18n';

import {
  FILTER_OPERATORS,
  filterStatement,
  guessFilterType,
  incompleteFilters,
  type FilterCondition,
} from '../../utils/dataBrowser';
import type { BrowsedTable, BrowserState } from './useBrowserState';
import type { PageLoading } from './usePageLoading';

function useApplyFilters(table: BrowsedTable, state: BrowserState, loading: PageLoading) {
  const { t } = useTranslation('dataBrowser');
  const { ref, lazy, fail } = table;
  const { columns, pageSize, sort, setApplied, setPage, setLoading, setRows, setSelected } = state;
  const { readRows, loadCount } = loading;
  return useCallback(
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
    [
      columns.length,
      pageSize,
      lazy,
      readRows,
      ref,
      sort,
      t,
      fail,
      loadCount,
      setApplied,
      setPage,
      setLoading,
      setRows,
      setSelected,
    ],
  );
}

export function useFilters(table: BrowsedTable, state: BrowserState, loading: PageLoading) {
  const { t } = useTranslation('dataBrowser');
  const { filters, setFilters, rows } = state;
  const applyFilters = useApplyFilters(table, state, loading);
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
  const removeFilter = (index: number) => {
    const next = filters.filter((_, position) => position !== index);
    setFilters(next);
    void applyFilters(next);
  };
  return { addFilter, updateFilter, removeFilter, applyFilters };
}

export type Filters = ReturnType<typeof useFilters>;
