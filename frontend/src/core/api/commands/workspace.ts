// Workspace tabs, layouts and dashboards.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { JsonAnswer, Nothing, Untyped } from '../types';

export interface WorkspaceCommands {
  add_widget_to_dashboard: Untyped;
  clear_workspace: Nothing;
  create_dashboard: Untyped;
  delete_dashboard: Untyped;
  duplicate_dashboard: Untyped;
  get_active_workspace_tab: Nothing;
  get_chart_types: Untyped;
  get_dashboard: Untyped;
  get_dashboards: Untyped;
  get_workspace_layout: Untyped;
  get_workspace_tabs: Untyped;
  remove_tab_from_workspace: Nothing;
  remove_widget_from_dashboard: Untyped;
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
    result: JsonAnswer;
  };
  save_tabs_to_workspace: Nothing;
  save_workspace_layout: Untyped;
  set_active_workspace_tab: Nothing;
  update_dashboard: Untyped;
  update_dashboard_widget: Untyped;
}
