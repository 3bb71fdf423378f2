import { useEffect, useMemo, useState } from 'react';

import { showMessage, writeToClipboard } from '@core';
import { useTranslation } from '@i18n';
import { createQueryTab } from '@query';

import { historyMatches, savedMatches, useQueryHistoryData } from './useQueryHistory';

/** The history panel's lists, filtered by the search and database, kept fresh by the page's events. */
export function useHistoryPanel() {
  const { t } = useTranslation('query');
  const data = useQueryHistoryData();
  const { history, saved } = data;
  const [search, setSearch] = useState('');
  const [database, setDatabase] = useState('');

  // A statement saved elsewhere (the editor's "save query") shows up at once.
  const { loadSavedQueries } = saved;
  const { loadQueryHistory } = history;
  useEffect(() => {
    const reload = (): void => void loadSavedQueries();
    const reloadHistory = (): void => void loadQueryHistory();
    window.addEventListener('saved-queries-updated', reload);
    window.addEventListener('query-executed', reloadHistory);
    return () => {
      window.removeEventListener('saved-queries-updated', reload);
      window.removeEventListener('query-executed', reloadHistory);
    };
  }, [loadSavedQueries, loadQueryHistory]);

  const shownHistory = useMemo(
    () => history.historyItems.filter((item) => historyMatches(item, search, database)),
    [history.historyItems, search, database],
  );
  const shownSaved = useMemo(
    () => saved.savedQueries.filter((item) => savedMatches(item, search, database)),
    [saved.savedQueries, search, database],
  );
  const filtering = search.trim() !== '' || database !== '';

  const execute = (query: string, db: string | null | undefined, connectionId?: string): void => {
    createQueryTab(db ?? undefined, query, connectionId || undefined);
    showMessage.success(t('query_loaded_to_tab'));
  };
  const copy = async (query: string): Promise<void> => {
    const copied = await writeToClipboard(query, { showSuccess: false, showError: false });
    if (copied) showMessage.success(t('query_copied_to_clipboard'));
    else showMessage.error(t('copy_failed'));
  };

  return {
    ...data,
    search,
    setSearch,
    database,
    setDatabase,
    shownHistory,
    shownSaved,
    filtering,
    execute,
    copy,
  };
}
