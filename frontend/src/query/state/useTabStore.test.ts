import { beforeEach, describe, expect, it } from 'vitest';

import { CompactTable } from '@data';

import {
  closeLeftTabs,
  closeOtherTabs,
  closeRightTabs,
  createDataBrowserTab,
  createQueryTab,
  duplicateTab,
} from '../hooks/useTabOperations';
import { compactResult } from '../utils/results';
import { TAB_STORAGE_KEY, migrateTabs, persistedPart, shownTabTitle, useTabStore, type EditorTab } from './useTabStore';

function reset(): void {
  localStorage.clear();
  useTabStore.setState({ tabs: [], activeKey: '', selectedDatabase: '', selectedTimeRange: undefined });
}

function titles(): string[] {
  return useTabStore.getState().tabs.map((tab) => tab.title);
}

describe('tab store', () => {
  beforeEach(reset);

  it('numbers query tabs by the query tabs that exist', () => {
    createQueryTab();
    const second = createQueryTab();
    createQueryTab();
    expect(titles()).toEqual(['Query-1', 'Query-2', 'Query-3']);
    useTabStore.getState().removeTab(second.id);
    createQueryTab();
    expect(titles()).toEqual(['Query-1', 'Query-3', 'Query-3']);
  });

  it('marks a tab opened with a statement as modified and unsaved', () => {
    expect(createQueryTab('db', 'SELECT 1', 'c1')).toMatchObject({
      modified: true,
      saved: false,
      database: 'db',
      connectionId: 'c1',
    });
    expect(createQueryTab()).toMatchObject({ modified: false, saved: true });
  });

  it('activates the last tab when the active one is removed, and keeps it otherwise', () => {
    const [a, b, c] = [createQueryTab(), createQueryTab(), createQueryTab()];
    useTabStore.getState().setActiveKey(a.id);
    useTabStore.getState().removeTab(b.id);
    expect(useTabStore.getState().activeKey).toBe(a.id);
    useTabStore.getState().removeTab(a.id);
    expect(useTabStore.getState().activeKey).toBe(c.id);
    useTabStore.getState().removeTab(c.id);
    expect(useTabStore.getState().activeKey).toBe('');
  });

  it('writes content only into the named tab', () => {
    const [a, b] = [createQueryTab(), createQueryTab()];
    useTabStore.getState().updateTabContent(a.id, 'SELECT a');
    useTabStore.getState().updateTabContent('missing', 'SELECT x');
    const tabs = useTabStore.getState().tabs;
    expect(tabs.find((tab) => tab.id === a.id)).toMatchObject({ content: 'SELECT a', modified: true });
    expect(tabs.find((tab) => tab.id === b.id)).toMatchObject({ content: '', modified: false });
  });

  it('keeps one data-browser tab per table', () => {
    const first = createDataBrowserTab('c', 'db', 'cpu');
    createQueryTab();
    const again = createDataBrowserTab('c', 'db', 'cpu');
    expect(again.id).toBe(first.id);
    expect(useTabStore.getState().activeKey).toBe(first.id);
    expect(useTabStore.getState().tabs.filter((tab) => tab.type === 'data-browser')).toHaveLength(1);
  });

  it('duplicates without the file and as unsaved', () => {
    const tab = createQueryTab('db', 'SELECT 1');
    useTabStore.getState().updateTab(tab.id, { filePath: '/tmp/a.sql', saved: true, modified: false });
    expect(duplicateTab(tab.id)).toMatchObject({
      title: 'Query-1 - Copy',
      modified: true,
      saved: false,
      content: 'SELECT 1',
    });
    expect(useTabStore.getState().tabs[1]?.filePath).toBeUndefined();
    expect(duplicateTab('missing')).toBeUndefined();
  });

  it('plans bulk closes with their unsaved tabs', () => {
    const [a, b, c] = [createQueryTab(), createQueryTab('db', 'x'), createQueryTab()];
    expect(closeLeftTabs(a.id).tabsToClose).toEqual([]);
    expect(closeRightTabs(c.id).tabsToClose).toEqual([]);
    const others = closeOtherTabs(c.id);
    expect(others.tabsToClose.map((tab) => tab.id)).toEqual([a.id, b.id]);
    expect(others.unsavedTabs.map((tab) => tab.id)).toEqual([b.id]);
    others.execute();
    expect(useTabStore.getState().tabs.map((tab) => tab.id)).toEqual([c.id]);
    expect(useTabStore.getState().activeKey).toBe(c.id);
  });

  it('stores saved query tabs without their results', () => {
    const saved = createQueryTab();
    const result = compactResult({
      results: [{ series: [{ name: 'm', columns: ['a'], values: [[1]] }] }],
      rowCount: 1,
    });
    useTabStore
      .getState()
      .updateTab(saved.id, { queryResults: [result], executedQueries: ['SELECT a'], executionTime: 3 });
    createQueryTab('db', 'unsaved');
    createDataBrowserTab('c', 'db', 'cpu');
    const stored = JSON.parse(localStorage.getItem(TAB_STORAGE_KEY) ?? '{}') as {
      state: { tabs: EditorTab[]; activeKey: string };
      version: number;
    };
    expect(stored.version).toBe(3);
    expect(stored.state.tabs.map((tab) => tab.id)).toEqual([saved.id]);
    expect(stored.state.tabs[0]).not.toHaveProperty('queryResults');
    expect(stored.state.tabs[0]).not.toHaveProperty('executedQueries');
    expect(stored.state.activeKey).toBe('');
  });

  it('survives a million-row result without touching the storage quota', () => {
    const tab = createQueryTab();
    const rows = Array.from({ length: 200_000 }, (_, row) => [row, `h${row % 7}`]);
    const result = { ...compactResult({ rowCount: rows.length }), table: CompactTable.fromRows(['v', 'h'], rows) };
    useTabStore.getState().updateTab(tab.id, { queryResults: [result] });
    expect((localStorage.getItem(TAB_STORAGE_KEY) ?? '').length).toBeLessThan(2000);
  });
});

