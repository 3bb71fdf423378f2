import { beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../../i18n', async (original) => ({ ...(await original<object>()), isI18nInitialised: () => true }));

import { i18n } from '../../i18n';
import { useTabStore, type EditorTab } from './useTabStore';

const query = (id: string, title: string, more: Partial<EditorTab> = {}): EditorTab => ({
  id,
  title,
  content: '',
  type: 'query',
  modified: false,
  saved: true,
  ...more,
});

describe('tab titles after a change of language', () => {
  beforeAll(async () => {
    if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
    i18n.addResourceBundle('en-US', 'query', {
      query_tab_title: 'Query-{{number}}',
      data_browser_tab_title: '{{table}} - {{database}}',
    });
    i18n.addResourceBundle('zh-CN', 'query', {
      query_tab_title: '查询-{{number}}',
      data_browser_tab_title: '{{table}} @ {{database}}',
    });
  });

  it('renames the titles the program gave, and keeps the ones the user or a file gave', async () => {
    const tabs: [EditorTab, string][] = [
      [query('a', 'Query-1'), '查询-1'],
      [query('b', '查询-7'), '查询-7'],
      // A saved query's name that ends in digits is the user's.
      [query('c', 'Report 2024'), 'Report 2024'],
      [query('d', 'Query-3', { filePath: '/tmp/Query-3' }), 'Query-3'],
      [query('e', 'Query-1 - Copy'), 'Query-1 - Copy'],
      [
        query('f', 'cpu - telegraf', { type: 'data-browser', tableName: 'cpu', database: 'telegraf' }),
        'cpu @ telegraf',
      ],
      [query('g', 'bucket · store', { type: 's3-browser' }), 'bucket · store'],
    ];
    useTabStore.setState({ tabs: tabs.map(([tab]) => tab), activeKey: 'a' });
    await i18n.changeLanguage('zh-CN');
    useTabStore.getState().updateAllTabTitles();
    expect(useTabStore.getState().tabs.map((tab) => tab.title)).toEqual(tabs.map(([, title]) => title));

    await i18n.changeLanguage('en-US');
    useTabStore.getState().updateAllTabTitles();
    expect(
      useTabStore
        .getState()
        .tabs.map((tab) => tab.title)
        .slice(0, 3),
    ).toEqual(['Query-1', 'Query-7', 'Report 2024']);
  });
});
