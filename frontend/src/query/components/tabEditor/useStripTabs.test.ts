import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { useTabStore, type EditorTab } from '../../state/useTabStore';
import type { StoredResult } from '../../utils/results';
import { differInResultsAlone, useStripTabs } from './useStripTabs';

const result = { table: { rowCount: 3 } } as unknown as StoredResult;
const tab = (changes: Partial<EditorTab> = {}): EditorTab => ({
  id: 't1',
  title: 'Query 1',
  content: 'SELECT * FROM cpu',
  type: 'query',
  modified: false,
  saved: true,
  ...changes,
});

afterEach(() => useTabStore.setState({ tabs: [], activeKey: '' }));

describe('differInResultsAlone', () => {
  const shown = [tab()];
  it.each([
    {
      name: 'new results',
      next: [tab({ queryResults: [result], executedQueries: ['q'], executionTime: 4 })],
      alone: true,
    },
    { name: 'results taken away', next: [tab({ queryResult: undefined })], alone: true },
    { name: 'the same list', next: shown, alone: false },
    { name: 'a new text', next: [tab({ content: 'SELECT 1', queryResults: [result] })], alone: false },
    { name: 'a new title', next: [tab({ title: 'Query 2' })], alone: false },
    { name: 'a tab more', next: [tab(), tab({ id: 't2' })], alone: false },
    { name: 'another tab in its place', next: [tab({ id: 't2' })], alone: false },
  ])('$name', ({ next, alone }) => {
    expect(differInResultsAlone(shown, next)).toBe(alone);
  });
});

describe('useStripTabs', () => {
  it('keeps its tabs while results alone arrive, then takes them', async () => {
    useTabStore.setState({ tabs: [tab()], activeKey: 't1' });
    const { result: strip } = renderHook(() => useStripTabs());
    const before = strip.current;
    act(() => useTabStore.getState().updateTab('t1', { queryResults: [result], queryResult: result }));
    expect(strip.current).toBe(before);
    // Duplicating or detaching the tab afterwards takes its new results along.
    await waitFor(() => expect(strip.current).toBe(useTabStore.getState().tabs));
    expect(strip.current[0]?.queryResults).toEqual([result]);
  });

  it('takes any other change at once', () => {
    useTabStore.setState({ tabs: [tab()], activeKey: 't1' });
    const { result: strip } = renderHook(() => useStripTabs());
    act(() => useTabStore.getState().updateTab('t1', { title: 'Renamed', queryResults: [result] }));
    expect(strip.current).toBe(useTabStore.getState().tabs);
  });
});
