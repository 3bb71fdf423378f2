// A tab in a window of its own: sent out by a drag or the menu, and back through the back end's
// event, or at start when its window went away with the program.
import { useEffect, type RefObject } from 'react';

import { currentWindowLabel, logger, safeListen, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { QueryApi } from '../../api/queryApi';
import {
  detachedRecords,
  forgetDetached,
  orphanedRecords,
  rememberDetached,
  type DetachedRecord as DetachedTabRecord,
} from '../../state/detachedTabs';
import { shownTabTitle, type EditorTab } from '../../state/useTabStore';
import { notify } from '../../utils/notify';

/** How results travel with a tab to and from its own window; the workbench plugs it in. */
export interface ResultHandover {
  offer(tabId: string, tab: EditorTab): void;
  take(tabId: string): Promise<Partial<EditorTab> | null>;
}

let handover: ResultHandover | null = null;
export function setResultHandover(next: ResultHandover | null): void {
  handover = next;
}

/** What changes the strip: its tabs (read through a ref) and the active one. */
export interface Strip {
  tabsRef: RefObject<EditorTab[]>;
  activeKey: string;
  onTabsChange(tabs: EditorTab[]): void;
  onActiveKeyChange(id: string): void;
}

export type ReturningTab = DetachedTabRecord & Partial<Omit<EditorTab, 'type'>>;

function toRecord(tab: EditorTab): DetachedTabRecord {
  const record: DetachedTabRecord = {
    id: tab.id,
    title: tab.title,
    content: tab.content,
    type: tab.type,
    modified: tab.modified,
  };
  if (tab.connectionId) record.connectionId = tab.connectionId;
  if (tab.database) record.database = tab.database;
  if (tab.tableName) record.tableName = tab.tableName;
  return record;
}

function isMainWindow(): boolean {
  try {
    return currentWindowLabel() === 'main';
  } catch {
    return false;
  }
}

/** Tabs come back: through the back end's event, and at start those whose windows went away with
 * the program (or were lost). */
function useReturningTabs(reattach: (tab: ReturningTab) => Promise<void>): void {
  // A detached tab comes back through the back end's event.
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let stopped = false;
    void safeListen<{ tab?: ReturningTab }>('reattach-tab', (event) => {
      const tab = event.payload?.tab;
      if (!tab) return;
      void reattach(tab);
    })
      .then((release) => {
        if (stopped) release();
        else unlisten = release;
      })
      .catch((error: unknown) => logger.warn('reattach-tab 监听失败:', error));
    return () => {
      stopped = true;
      unlisten?.();
    };
    // Registered once; the tab list is read through a ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!isMainWindow()) return;
    const kept = detachedRecords();
    if (kept.length === 0) return;
    void QueryApi.windows()
      .then((labels) => (Array.isArray(labels) ? labels : []))
      .catch(() => [] as string[])
      .then((labels) => {
        for (const record of orphanedRecords(kept, labels)) void reattach(record);
      });
    // Once, at mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export function useDetachedTabs(strip: Strip) {
  const { t } = useTranslation('tabs');
  const { tabsRef, activeKey, onTabsChange, onActiveKeyChange } = strip;

  const reattach = async (tab: ReturningTab): Promise<void> => {
    forgetDetached(tab.id);
    const results = (await handover?.take(tab.id).catch(() => null)) ?? {};
    const existing = tabsRef.current.find((entry) => entry.id === tab.id);
    if (existing) {
      onTabsChange(
        tabsRef.current.map((entry) =>
          entry.id === tab.id
            ? {
                ...entry,
                content: tab.content,
                modified: tab.modified ?? false,
                ...(tab.database ? { database: tab.database } : {}),
                ...results,
              }
            : entry,
        ),
      );
      onActiveKeyChange(tab.id);
      notify('info', t('notice.updated', { title: shownTabTitle(tab.title) }));
      return;
    }
    const restored: EditorTab = {
      ...(tab as EditorTab),
      type: (tab.type as EditorTab['type']) ?? 'query',
      modified: tab.modified ?? false,
      saved: false,
      ...results,
    };
    onTabsChange([...tabsRef.current, restored]);
    onActiveKeyChange(restored.id);
    notify('success', t('notice.returned', { title: shownTabTitle(tab.title) }));
  };

  const detach = async (tab: EditorTab, x: number, y: number): Promise<void> => {
    try {
      handover?.offer(tab.id, tab);
      rememberDetached({ ...toRecord(tab), modified: tab.modified || !tab.saved });
      await QueryApi.detach({
        label: `detached-tab-${tab.id}-${Date.now()}`,
        title: `📋 ${tab.title}`,
        x: Math.max(0, x - 200),
        y: Math.max(0, y - 100),
        width: 1000,
        height: 700,
        tab: toRecord(tab),
      });
      const rest = tabsRef.current.filter((entry) => entry.id !== tab.id);
      onTabsChange(rest);
      if (activeKey === tab.id && rest.length > 0) onActiveKeyChange((rest[0] as EditorTab).id);
      notify('success', t('notice.detached', { title: shownTabTitle(tab.title) }));
    } catch (error) {
      forgetDetached(tab.id);
      logger.error('创建分离窗口失败:', error);
      notify('error', `${t('notice.detach_failed')}: ${userErrorText(error)}`);
    }
  };

  useReturningTabs(reattach);
  return { reattach, detach };
}