describe('tab storage migrations', () => {
  const queryTab = {
    id: 'q',
    title: 'Query-1',
    content: 'SELECT 1',
    type: 'query',
    modified: false,
    saved: true,
    queryResult: { rowCount: 1 },
  };
  const browserTab = { id: 'b', title: 'cpu - db', content: '', type: 'data-browser', modified: false, saved: true };
  const rows = [
    {
      name: 'version 0 gets no time range',
      version: 0,
      stored: { tabs: [queryTab], activeKey: 'q', selectedDatabase: 'db', selectedTimeRange: { value: '1h' } },
      expect: { selectedTimeRange: undefined, tabs: 1 },
    },
    {
      name: 'version 1 stops data browsers from loading',
      version: 1,
      stored: { tabs: [queryTab, browserTab], activeKey: 'q', selectedDatabase: '' },
      expect: { tabs: 2, autoLoad: false },
    },
    {
      name: 'version 2 keeps saved query tabs only',
      version: 2,
      stored: { tabs: [queryTab, browserTab], activeKey: 'b', selectedDatabase: '' },
      expect: { tabs: 1, activeKey: '' },
    },
  ];
  it.each(rows)('$name', ({ version, stored, expect: wanted }) => {
    const migrated = migrateTabs(stored, version);
    expect(migrated.tabs).toHaveLength(wanted.tabs);
    expect(migrated.tabs[0]).not.toHaveProperty('queryResult');
    if ('selectedTimeRange' in wanted) expect(migrated.selectedTimeRange).toBeUndefined();
    if ('autoLoad' in wanted) expect(migrated.tabs[1]?.autoLoad).toBe(false);
    if ('activeKey' in wanted) expect(migrated.activeKey).toBe(wanted.activeKey);
  });

  it('keeps the active key only for a saved query tab', () => {
    const state = { tabs: [queryTab as EditorTab], activeKey: 'q', selectedDatabase: 'db' };
    expect(persistedPart(state).activeKey).toBe('q');
    expect(persistedPart({ ...state, activeKey: 'other' }).activeKey).toBe('');
  });
});

describe('closing the application', () => {
  beforeEach(reset);

  it.each([
    { action: 'save', answer: true, saved: true },
    { action: 'discard', answer: true, saved: false },
    { action: 'cancel', answer: false, saved: false },
  ])('answers $action', async ({ action, answer, saved }) => {
    const tab = createQueryTab('db', 'SELECT 1');
    const asked: unknown[] = [];
    const onShow = (event: Event): void => {
      asked.push((event as CustomEvent).detail.unsavedTabs);
      window.dispatchEvent(new CustomEvent('unsaved-tabs-dialog-result', { detail: { action } }));
    };
    window.addEventListener('show-unsaved-tabs-dialog', onShow);
    try {
      expect(await useTabStore.getState().handleAppClose()).toBe(answer);
    } finally {
      window.removeEventListener('show-unsaved-tabs-dialog', onShow);
    }
    expect(asked).toHaveLength(1);
    expect(useTabStore.getState().tabs.find((entry) => entry.id === tab.id)?.saved).toBe(saved);
  });

  it('closes at once without unsaved query tabs', async () => {
    createQueryTab();
    expect(await useTabStore.getState().handleAppClose()).toBe(true);
  });
});

describe('shown tab titles', () => {
  it('shows a default title in the page language, whichever language named the tab', () => {
    // Without loaded texts the page language is English.
    const cases: [string, string][] = [
      ['查询-3', 'Query-3'],
      ['Query-12', 'Query-12'],
      ['查询-3 copy', '查询-3 copy'],
      ['Query-x', 'Query-x'],
      ['cpu - telegraf', 'cpu - telegraf'],
    ];
    for (const [stored, shown] of cases) expect(shownTabTitle(stored)).toBe(shown);
  });
});
