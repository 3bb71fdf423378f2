// The table's columns, read from the server; a new table starts from scratch.
import { useEffect, useRef } from 'react';

import { DataBrowserApi } from '../../api/dataBrowserApi';
import {
  ROW_NUMBER,
  answerRows,
  browserColumns,
  schemaColumns,
  schemaStatements,
  statementLanguage,
} from '../../utils/dataBrowser';
import type { BrowsedTable, BrowserState } from './useBrowserState';

export function useTableSchema({ connectionId, database, ref, fail }: BrowsedTable, state: BrowserState): void {
  const schemaRunning = useRef(false);
  const { setRows, setColumns, setColumnOrder, setVisible, setSelected, setPage, setPageSize, setTotal } = state;
  const { setFilters, setApplied } = state;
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
    // The setters never change: the table's keys alone start it over.
  }, [
    connectionId,
    database,
    ref,
    fail,
    setRows,
    setColumns,
    setColumnOrder,
    setVisible,
    setSelected,
    setPage,
    setPageSize,
    setTotal,
    setFilters,
    setApplied,
  ]);
}
