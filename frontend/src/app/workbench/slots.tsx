// Where the query area's screens sit in the workbench: the tab editor exposes its operations
// through a handle and hands the active tab's results to the result panel.
import { forwardRef, memo, useDeferredValue, useMemo } from 'react';

import { useConnectionStore } from '@connections';
import { TableDataBrowser } from '@data';
import { S3Browser } from '@object-storage';
import {
  ResultPanel,
  TabEditor,
  reviveStoredResult,
  setResultHandover,
  type StoredResult,
  useTabStore,
  type EditorTab,
  type TabEditorHandle as QueryTabEditorHandle,
} from '@query';

import { offerResults, takeReturnedResults } from '../detached/resultHandover';
import { drawnAtOnce, shownResults, useShownResultsStore } from './shownResults';

// A tab dragged into its own window takes its results along, and brings them back.
setResultHandover({
  offer: (tabId, tab) =>
    offerResults(tabId, {
      queryResult: tab.queryResult,
      queryResults: tab.queryResults ?? [],
      executedQueries: tab.executedQueries ?? [],
      executionTime: tab.executionTime ?? 0,
    }),
  take: async (tabId) => {
    const returned = await takeReturnedResults(tabId);
    if (!returned) return null;
    const results = (returned.queryResults ?? [])
      .map(reviveStoredResult)
      .filter((entry): entry is StoredResult => entry !== null);
    const single = reviveStoredResult(returned.queryResult);
    return {
      queryResults: results,
      ...(single ? { queryResult: single } : {}),
      executedQueries: returned.executedQueries ?? [],
      executionTime: returned.executionTime ?? 0,
    };
  },
});

export type TabEditorHandle = QueryTabEditorHandle;

export interface TabEditorSlotProps {
  onQueryResult?(result: unknown): void;
  onBatchQueryResults?(results: unknown[], queries: string[], executionTime: number): void;
  onActiveTabTypeChange?(type: string): void;
  onTabCountChange?(count: number): void;
  currentTimeRange: { label: string; value: string; start: string; end: string };
}

/** The body of a data-browser tab: its table in the data browser. */
function renderBrowserTab(tab: EditorTab) {
  if (tab.type === 's3-browser' && tab.connectionId)
    return (
      <S3Browser
        connectionId={tab.connectionId}
        connectionName={tab.connectionName ?? 'S3'}
        {...(tab.defaultBucket ? { defaultBucket: tab.defaultBucket } : {})}
      />
    );
  if (tab.type !== 'data-browser' || !tab.connectionId || !tab.tableName) return null;
  return (
    <TableDataBrowser
      connectionId={tab.connectionId}
      database={tab.database ?? ''}
      tableName={tab.tableName}
      {...(tab.refreshTrigger !== undefined ? { refreshTrigger: tab.refreshTrigger } : {})}
      tabLoading={tab.isLoading === true}
      onLoaded={() => useTabStore.getState().updateTab(tab.id, { isLoading: false })}
    />
  );
}

// Drawn again only when its own props change: the workbench redraws when its layout or its results
// panel changes, which the editor does not show.
export const TabEditorSlot = memo(
  forwardRef<TabEditorHandle, TabEditorSlotProps>(function TabEditorSlot(props, ref) {
    return (
      <TabEditor
        ref={ref}
        currentTimeRange={props.currentTimeRange}
        {...(props.onQueryResult ? { onQueryResult: props.onQueryResult } : {})}
        {...(props.onBatchQueryResults ? { onBatchQueryResults: props.onBatchQueryResults } : {})}
        {...(props.onActiveTabTypeChange ? { onActiveTabTypeChange: props.onActiveTabTypeChange } : {})}
        {...(props.onTabCountChange ? { onTabCountChange: props.onTabCountChange } : {})}
        renderBrowserTab={renderBrowserTab}
      />
    );
  }),
);

// The panel is drawn again only when what it shows changes: a large result's rows render between
// frames while it keeps showing the last ones.
const ShownResultPanel = memo(ResultPanel);

export function ResultPanelSlot() {
  const latest = useShownResultsStore((state) => state.results);
  const deferred = useDeferredValue(latest);
  const results = drawnAtOnce(latest) ? latest : deferred;
  const connection = useConnectionStore((state) =>
    state.connections.find((entry) => entry.id === state.activeConnectionId),
  );
  const id = connection?.id;
  const dbType = connection?.dbType ?? 'influxdb';
  const version = connection?.version ?? '1.x';
  const source = useMemo(() => (id ? { id, dbType, version } : undefined), [id, dbType, version]);
  // The shown results are the active tab's: its database is where their tables are.
  const database = useTabStore((state) => state.tabs.find((tab) => tab.id === state.activeKey)?.database);
  return (
    <ShownResultPanel
      queryResult={results.queryResult as StoredResult | undefined}
      queryResults={results.queryResults as StoredResult[] | undefined}
      executedQueries={results.executedQueries}
      executionTime={results.executionTime}
      onClearResult={shownResults.clear}
      connection={source}
      {...(database ? { database } : {})}
    />
  );
}
