// Where the query area's screens sit in the workbench. The tab editor exposes its operations
// through a handle; until the query area provides them these slots draw an empty centre.
import { forwardRef, useImperativeHandle } from 'react';

export interface TabEditorHandle {
  executeQueryWithContent?(query: string, database: string): void;
  createDataBrowserTab?(connectionId: string, database: string, table: string): void;
  createS3BrowserTab?(connectionId: string, connectionName: string, bucket?: string): void;
  createQueryTabWithDatabase?(database: string, query?: string, connectionId?: string): void;
  createNewTab?(type?: string): void;
  createAndExecuteQuery?(query: string, database: string, connectionId: string): void;
}

export interface WorkbenchResults {
  queryResult?: unknown;
  queryResults?: unknown[];
  executedQueries?: string[];
  executionTime?: number;
}

export interface TabEditorSlotProps {
  onQueryResult?(result: unknown): void;
  onBatchQueryResults?(results: unknown[], queries: string[], executionTime: number): void;
  onActiveTabTypeChange?(type: string): void;
  onTabCountChange?(count: number): void;
  expandedDatabases: string[];
  currentTimeRange: { label: string; value: string; start: string; end: string };
}

export const TabEditorSlot = forwardRef<TabEditorHandle, TabEditorSlotProps>(function TabEditorSlot(_props, ref) {
  useImperativeHandle(ref, () => ({}), []);
  return (
    <div data-testid="tab-editor-slot" className="flex h-full items-center justify-center text-sm text-muted-foreground">
      {/* The query tabs appear here. */}
    </div>
  );
});

export function ResultPanelSlot(_props: { results: WorkbenchResults; onClearResult(): void }) {
  return <div data-testid="result-panel-slot" className="h-full" />;
}
