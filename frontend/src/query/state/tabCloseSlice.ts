// Closing the app with unsaved query tabs: the unsaved tabs dialog is asked, and its answer kept.
import { detachedRecords, rememberDetached } from './detachedTabs';
import type { TabSlice } from './tabStoreTypes';

export const tabCloseSlice: TabSlice<'handleAppClose'> = (set, get) => ({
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
});
