// Workspace tabs, layouts and dashboards.
import type { WorkspaceSettings } from '../records';
import type { Json } from '../types';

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

export interface DashboardLayoutRecord {
  columns: number;
  rows: number;
  gap: number;
}

export interface DashboardTimeRangeRecord {
  start: string;
  end: string;
  relative?: { amount: number; unit: string } | null;
}

export interface DashboardVariableRecord {
  name: string;
  var_type: string;
  label: string;
  default_value: Json;
  options?: { label: string; value: Json }[] | null;
  query?: string | null;
}

export interface WidgetPositionRecord {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface WidgetConfigRecord {
  chart_type?: string | null;
  color_scheme?: string | null;
  show_legend?: boolean | null;
  show_grid?: boolean | null;
  y_axis_label?: string | null;
  x_axis_label?: string | null;
  thresholds?: { value: number; color: string; label: string }[] | null;
  aggregation?: string | null;
  group_by?: string[] | null;
}

export interface DashboardWidgetRecord {
  id: string;
  widget_type: string;
  title: string;
  position: WidgetPositionRecord;
  config: WidgetConfigRecord;
  query: string;
  database: string;
  refresh_interval?: number | null;
}

export interface DashboardRecord {
  id: string;
  name: string;
  description?: string | null;
  layout: DashboardLayoutRecord;
  widgets: DashboardWidgetRecord[];
  refresh_interval: number;
  time_range: DashboardTimeRangeRecord;
  variables: DashboardVariableRecord[];
  created_at: string;
  updated_at: string;
}

export interface WorkspaceCommands {
  /** The new widget's id. */
  add_widget_to_dashboard: {
    args: {
      request: Omit<DashboardWidgetRecord, 'id'> & { dashboard_id: string };
    };
    result: string;
  };
  clear_workspace: { args: undefined; result: null };
  /** The new dashboard's id. */
  create_dashboard: {
    args: {
      request: {
        name: string;
        description?: string | null;
        layout: DashboardLayoutRecord;
        refresh_interval: number;
        time_range: DashboardTimeRangeRecord;
      };
    };
    result: string;
  };
  delete_dashboard: { args: { dashboardId: string }; result: null };
  /** The copy's id. */
  duplicate_dashboard: { args: { dashboardId: string; newName: string }; result: string };
  /** The active tab's id, or null when none is. */
  get_active_workspace_tab: { args: undefined; result: string | null };
  get_chart_types: {
    args: undefined;
    result: { id: string; name: string; description: string; icon: string; category: string }[];
  };
  get_dashboard: { args: { dashboardId: string }; result: DashboardRecord };
  /** Every dashboard, the latest change first. */
  get_dashboards: { args: undefined; result: DashboardRecord[] };
  get_workspace_layout: { args: undefined; result: WorkspaceSettings };
  get_workspace_tabs: { args: undefined; result: WorkspaceTabRecord[] };
  remove_tab_from_workspace: { args: { tabId: string }; result: null };
  remove_widget_from_dashboard: { args: { dashboardId: string; widgetId: string }; result: null };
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
  save_workspace_layout: { args: { workspace: WorkspaceSettings }; result: null };
  set_active_workspace_tab: { args: { tabId: string }; result: null };
  update_dashboard: {
    args: {
      request: {
        id: string;
        name?: string;
        description?: string;
        layout?: DashboardLayoutRecord;
        refresh_interval?: number;
        time_range?: DashboardTimeRangeRecord;
        variables?: DashboardVariableRecord[];
      };
    };
    result: null;
  };
  update_dashboard_widget: {
    args: {
      request: {
        dashboard_id: string;
        widget_id: string;
        title?: string;
        position?: WidgetPositionRecord;
        config?: WidgetConfigRecord;
        query?: string;
        database?: string;
        refresh_interval?: number;
      };
    };
    result: null;
  };
}
