// The editor tabs of the main window. Saved query tabs are kept in web storage with their text
// and settings only: results stay in memory, so a large result can never fill the storage quota
// and take the saved tabs down with it.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

import { changedWritesOnly, logger } from '../../core';
import { isI18nInitialised, lookUp } from '../../i18n';
import { detachedRecords, rememberDetached } from './detachedTabs';
import type { StoredResult } from '../utils/results';
import type { TimeFilter } from '../utils/timeFilter';

export type EditorTabType = 'query' | 'data-browser' | 's3-browser' | 'table' | 'database';

export interface EditorTab {
  id: string;
  title: string;
  content: string;
  type: EditorTabType;
  modified: boolean;
  saved: boolean;
  database?: string;
  connectionId?: string;
  tableName?: string;
  isLoading?: boolean;
  refreshTrigger?: number;
  autoLoad?: boolean;
  connectionName?: string;
  defaultBucket?: string;
  closable?: boolean;
  filePath?: string;
  workspacePath?: string;
  /** The saved query this tab was saved as. */
  savedQueryId?: string;
  queryResult?: StoredResult;
  queryResults?: StoredResult[];
  executedQueries?: string[];
  executionTime?: number;
}

export interface TabState {
  tabs: EditorTab[];
  activeKey: string;
  selectedDatabase: string;
  selectedTimeRange?: TimeFilter;
  setTabs(tabs: EditorTab[]): void;
  addTab(tab: EditorTab): void;
  removeTab(id: string): void;
  updateTab(id: string, changes: Partial<EditorTab>): void;
  updateTabContent(id: string, content: string): void;
  setActiveKey(id: string): void;
  setSelectedDatabase(name: string): void;
  setSelectedTimeRange(range: TimeFilter | undefined): void;
  clearAllTabs(): void;
  handleAppClose(): Promise<boolean>;
  updateAllTabTitles(): void;
}

export const TAB_STORAGE_KEY = 'tab-storage';
export const TAB_STORAGE_VERSION = 3;

/** Clears the opened-object-storage mark of a connection; the workbench plugs it in. */
let closeObjectStorage: (connectionId: string) => void = () => undefined;
export function setObjectStorageCloser(closer: (connectionId: string) => void): void {
  closeObjectStorage = closer;
}

export function newTabId(): string {
  return `tab-${Date.now()}-${Math.random().toString(36).slice(2, 11).padEnd(9, '0')}`;
}

function translated(key: string, params: Record<string, unknown>, fallback: string): string {
  if (!isI18nInitialised()) return fallback;
  return lookUp(key, params, true) ?? fallback;
}

export function queryTabTitle(number: number): string {
  return translated('query:query_tab_title', { number }, `Query-${number}`);
}

// The title a new query tab gets, in either language.
const DEFAULT_QUERY_TITLE = /^(?:Query|查询)-(\d+)$/;

/** A tab's title as shown: a default query title reads in the page's language, whichever language named it. */
export function shownTabTitle(title: string): string {
  const numbered = DEFAULT_QUERY_TITLE.exec(title);
  return numbered ? queryTabTitle(Number(numbered[1])) : title;
}

/** What a copied tab's title gets after the original's, in the page's language. */
export function copySuffix(): string {
  return translated('tabs:copy_suffix', {}, ' - Copy');
}

