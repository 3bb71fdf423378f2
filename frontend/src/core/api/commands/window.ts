// Detached tab windows and the window's background.
import type { Json } from '../types';

/** A tab as it moves between the main window and a window of its own. */
export interface DetachedTabRecord {
  id: string;
  title: string;
  content: string;
  type: string;
  connectionId?: string | null;
  database?: string | null;
  tableName?: string | null;
  modified?: boolean | null;
  queryResult?: Json;
  queryResults?: Json[] | null;
  executedQueries?: string[] | null;
  executionTime?: number | null;
  windowLabel?: string | null;
}

export interface WindowCommands {
  close_detached_window: { args: { label: string }; result: null };
  /** The new window's label. */
  create_detached_window: {
    args: { label: string; title: string; x: number; y: number; width: number; height: number; tab: DetachedTabRecord };
    result: string;
  };
  /** The labels of the open windows. */
  get_all_windows: { args: undefined; result: string[] };
  reattach_tab: { args: { tab: DetachedTabRecord }; result: null };
  set_window_background: { args: { theme: 'light' | 'dark' }; result: null };
}
