// What follows the shown tab: the active connection, the workbench's reports and the result panel.
import { useEffect, useRef } from 'react';

import { useConnectionStore } from '@connections';

import { useTabStore, type EditorTab } from '../../state/useTabStore';
import type { TabEditorProps } from './types';

/** The menu, the toolbar and the shortcuts act on the shown tab's connection, and with no tab on
 * the tree's selection; connecting elsewhere in the meantime makes that one active until the next switch. */
export function useFollowedConnection(activeTab: EditorTab | undefined, activeKey: string): void {
  const shownConnectionId = activeTab?.connectionId;
  useEffect(() => {
    const store = useConnectionStore.getState();
    if (shownConnectionId && shownConnectionId !== store.activeConnectionId)
      store.setActiveConnection(shownConnectionId);
  }, [activeKey, shownConnectionId]);
  const treeConnectionId = useConnectionStore((state) => state.treeConnectionId);
  const hasTab = activeTab !== undefined;
  useEffect(() => {
    const store = useConnectionStore.getState();
    if (!hasTab && treeConnectionId && treeConnectionId !== store.activeConnectionId)
      store.setActiveConnection(treeConnectionId);
  }, [hasTab, treeConnectionId]);
}

/** The workbench hears of the shown tab's type and the number of tabs, and hands over its time range once. */
export function useWorkbenchReports(
  activeTab: EditorTab | undefined,
  tabs: readonly EditorTab[],
  props: Pick<TabEditorProps, 'onActiveTabTypeChange' | 'onTabCountChange' | 'currentTimeRange'>,
): void {
  const { onActiveTabTypeChange, onTabCountChange, currentTimeRange } = props;
  // Without an active tab, or with a stale one, the last tab becomes active.
  const activeKey = useTabStore((state) => state.activeKey);
  useEffect(() => {
    if (tabs.length > 0 && !tabs.some((tab) => tab.id === activeKey))
      useTabStore.getState().setActiveKey((tabs[tabs.length - 1] as EditorTab).id);
  }, [tabs, activeKey]);
  const activeTabType = activeTab?.type;
  useEffect(() => {
    if (activeTabType) onActiveTabTypeChange?.(activeTabType);
  }, [activeTabType, onActiveTabTypeChange]);
  useEffect(() => onTabCountChange?.(tabs.length), [tabs.length, onTabCountChange]);
  useEffect(() => {
    if (currentTimeRange && !useTabStore.getState().selectedTimeRange)
      useTabStore.getState().setSelectedTimeRange(currentTimeRange);
    // Once, at mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

/** The result panel shows the active tab's own results: switching tabs restores each one's, and a
 * run that ends after a switch lands in its tab only. */
export function useShownResults(props: Pick<TabEditorProps, 'onQueryResult' | 'onBatchQueryResults'>): void {
  const { onQueryResult, onBatchQueryResults } = props;
  const callbacks = useRef({ onQueryResult, onBatchQueryResults });
  callbacks.current = { onQueryResult, onBatchQueryResults };
  // Handed over as the store changes, not from an effect after the editor's render, so that the
  // panel draws them in the same pass.
  useEffect(() => {
    let last: { key: string; results: unknown; count: number } | null = null;
    const forward = (state: ReturnType<typeof useTabStore.getState>): void => {
      const tab = state.tabs.find((entry) => entry.id === state.activeKey);
      const query = tab?.type === 'query' ? tab : undefined;
      const results = query ? (query.queryResults ?? query.queryResult) : undefined;
      if (last && last.key === state.activeKey && last.results === results && last.count === state.tabs.length) return;
      last = { key: state.activeKey, results, count: state.tabs.length };
      const shown = query ? (query.queryResults ?? (query.queryResult ? [query.queryResult] : undefined)) : undefined;
      const { onQueryResult: single, onBatchQueryResults: batch } = callbacks.current;
      if (!query || !shown || shown.length === 0) {
        single?.(undefined);
        batch?.([], [], 0);
        return;
      }
      // The single result first: a workbench may keep only what the last call handed over.
      if (shown.length === 1) single?.(shown[0]);
      batch?.(shown, query.executedQueries ?? [], query.executionTime ?? 0);
    };
    forward(useTabStore.getState());
    return useTabStore.subscribe(forward);
  }, []);
}