export function dataBrowserTabTitle(table: string, database: string): string {
  return translated('query:data_browser_tab_title', { table, database }, `${table} - ${database}`);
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
      tabs: [],
      activeKey: '',
      selectedDatabase: '',
      selectedTimeRange: undefined,

      setTabs: (tabs) => set({ tabs }),

      addTab: (tab) => {
        logger.info('📑 [TabStore] 添加标签页:', {
          id: tab.id,
          title: tab.title,
          type: tab.type,
          contentLength: tab.content.length,
          preview: tab.content.slice(0, 50),
        });
        set((state) => ({ tabs: [...state.tabs, tab], activeKey: tab.id }));
      },

      removeTab: (id) => {
        const state = get();
        const removed = state.tabs.find((tab) => tab.id === id);
        if (!removed) return;
        const tabs = state.tabs.filter((tab) => tab.id !== id);
        // A store's other bucket tabs keep it open.
        const connection = removed.type === 's3-browser' ? removed.connectionId : undefined;
        if (connection && !tabs.some((tab) => tab.type === 's3-browser' && tab.connectionId === connection))
          closeObjectStorage(connection);
        let activeKey = state.activeKey;
        if (state.activeKey === id) activeKey = tabs.length > 0 ? (tabs[tabs.length - 1] as EditorTab).id : '';
        set({ tabs, activeKey });
      },

      updateTab: (id, changes) => {
        if (changes.content !== undefined) {
          logger.debug('[TabStore] 更新标签页:', id, changes.content.length, changes.content.slice(0, 50));
        }
        set((state) => ({ tabs: state.tabs.map((tab) => (tab.id === id ? { ...tab, ...changes } : tab)) }));
      },

      updateTabContent: (id, content) => {
        const tab = get().tabs.find((entry) => entry.id === id);
        if (!tab) {
          logger.error('[TabStore] 标签页不存在:', id);
          return;
        }
        if (tab.content === content) return;
        set((state) => ({
          tabs: state.tabs.map((entry) => (entry.id === id ? { ...entry, content, modified: true } : entry)),
        }));
      },

      setActiveKey: (id) => set({ activeKey: id }),
      setSelectedDatabase: (name) => set({ selectedDatabase: name }),
      setSelectedTimeRange: (range) => set({ selectedTimeRange: range }),
      clearAllTabs: () => set({ tabs: [], activeKey: '', selectedDatabase: '' }),

      handleAppClose: () => {
        const open = new Set(get().tabs.map((tab) => tab.id));
        // Tabs out in their own windows are asked about as well.
        const away = detachedRecords()
          .filter((record) => record.modified && record.type === 'query' && !open.has(record.id))
          .map((record) => ({ ...record, type: 'query' as const, saved: false }));
        const unsaved = [...get().tabs.filter((tab) => tab.type === 'query' && !tab.saved), ...away];
        if (unsaved.length === 0) return Promise.resolve(true);
        return new Promise<boolean>((resolve) => {
          const onResult = (event: Event): void => {
            window.removeEventListener('unsaved-tabs-dialog-result', onResult);
            const action = (event as CustomEvent<{ action?: string }>).detail?.action;
            if (action === 'save') {
              for (const record of away) rememberDetached({ ...record, modified: false });
              const ids = new Set(unsaved.map((tab) => tab.id));
              set((state) => ({
                tabs: state.tabs.map((tab) => (ids.has(tab.id) ? { ...tab, saved: true, modified: false } : tab)),
              }));
              resolve(true);
            } else resolve(action === 'discard');
          };
          window.addEventListener('unsaved-tabs-dialog-result', onResult);
          window.dispatchEvent(new CustomEvent('show-unsaved-tabs-dialog', { detail: { unsavedTabs: unsaved } }));
        });
      },

      updateAllTabTitles: () => {
        if (!isI18nInitialised()) return;
        set((state) => ({
          tabs: state.tabs.map((tab) => {
            // Only a default title follows the language: a saved query's name that ends in digits
            // ("Report 2024") is the user's and stays.
            if (tab.type === 'query') {
              const number = DEFAULT_QUERY_TITLE.exec(tab.title)?.[1];
              return number && !tab.filePath ? { ...tab, title: queryTabTitle(Number(number)) } : tab;
            }
            if (tab.type === 'data-browser' && tab.tableName && tab.database) {
              return { ...tab, title: dataBrowserTabTitle(tab.tableName, tab.database) };
            }
            return tab;
          }),
        }));
      },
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
