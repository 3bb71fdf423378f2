// What the performance monitor shows and how it is kept fresh: the figures of every watched data
// source, the history of the chosen one, and the choices that pick them.
import { useCallback, useEffect, useRef, useState } from 'react';

import { logger, showMessage, type OwnResources } from '@core';
import { useConnectionStore, useOpenedDatabasesStore } from '@connections';
import { useTranslation } from '@i18n';

import { call, failureMessage } from '../api/call';
import { sourceKey, type DatasourcePerformance, type HistoryPoint, type TimeRange } from './performanceModel';

const REFRESH_MS = 30_000;

export interface MonitorData {
  /** Whether any source is open or connected; none means there is nothing to measure. */
  watched: boolean;
  list: DatasourcePerformance[];
  history: HistoryPoint[];
  resources: OwnResources | null;
  selected: string | null;
  range: TimeRange;
  autoRefresh: boolean;
  setAutoRefresh: (on: boolean) => void;
  loading: boolean;
  chooseRange: (next: TimeRange) => void;
  /** Selects a source, or clears the selection when it is the selected one. */
  choose: (entry: DatasourcePerformance) => void;
}

/** The history of one source over a range; the last request wins, an earlier answer arriving late is dropped. */
function useHistory() {
  const [history, setHistory] = useState<HistoryPoint[]>([]);
  const [resources, setResources] = useState<OwnResources | null>(null);
  const historyRequest = useRef(0);
  const loadHistory = useCallback(async (key: string, chosen: TimeRange) => {
    const request = ++historyRequest.current;
    try {
      const answer = await call('get_datasource_performance_history', {
        datasourceKey: key,
        timeRange: chosen,
      });
      if (request === historyRequest.current) {
        setHistory(answer?.history ?? []);
        setResources(answer?.resources ?? null);
      }
    } catch (error) {
      logger.error('获取历史数据失败:', error);
    }
  }, []);
  return { history, setHistory, resources, loadHistory };
}

/** The monitor's figures, refreshed every 30 seconds while auto refresh is on. */
export function useMonitorData(): MonitorData {
  const { t } = useTranslation('menu');
  const opened = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  // A connected connection counts though nothing of it is open in the tree: the back end adds it.
  const connectedCount = useConnectionStore(
    (state) => Object.values(state.connectionStatuses ?? {}).filter((entry) => entry.status === 'connected').length,
  );
  const watched = opened.length > 0 || connectedCount > 0;
  const [list, setList] = useState<DatasourcePerformance[]>([]);
  const { history, setHistory, resources, loadHistory } = useHistory();
  const [selected, setSelected] = useState<string | null>(null);
  const [range, setRange] = useState<TimeRange>('24h');
  const [autoRefresh, setAutoRefresh] = useState(true);
  const [loading, setLoading] = useState(false);
  const latest = useRef({ selected, range, list });
  latest.current = { selected, range, list };

  const load = useCallback(async () => {
    if (!watched) {
      setList([]);
      setHistory([]);
      return;
    }
    setLoading(true);
    try {
      const answer =
        (await call('get_opened_datasources_performance', {
          openedDatasources: opened,
        })) ?? [];
      setList(answer);
      const first = answer[0];
      const key = latest.current.selected ?? (first ? sourceKey(first) : null);
      if (key) await loadHistory(key, latest.current.range);
    } catch (error) {
      logger.error('获取性能数据失败:', error);
      showMessage.error(t('monitor.load_failed', { error: failureMessage(error) }));
    } finally {
      setLoading(false);
    }
  }, [opened, watched, loadHistory, setHistory, t]);

  useEffect(() => {
    void load();
    if (!autoRefresh) return undefined;
    const timer = setInterval(() => void load(), REFRESH_MS);
    return () => clearInterval(timer);
    // A connection that connects or goes is shown at once, not at the next refresh.
  }, [load, autoRefresh, connectedCount]);

  const chooseRange = (next: TimeRange): void => {
    setRange(next);
    const first = list[0];
    const key = selected ?? (first ? sourceKey(first) : null);
    if (key) void loadHistory(key, next);
  };

  const choose = (entry: DatasourcePerformance): void => {
    const key = sourceKey(entry);
    if (selected === key) {
      setSelected(null);
      return;
    }
    setSelected(key);
    void loadHistory(key, range);
  };

  return {
    watched,
    list,
    history,
    resources,
    selected,
    range,
    autoRefresh,
    setAutoRefresh,
    loading,
    chooseRange,
    choose,
  };
}
