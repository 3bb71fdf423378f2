// What the query executor is given: the tabs it runs and the connections they name.
import type { EditorTab } from '../../state/useTabStore';
import type { DialectConnection } from '../../utils/dialects';
import type { ClassifiedError, ConfirmRequest } from '../../utils/execution';
import type { StoredResult } from '../../utils/results';
import type { TimeFilter } from '../../utils/timeFilter';

export interface ExecutorConnection extends DialectConnection {
  id: string;
  name?: string;
}

export interface QueryExecutorOptions {
  /** Reads the tab at the moment of the run; runs always name the tab they belong to. */
  getTab(id: string): EditorTab | undefined;
  getConnection(id: string | undefined): ExecutorConnection | undefined;
  activeConnectionId?: string | null;
  selectedTimeRange?: TimeFilter | null;
  onUpdateTab(id: string, changes: Partial<EditorTab>): void;
  /** Results of a run, for the result panel when the tab is still the one shown. */
  onResults?(tabId: string, results: StoredResult[], statements: string[], totalTime: number): void;
  confirm(request: ConfirmRequest): Promise<boolean>;
  classifyError?(error: unknown): ClassifiedError;
}
