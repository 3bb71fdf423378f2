// The tab operations that the explorer, the tab bar and the tab editor call.
import { useMemo } from 'react';

import {
  copySuffix,
  dataBrowserTabTitle,
  newTabId,
  queryTabTitle,
  useTabStore,
  type EditorTab,
} from '../state/useTabStore';

export interface CloseTabsPlan {
  tabsToClose: EditorTab[];
  unsavedTabs: EditorTab[];
  execute(): void;
}

const store = useTabStore;

export function createQueryTab(database?: string, query?: string, connectionId?: string): EditorTab {
  const { tabs, addTab } = store.getState();
  const number = tabs.filter((tab) => tab.type === 'query').length + 1;
  const content = query ?? '';
  const hasContent = content.trim() !== '';
  const tab: EditorTab = {
    id: newTabId(),
    title: queryTabTitle(number),
    content,
    type: 'query',
    modified: hasContent,
    saved: !hasContent,
  };
  if (database) tab.database = database;
  if (connectionId) tab.connectionId = connectionId;
  addTab(tab);
  return tab;
}

export function refreshDataBrowserTab(id: string): void {
  store.getState().updateTab(id, { isLoading: true, refreshTrigger: Date.now() });
}

/** The open tab `matches` finds, made active (then `found` runs); without one, the tab `make` gives, added. */
function activateOrAdd(
  matches: (tab: EditorTab) => boolean,
  make: () => EditorTab,
  found?: (tab: EditorTab) => void,
): EditorTab {
  const state = store.getState();
  const existing = state.tabs.find(matches);
  if (existing) {
    state.setActiveKey(existing.id);
    found?.(existing);
    return existing;
  }
  const tab = make();
  state.addTab(tab);
  return tab;
}

/** A new tab of a browser view: nothing in its editor, nothing to save. */
function viewTab(type: EditorTab['type'], title: string, more: Partial<EditorTab>): EditorTab {
  return { id: newTabId(), title, content: '', type, modified: false, saved: true, ...more };
}

export function createDataBrowserTab(connectionId: string, database: string, tableName: string): EditorTab {
  return activateOrAdd(
    (tab) =>
      tab.type === 'data-browser' &&
      tab.connectionId === connectionId &&
      tab.database === database &&
      tab.tableName === tableName,
    () =>
      viewTab('data-browser', dataBrowserTabTitle(tableName, database), {
        connectionId,
        database,
        tableName,
        isLoading: true,
      }),
    (existing) => refreshDataBrowserTab(existing.id),
  );
}

/** The title of an object-storage tab: the bucket with its connection, since two stores may hold
 * buckets of one name; the connection alone for its bucket list. */
export function s3BrowserTabTitle(connectionName: string, bucket?: string): string {
  return bucket ? `${bucket} · ${connectionName}` : connectionName;
}

/** The tab of the connection's bucket (its bucket list without one): a tab belongs to both. */
export function createS3BrowserTab(connectionId: string, connectionName: string, defaultBucket?: string): EditorTab {
  const bucket = defaultBucket ?? '';
  return activateOrAdd(
    (tab) => tab.type === 's3-browser' && tab.connectionId === connectionId && (tab.defaultBucket ?? '') === bucket,
    () =>
      viewTab('s3-browser', s3BrowserTabTitle(connectionName, defaultBucket), {
        connectionId,
        connectionName,
        closable: true,
        ...(defaultBucket ? { defaultBucket } : {}),
      }),
  );
}

/** A copy of a tab with a new id; unsaved, and tied to no file. */
export function tabCopy(source: EditorTab, makeId: () => string = newTabId): EditorTab {
  const copy: EditorTab = {
    ...source,
    id: makeId(),
    title: `${source.title}${copySuffix()}`,
    modified: true,
    saved: false,
  };
  delete copy.filePath;
  delete copy.workspacePath;
  return copy;
}

/** Adds a copy of the tab to the store. */
export function duplicateTab(id: string, makeId: () => string = newTabId): EditorTab | undefined {
  const state = store.getState();
  const source = state.tabs.find((tab) => tab.id === id);
  if (!source) return undefined;
  const copy = tabCopy(source, makeId);
  state.addTab(copy);
  return copy;
}

function plan(tabsToClose: EditorTab[], after?: () => void): CloseTabsPlan {
  return {
    tabsToClose,
    unsavedTabs: tabsToClose.filter((tab) => tab.modified),
    execute: () => {
      for (const tab of tabsToClose) store.getState().removeTab(tab.id);
      after?.();
    },
  };
}

export function closeOtherTabs(id: string): CloseTabsPlan {
  const { tabs } = store.getState();
  return plan(
    tabs.filter((tab) => tab.id !== id),
    () => store.getState().setActiveKey(id),
  );
}

export function closeLeftTabs(id: string): CloseTabsPlan {
  const { tabs } = store.getState();
  const index = tabs.findIndex((tab) => tab.id === id);
  return plan(index <= 0 ? [] : tabs.slice(0, index));
}

export function closeRightTabs(id: string): CloseTabsPlan {
  const { tabs } = store.getState();
  const index = tabs.findIndex((tab) => tab.id === id);
  return plan(index < 0 || index === tabs.length - 1 ? [] : tabs.slice(index + 1));
}

export function getUnsavedTabs(): EditorTab[] {
  return store.getState().tabs.filter((tab) => tab.modified);
}

export function saveTab(id: string): void {
  store.getState().updateTab(id, { saved: true, modified: false });
}

export interface TabOperations {
  createQueryTab: typeof createQueryTab;
  createDataBrowserTab: typeof createDataBrowserTab;
  createS3BrowserTab: typeof createS3BrowserTab;
  refreshDataBrowserTab: typeof refreshDataBrowserTab;
  duplicateTab: typeof duplicateTab;
  closeOtherTabs: typeof closeOtherTabs;
  closeLeftTabs: typeof closeLeftTabs;
  closeRightTabs: typeof closeRightTabs;
  getUnsavedTabs: typeof getUnsavedTabs;
  saveTab: typeof saveTab;
  removeTab(id: string): void;
  updateTab(id: string, changes: Partial<EditorTab>): void;
  updateTabContent(id: string, content: string): void;
  setActiveKey(id: string): void;
  clearAllTabs(): void;
}

export function useTabOperations(): TabOperations {
  return useMemo(
    () => ({
      createQueryTab,
      createDataBrowserTab,
      createS3BrowserTab,
      refreshDataBrowserTab,
      duplicateTab,
      closeOtherTabs,
      closeLeftTabs,
      closeRightTabs,
      getUnsavedTabs,
      saveTab,
      removeTab: (id: string) => store.getState().removeTab(id),
      updateTab: (id: string, changes: Partial<EditorTab>) => store.getState().updateTab(id, changes),
      updateTabContent: (id: string, content: string) => store.getState().updateTabContent(id, content),
      setActiveKey: (id: string) => store.getState().setActiveKey(id),
      clearAllTabs: () => store.getState().clearAllTabs(),
    }),
    [],
  );
}
