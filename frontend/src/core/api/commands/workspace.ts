// Workspace tabs.

/** A saved editor tab (snake_case keys; times in RFC 3339). */
export interface WorkspaceTabRecord {
  id: string;
  title: string;
  content: string;
  tab_type: string;
  created_at: string;
  updated_at: string;
  database?: string | null;
  connection_id?: string | null;
  table_name?: string | null;
}

/** A tab as the page hands a whole set of them over (camelCase keys). */
export interface WorkspaceTabEntry {
  id: string;
  title?: string;
  content?: string;
  type?: string;
  database?: string | null;
  connectionId?: string | null;
  tableName?: string | null;
}

export interface WorkspaceCommands {
  clear_workspace: { args: undefined; result: null };
  /** The active tab's id, or null when none is. */
  get_active_workspace_tab: { args: undefined; result: string | null };
  get_workspace_tabs: { args: undefined; result: WorkspaceTabRecord[] };
  remove_tab_from_workspace: { args: { tabId: string }; result: null };
  /** The saved tab's id. */
  save_tab_to_workspace: {
    args: {
      tabId: string;
      title: string;
      content: string;
      tabType: string;
      database: string | null;
      connectionId: string | null;
      tableName: string | null;
    };
    result: string;
  };
  /** Replaces every saved tab; an entry without an id is left out. */
  save_tabs_to_workspace: { args: { tabs: WorkspaceTabEntry[]; activeTabId: string | null }; result: null };
  set_active_workspace_tab: { args: { tabId: string }; result: null };
}
