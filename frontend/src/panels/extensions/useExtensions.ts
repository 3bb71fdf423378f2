// The panel's records and what is done to them: loading, switching on and off, removing, testing
// and running; every outcome is said in a toast.
import { useCallback, useEffect, useState } from 'react';

import { logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { loadExtensionLists, type ExtensionLists } from '../api/extensionsApi';
import { useExtensionChanges } from './useExtensionChanges';
import { useExtensionRuns } from './useExtensionRuns';

const EMPTY: ExtensionLists = { plugins: [], api: [], webhooks: [], automation: [] };

/** Shows `busy` while `task` runs. */
function whileBusy(setBusy: (busy: boolean) => void, task: () => Promise<void>): Promise<void> {
  setBusy(true);
  return task().finally(() => setBusy(false));
}

export function useExtensions() {
  const { t } = useTranslation('extension');
  const [lists, setLists] = useState<ExtensionLists>(EMPTY);
  const [busy, setBusy] = useState(false);

  const load = useCallback(
    () =>
      whileBusy(setBusy, async () => {
        try {
          setLists(await loadExtensionLists());
        } catch (error) {
          logger.error('加载扩展数据失败:', error);
          showMessage.error(t('load_failed'));
          setLists(EMPTY);
        }
      }),
    [t],
  );
  useEffect(() => void load(), [load]);

  const { toggle, remove } = useExtensionChanges(setLists);
  const { testIntegration, triggerWebhook, executeRule } = useExtensionRuns(
    (task) => whileBusy(setBusy, task),
    setLists,
  );

  return { lists, busy, load, toggle, remove, testIntegration, triggerWebhook, executeRule };
}

export type Extensions = ReturnType<typeof useExtensions>;
