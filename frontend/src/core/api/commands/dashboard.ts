// The dashboards, their widgets, and the chart-type and colour-scheme catalogues.
import type { Json } from '../types';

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

export interface DashboardCommands {
  /** The new widget's id. */
  add_widget_to_dashboard: {
    args: {
      request: Omit<DashboardWidgetRecord, 'id'> & { dashboard_id: string };
    };
    result: string;
  };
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
  get_chart_types: {
    args: undefined;
    result: { id: string; name: string; description: string; icon: string; category: string }[];
  };
  get_color_schemes: { args: undefined; result: { id: string; name: string; colors: string[] }[] };
  get_dashboard: { args: { dashboardId: string }; result: DashboardRecord };
  /** Every dashboard, the latest change first. */
  get_dashboards: { args: undefined; result: DashboardRecord[] };
  remove_widget_from_dashboard: { args: { dashboardId: string; widgetId: string }; result: null };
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
