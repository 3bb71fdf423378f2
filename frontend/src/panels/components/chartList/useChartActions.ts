import { useState } from 'react';

import { useTranslation } from '@i18n';

import { buildSavedChartOption, type SavedChart, type SavedChartType } from '../../utils/chartList';
import { notify } from './parts';
import { useChartRun } from './useChartRun';
import { useSavedCharts } from './useSavedCharts';

export interface ChartForm {
  title: string;
  type: SavedChartType;
  query: string;
  database: string;
}

export const EMPTY_FORM: ChartForm = { title: '', type: 'line', query: '', database: '' };

export interface Renaming {
  id: string;
  title: string;
}

/** The panel's charts and what it does with them: create, refresh, rename and delete. */
export function useChartActions(activeConnectionId: string | null, dark: boolean) {
  const { t } = useTranslation('visualization');
  const { charts, databases, store, reload } = useSavedCharts(activeConnectionId);
  const { running, run, optionOf } = useChartRun(activeConnectionId, dark);
  const [renaming, setRenaming] = useState<Renaming | null>(null);

  /** Whether the chart was made; an incomplete form or a failed query leaves the form open. */
  const create = async (form: ChartForm): Promise<boolean> => {
    if (!form.title.trim() || !form.query.trim() || !form.database) {
      notify('error', t('chartList.incomplete'));
      return false;
    }
    const now = new Date();
    const record: SavedChart = {
      id: `chart-${now.getTime()}`,
      title: form.title.trim(),
      type: form.type,
      query: form.query.trim(),
      database: form.database,
      connectionId: activeConnectionId ?? '',
      createdAt: now,
      updatedAt: now,
    };
    const result = await run(record);
    const options = buildSavedChartOption(record.type, result, dark);
    if (!options) return false;
    store([...charts, { ...record, options }]);
    notify('success', t('chartList.created'));
    return true;
  };

  const refresh = async (chart: SavedChart): Promise<void> => {
    const options = optionOf(chart, await run(chart));
    if (!options) return;
    store(charts.map((entry) => (entry.id === chart.id ? { ...entry, options, updatedAt: new Date() } : entry)));
    notify('success', t('chartList.refreshed'));
  };

  const rename = (): void => {
    if (!renaming) return;
    const title = renaming.title.trim();
    if (!title) return;
    store(charts.map((entry) => (entry.id === renaming.id ? { ...entry, title, updatedAt: new Date() } : entry)));
    setRenaming(null);
    notify('success', t('chartList.renamed'));
  };

  const remove = (chart: SavedChart): void => {
    store(charts.filter((entry) => entry.id !== chart.id));
    notify('success', t('chartList.deleted'));
  };

  return { charts, databases, reload, running, create, refresh, renaming, setRenaming, rename, remove };
}
