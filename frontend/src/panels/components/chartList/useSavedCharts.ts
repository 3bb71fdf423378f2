import { useCallback, useEffect, useState } from 'react';

import { logger } from '@core';
import { useTranslation } from '@i18n';

import { ChartListApi } from '../../api/chartListApi';
import { CHART_LIST_CHANGED, loadCharts, saveCharts, type SavedChart } from '../../utils/chartList';
import { notify } from './parts';

/** The saved charts and the active connection's databases, reloaded when either changes. */
export function useSavedCharts(activeConnectionId: string | null) {
  const { t } = useTranslation('visualization');
  const [charts, setCharts] = useState<SavedChart[]>([]);
  const [databases, setDatabases] = useState<string[]>([]);

  useEffect(() => {
    if (!activeConnectionId) return;
    let current = true;
    ChartListApi.getDatabases(activeConnectionId)
      .then((names) => {
        if (current) setDatabases(names);
      })
      .catch((error: unknown) => logger.error('加载数据库列表失败:', error));
    setCharts(loadCharts());
    return () => {
      current = false;
    };
  }, [activeConnectionId]);

  // A result's chart saved while the panel is open shows at once.
  useEffect(() => {
    const reload = () => setCharts(loadCharts());
    window.addEventListener(CHART_LIST_CHANGED, reload);
    return () => window.removeEventListener(CHART_LIST_CHANGED, reload);
  }, []);

  const store = useCallback(
    (next: SavedChart[]) => {
      setCharts(next);
      if (!saveCharts(next)) notify('error', t('chartList.saveFailed'));
    },
    [t],
  );

  const reload = useCallback(() => setCharts(loadCharts()), []);

  return { charts, databases, store, reload };
}
