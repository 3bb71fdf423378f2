// The tab store's state and actions, and the setter and getter its slices are built on.
import type { StoreApi } from 'zustand';

import type { StoredResult } from '../utils/results';
import type { TimeFilter } from '../utils/timeFilter';

export type EditorTabType = 'query' | 'data-browser' | 's3-browser' | 'table' | 'database';

export interface EditorTab {
  id: string;
  title: string;
  content: string;
  type: EditorTabType;
  modified: boolean;
  saved: boolean;
  database?: string;
  connectionId?: string;
  tableName?: string;
  isLoading?: boolean;
  refreshTrigger?: number;
  autoLoad?: boolean;
  connectionName?: string;
  defaultBucket?: string;
  closable?: boolean;
  filePath?: string;
  workspacePath?: string;
  /** The saved query this tab was saved as. */
  savedQueryId?: string;
  queryResult?: StoredResult;
  queryResults?: StoredResult[];
  executedQueries?: string[];
  executionTime?: number;
}

export interface TabState {
  tabs: EditorTab[];
  activeKey: string;
  selectedDatabase: string;
  selectedTimeRange?: TimeFilter;
  setTabs(tabs: EditorTab[]): void;
  addTab(tab: EditorTab): void;
  removeTab(id: string): void;
  updateTab(id: string, changes: Partial<EditorTab>): void;
  updateTabContent(id: string, content: string): void;
  setActiveKey(id: string): void;
  setSelectedDatabase(name: string): void;
  setSelectedTimeRange(range: TimeFilter | undefined): void;
  clearAllTabs(): void;
  handleAppClose(): Promise<boolean>;
  updateAllTabTitles(): void;
}

export type TabStoreSet = StoreApi<TabState>['setState'];
export type TabStoreGet = () => TabState;
/** One slice of the store: the members it answers for, built on the store's setter and getter. */
export type TabSlice<K extends keyof TabState> = (set: TabStoreSet, get: TabStoreGet) => Pick<TabState, K>;
