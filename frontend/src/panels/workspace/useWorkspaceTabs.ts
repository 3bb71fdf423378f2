import { useCallback, useEffect, useMemo, useState } from 'react';

import { logger, showMessage } from '@core';
import { WorkspaceApi } from '@connections';
import { useTranslation } from '@i18n';
import { useTabStore } from '@query';

import { failureMessage } from '../api/call';
import { isAlreadyOpen, type WorkspaceTab } from './workspaceTab';

/** The saved workspace tabs, which of them are open in the editor, and the chosen ones. */
export function useWorkspaceTabs() {
  const { t } = useTranslation('menu');
  const openTabs = useTabStore((state) => state.tabs);
  const [tabs, setTabs] = useState<WorkspaceTab[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [loading, setLoading] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const list = ((await WorkspaceApi.getWorkspaceTabs()) ?? []) as WorkspaceTab[];
      setTabs(list);
      setSelected((current) => new Set([...current].filter((id) => list.some((tab) => tab.id === id))));
    } catch (error) {
      logger.error('加载工作区标签页失败:', error);
      showMessage.error(`${t('workspace.load_failed')}: ${failureMessage(error)}`);
    } finally {
      setLoading(false);
    }
  }, [t]);

  useEffect(() => {
    void load();
    const reload = (): void => void load();
    window.addEventListener('workspace-updated', reload);
    return () => window.removeEventListener('workspace-updated', reload);
  }, [load]);

  const openIds = useMemo(
    () => new Set(tabs.filter((tab) => isAlreadyOpen(tab, openTabs)).map((tab) => tab.id)),
    [tabs, openTabs],
  );

  const toggle = (tab: WorkspaceTab): void => {
    if (openIds.has(tab.id)) return;
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(tab.id)) next.delete(tab.id);
      else next.add(tab.id);
      return next;
    });
  };

  return { tabs, setTabs, selected, setSelected, loading, load, openIds, toggle };
}

export type WorkspaceTabs = ReturnType<typeof useWorkspaceTabs>;
