// The query history and the saved queries the back end keeps, as the history panel reads them.
import { useCallback, useEffect, useMemo, useState } from 'react';

import {
  logger,
  reportedFailure,
  showMessage,
  statementFailureMessage,
  type CommandArgs,
  type QueryHistoryItem,
  type SavedQuery,
} from '@core';
import { t } from '@i18n';

import { call, failureMessage } from '../api/call';
import { shortDateTime } from '../utils/shortDate';

export type { QueryHistoryItem, SavedQuery } from '@core';

export interface QueryHistoryOptions {
  autoLoad?: boolean;
  limit?: number;
  offset?: number;
}

const text = (key: string, options?: Record<string, unknown>): string => t(`query:${key}`, options);

export function useQueryHistory({ autoLoad = true, limit = 1000, offset = 0 }: QueryHistoryOptions = {}) {
  const [historyItems, setHistoryItems] = useState<QueryHistoryItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const loadQueryHistory = useCallback(async () => {
    setLoading(true);
    setError(null);
    logger.info('开始加载查询历史...');
    try {
      const items = (await call('get_query_history', { limit, offset })) ?? [];
      logger.info('查询历史加载成功:', items.length, '条记录');
      setHistoryItems(items);
    } catch (failure) {
      logger.error('加载查询历史失败:', failure);
      setError(failureMessage(failure));
      setHistoryItems([]);
    } finally {
      setLoading(false);
    }
  }, [limit, offset]);

  const deleteHistoryItem = useCallback(async (id: string): Promise<boolean> => {
    try {
      await call('delete_query_history', { historyId: id });
      setHistoryItems((items) => items.filter((item) => item.id !== id));
      showMessage.success(text('history.deleteSuccess'));
      return true;
    } catch (failure) {
      showMessage.error(`${text('history.deleteFailed')}: ${failureMessage(failure)}`);
      return false;
    }
  }, []);

  useEffect(() => {
    if (autoLoad) void loadQueryHistory();
  }, [autoLoad, loadQueryHistory]);

  return { historyItems, loading, error, loadQueryHistory, deleteHistoryItem };
}

/** The fields `update_saved_query` takes, from a saved query. */
export function savedQueryUpdate(query: SavedQuery): CommandArgs<'update_saved_query'> {
  return {
    queryId: query.id,
    name: query.name,
    description: query.description ?? null,
    query: query.query,
    database: query.database ?? null,
    tags: query.tags,
    favorite: query.favorite,
  };
}

export function useSavedQueries({ autoLoad = true }: { autoLoad?: boolean } = {}) {
  const [savedQueries, setSavedQueries] = useState<SavedQuery[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const loadSavedQueries = useCallback(async () => {
    setLoading(true);
    setError(null);
    logger.info('开始加载保存的查询...');
    try {
      const items = (await call('get_saved_queries')) ?? [];
      logger.info('保存的查询加载成功:', items.length, '条记录');
      setSavedQueries(items);
    } catch (failure) {
      logger.error('加载保存的查询失败:', failure);
      setError(failureMessage(failure));
      setSavedQueries([]);
    } finally {
      setLoading(false);
    }
  }, []);

  const deleteSavedQuery = useCallback(async (id: string): Promise<boolean> => {
    try {
      await call('delete_saved_query', { queryId: id });
      setSavedQueries((items) => items.filter((item) => item.id !== id));
      showMessage.success(text('history.deleteSuccess'));
      return true;
    } catch (failure) {
      showMessage.error(`${text('history.deleteFailed')}: ${failureMessage(failure)}`);
      return false;
    }
  }, []);

  const updateSavedQuery = useCallback(async (query: SavedQuery): Promise<boolean> => {
    try {
      await call('update_saved_query', savedQueryUpdate(query));
      const updated = { ...query, updated_at: new Date().toISOString() };
      setSavedQueries((items) => items.map((item) => (item.id === query.id ? updated : item)));
      return true;
    } catch (failure) {
      showMessage.error(`${text('history.updateFailed')}: ${failureMessage(failure)}`);
      return false;
    }
  }, []);

  const toggleFavorite = useCallback(
    async (id: string): Promise<boolean> => {
      try {
        const query = savedQueries.find((item) => item.id === id);
        if (!query) return false;
        const favorite = !query.favorite;
        const done = await updateSavedQuery({ ...query, favorite });
        if (done) showMessage.success(text(favorite ? 'history.addedToFavorites' : 'history.removedFromFavorites'));
        return done;
      } catch (failure) {
        logger.error('切换收藏失败:', failure);
        showMessage.error(text('history.operationFailed'));
        return false;
      }
    },
    [savedQueries, updateSavedQuery],
  );

  useEffect(() => {
    if (autoLoad) void loadSavedQueries();
  }, [autoLoad, loadSavedQueries]);

  return { savedQueries, loading, error, loadSavedQueries, deleteSavedQuery, updateSavedQuery, toggleFavorite };
}

/** The distinct non-empty databases of the history, then of the saved queries, in order of first appearance. */
export function uniqueDatabasesOf(history: readonly QueryHistoryItem[], saved: readonly SavedQuery[]): string[] {
  const seen = new Set<string>();
  for (const name of [...history.map((item) => item.database), ...saved.map((item) => item.database ?? '')])
    if (name) seen.add(name);
  return [...seen];
}

export function useQueryHistoryData() {
  const history = useQueryHistory();
  const saved = useSavedQueries();
  const { loadQueryHistory } = history;
  const { loadSavedQueries } = saved;
  const uniqueDatabases = useMemo(
    () => uniqueDatabasesOf(history.historyItems, saved.savedQueries),
    [history.historyItems, saved.savedQueries],
  );
  const refreshAll = useCallback(
    () => Promise.all([loadQueryHistory(), loadSavedQueries()]).then(() => undefined),
    [loadQueryHistory, loadSavedQueries],
  );
  return { history, saved, uniqueDatabases, refreshAll, loading: history.loading || saved.loading };
}

/** A history entry matches when its statement or database holds the text, and its database the filter. */
export function historyMatches(item: QueryHistoryItem, search: string, database: string): boolean {
  const needle = search.trim().toLowerCase();
  if (database && item.database !== database) return false;
  if (!needle) return true;
  return item.query.toLowerCase().includes(needle) || (item.database ?? '').toLowerCase().includes(needle);
}

export function savedMatches(item: SavedQuery, search: string, database: string): boolean {
  const needle = search.trim().toLowerCase();
  if (database && (item.database ?? '') !== database) return false;
  if (!needle) return true;
  return [item.name, item.query, item.database ?? ''].some((field) => field.toLowerCase().includes(needle));
}

/** Milliseconds below a second, else seconds with two decimals. */
/** A failed entry's reason in the page's language, from its record where it kept one. */
export function historyErrorText(item: QueryHistoryItem): string {
  return item.error ? statementFailureMessage(reportedFailure(item.error, item.failure)) : '';
}

export function formatDuration(milliseconds: number): string {
  return milliseconds < 1000 ? `${milliseconds}ms` : `${(milliseconds / 1000).toFixed(2)}s`;
}

/** Month name, day, two-digit hour and minute in the page's language. */
export function formatHistoryTime(value: string | null | undefined, language: string): string {
  if (!value) return 'N/A';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) {
    logger.warn('Error formatting date:', value);
    return 'Invalid Date';
  }
  return shortDateTime(date, language);
}
