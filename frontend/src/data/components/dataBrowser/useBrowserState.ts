// What a data-browser tab holds: the table it shows, its rows, columns, paging, filters, sort,
// copy form and selection, and how a failure is reported.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { useConnectionStore } from '@connections';
import { logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { DataBrowserApi } from '../../api/dataBrowserApi';
import { insertSchemaOf } from '../../api/insertSchemaApi';
import {
  dataSourceTypeOf,
  isIotdbTable,
  type BrowserRow,
  type FilterCondition,
  type TableRef,
} from '../../utils/dataBrowser';
import type { SortState } from '../../utils/gridModel';

/** The table a tab shows and what the browser's statements need of it. */
export function useBrowsedTable(connectionId: string, database: string, tableName: string) {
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
  // A language switch gives a new `t`; the failure report must not change with it, or the effects
  // that name it would start the table over and leave it without rows.
  const translate = useRef(t);
  translate.current = t;
  const fail = useCallback((key: string, error: unknown, logText = `${key}:`) => {
    logger.error(logText, error);
    showMessage.error(`${translate.current(key)}: ${userErrorText(error, 'query')}`);
  }, []);
  const [lazy, setLazy] = useState({ enabled: true, batchSize: 500 });
  useEffect(() => {
    DataBrowserApi.lazyLoading()
      .then(setLazy)
      .catch((error: unknown) => logger.warn('获取查询设置失败:', error));
  }, []);
  return { connectionId, database, tableName, ref, copyKind, describeTable, fail, lazy };
}

export type BrowsedTable = ReturnType<typeof useBrowsedTable>;

export function useBrowserState() {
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
  const [loadingMore, setLoadingMore] = useState(false);
  return {
    rows,
    setRows,
    columns,
    setColumns,
    columnOrder,
    setColumnOrder,
    visible,
    setVisible,
    loading,
    setLoading,
    total,
    setTotal,
    page,
    setPage,
    pageSize,
    setPageSize,
    filters,
    setFilters,
    applied,
    setApplied,
    sort,
    setSort,
    copyFormat,
    setCopyFormat,
    selected,
    setSelected,
    loadingMore,
    setLoadingMore,
  };
}

export type BrowserState = ReturnType<typeof useBrowserState>;
