// The editor tabs of the main window. Saved query tabs are kept in web storage with their text
// and settings only: results stay in memory, so a large result can never fill the storage quota
// and take the saved tabs down with it.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

import { changedWritesOnly } from '../../core';
import { tabCloseSlice } from './tabCloseSlice';
import { tabListSlice } from './tabListSlice';
import { tabSelectionSlice } from './tabSelectionSlice';
import type { EditorTab, TabState } from './tabStoreTypes';
import { tabTitlesSlice } from './tabTitlesSlice';

export { setObjectStorageCloser } from './tabListSlice';
export type { EditorTab, EditorTabType, TabState } from './tabStoreTypes';
export { copySuffix, dataBrowserTabTitle, queryTabTitle, shownTabTitle } from './tabTitles';

export const TAB_STORAGE_KEY = 'tab-storage';
export const TAB_STORAGE_VERSION = 3;

export function newTabId(): string {
  return `tab-${Date.now()}-${Math.random().toString(36).slice(2, 11).padEnd(9, '0')}`;
}

const RESULT_FIELDS = ['queryResult', 'queryResults', 'executedQueries', 'executionTime'] as const;

/** A tab as web storage keeps it: everything but its results. */
export function withoutResults(tab: EditorTab): EditorTab {
  const copy = { ...tab };
  for (const field of RESULT_FIELDS) delete copy[field];
  return copy;
}

type PersistedTabs = Pick<TabState, 'tabs' | 'activeKey' | 'selectedDatabase' | 'selectedTimeRange'>;

export function persistedPart(state: TabState | PersistedTabs): PersistedTabs {
  const tabs = state.tabs.filter((tab) => tab.type === 'query' && tab.saved).map(withoutResults);
  return {
    tabs,
    activeKey: tabs.some((tab) => tab.id === state.activeKey) ? state.activeKey : '',
    selectedDatabase: state.selectedDatabase,
    selectedTimeRange: state.selectedTimeRange,
  };
}

/** One migration step chosen by the stored version; results found in old states are dropped. */
export function migrateTabs(stored: unknown, version: number): PersistedTabs {
  const state = {
    tabs: [],
    activeKey: '',
    selectedDatabase: '',
    ...(stored as Partial<PersistedTabs>),
  } as PersistedTabs;
  let tabs = Array.isArray(state.tabs) ? state.tabs : [];
  if (version === 0) return { ...state, tabs: tabs.map(withoutResults), selectedTimeRange: undefined };
  if (version === 1) {
    tabs = tabs.map((tab) => {
      const copy = withoutResults(tab);
      if (tab.type === 'data-browser') copy.autoLoad = false;
      else delete copy.autoLoad;
      return copy;
    });
    return { ...state, tabs };
  }
  if (version === 2) return persistedPart({ ...state, tabs });
  return { ...state, tabs: tabs.map(withoutResults) };
}

export const useTabStore = create<TabState>()(
  persist<TabState, [], [], PersistedTabs>(
    (set, get) => ({
      ...tabListSlice(set, get),
      ...tabSelectionSlice(set, get),
      ...tabCloseSlice(set, get),
      ...tabTitlesSlice(set, get),
    }),
    {
      name: TAB_STORAGE_KEY,
      version: TAB_STORAGE_VERSION,
      storage: createJSONStorage(changedWritesOnly),
      partialize: (state) => persistedPart(state),
      migrate: (stored, version) => migrateTabs(stored, version),
    },
  ),
);

/** The active tab, or nothing. */
export function useCurrentTab(): EditorTab | undefined {
  return useTabStore((state) => state.tabs.find((tab) => tab.id === state.activeKey));
}
