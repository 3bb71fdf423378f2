import { useState } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { userErrorText } from '@core';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';
import { CHART_COLORS, compactResult, resultChartCard, useChartTexts, useLocalTime, type QueryResult } from '@query';

import { ChartListApi } from '../../api/chartListApi';
import { buildSavedChartOption, type SavedChart } from '../../utils/chartList';
import { notify } from './parts';

export type ChartRunInput = Pick<SavedChart, 'database' | 'query'> & { connectionId?: string; language?: string };

/** Runs a saved chart's query and draws its option again; `running` while one is under way. */
export function useChartRun(activeConnectionId: string | null, dark: boolean) {
  const { t, i18n } = useTranslation('visualization');
  const connectionKinds = useConnectionStore(
    useShallow((state) => Object.fromEntries(state.connections.map((entry) => [entry.id, entry.dbType ?? '']))),
  );
  const [running, setRunning] = useState(false);
  const resultTexts = useChartTexts(useLocalTime(i18n.language));

  // A saved chart's query runs on the connection it was made with while that one exists: its
  // database belongs there, not to whichever connection is active now.
  const run = async (chart: ChartRunInput): Promise<QueryResult | null> => {
    const stored = chart.connectionId && chart.connectionId in connectionKinds ? chart.connectionId : null;
    const connectionId = stored ?? activeConnectionId;
    if (!connectionId) return null;
    setRunning(true);
    try {
      // A chart saved from a result keeps its statement's language; the panel's own speak InfluxQL.
      const language =
        (stored && chart.language) ||
        (connectionKinds[connectionId]?.toLowerCase() === 'iotdb' ? 'iotdb-sql' : 'influxql');
      return await ChartListApi.runQuery(connectionId, chart.database, chart.query, language);
    } catch (error) {
      notify('error', t('chartList.queryFailed', { error: userErrorText(error, 'plain') }));
      return null;
    } finally {
      setRunning(false);
    }
  };

  /** A result's chart is drawn again as the result view drew it; the panel's own from the first series. */
  const optionOf = (chart: SavedChart, result: QueryResult | null): Record<string, unknown> | null => {
    if (!chart.chartSettings) return buildSavedChartOption(chart.type, result, dark);
    if (!result) return null;
    const colors = CHART_COLORS[dark ? 'dark' : 'light'];
    return (
      resultChartCard(compactResult(result), chart.query, chart.chartSettings, colors, resultTexts)?.options ?? null
    );
  };

  return { running, run, optionOf };
}
