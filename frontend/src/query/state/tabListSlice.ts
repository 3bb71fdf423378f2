// The open tabs and the active one: adding, closing and changing them.
import { logger } from '../../core';
import type { EditorTab, TabSlice } from './tabStoreTypes';

/** Clears the opened-object-storage mark of a connection; the workbench plugs it in. */
let closeObjectStorage: (connectionId: string) => void = () => undefined;
export function setObjectStorageCloser(closer: (connectionId: string) => void): void {
  closeObjectStorage = closer;
}

type ListMembers =
  | 'tabs'
  | 'activeKey'
  | 'setTabs'
  | 'addTab'
  | 'removeTab'
  | 'updateTab'
  | 'updateTabContent'
  | 'setActiveKey'
  | 'clearAllTabs';

export const tabListSlice: TabSlice<ListMembers> = (set, get) => ({
  tabs: [],
  activeKey: '',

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
  clearAllTabs: () => set({ tabs: [], activeKey: '', selectedDatabase: '' }),
});
