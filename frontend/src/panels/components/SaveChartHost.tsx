// Takes the in-page event "save-result-chart": a result's chart is kept in the visualization
// panel's list, with its statement, so that it shows after a restart and can be refreshed.
import { useEffect } from 'react';

import { showMessage, takePageEvent } from '@core';
import { t } from '@i18n';

import { appendChart, type SavedChart } from '../utils/chartList';

type SavedResultChart = Omit<SavedChart, 'id' | 'createdAt' | 'updatedAt'>;

export function SaveChartHost(): null {
  useEffect(() => {
    const onSave = (event: Event): void => {
      const chart = (event as CustomEvent<SavedResultChart>).detail;
      takePageEvent(event, true);
      const now = new Date();
      if (appendChart({ ...chart, id: `chart-${now.getTime()}`, createdAt: now, updatedAt: now })) {
        showMessage.success(t('visualization:chartList.savedFromResult'), undefined, 'visualization');
      } else showMessage.error(t('visualization:chartList.saveFailed'), undefined, 'visualization');
    };
    document.addEventListener('save-result-chart', onSave);
    return () => document.removeEventListener('save-result-chart', onSave);
  }, []);
  return null;
}
