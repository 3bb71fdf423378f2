// Retitling the open tabs after a change of language.
import { isI18nInitialised } from '../../i18n';
import { dataBrowserTabTitle, DEFAULT_QUERY_TITLE, queryTabTitle } from './tabTitles';
import type { TabSlice } from './tabStoreTypes';

export const tabTitlesSlice: TabSlice<'updateAllTabTitles'> = (set) => ({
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
});
