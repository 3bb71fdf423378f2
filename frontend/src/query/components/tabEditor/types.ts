// What the tab editor offers the workbench, and what it takes from it.
import type { ReactNode } from 'react';

import type { EditorTab } from '../../state/useTabStore';
import type { StoredResult } from '../../utils/results';
import type { TimeFilter } from '../../utils/timeFilter';

export interface TabEditorHandle {
  executeQueryWithContent(statement: string, database: string): Promise<void>;
  createDataBrowserTab(connectionId: string, database: string, tableName: string): void;
  createS3BrowserTab(connectionId: string, connectionName: string, defaultBucket?: string): void;
  createNewTab(type?: string): void;
  createQueryTabWithDatabase(database: string, statement?: string, connectionId?: string): void;
  createAndExecuteQuery(statement: string, database: string, connectionId?: string): void;
  setSelectedDatabase(name: string): void;
}

export interface TabEditorProps {
  /** The active tab's results (or nothing), whenever the tab or its results change. */
  onQueryResult?: (result: StoredResult | undefined) => void;
  onBatchQueryResults?: (results: StoredResult[], statements: string[], executionTime: number) => void;
  onActiveTabTypeChange?: (type: string) => void;
  onTabCountChange?: (count: number) => void;
  /** Passed by the workbench; not read. */
  expandedDatabases?: string[];
  /** Taken over once when the tab store has no range yet. */
  currentTimeRange?: TimeFilter;
  /** Content of data-browser and object-storage tabs, drawn by their own areas. */
  renderBrowserTab?: (tab: EditorTab) => ReactNode;
}
