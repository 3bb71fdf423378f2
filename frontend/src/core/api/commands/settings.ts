// Settings and languages.
import type { AppSettings, ControllerSettingsRecord, MonitoringSettingsRecord, QuerySettingsRecord } from '../records';

/** The choices each setting offers, as the back end lists them. */
export interface SettingsSchemaRecord {
  chart_types: string[];
  color_schemes: string[];
  font_families: string[];
  font_sizes: number[];
  languages: string[];
  max_results_options: number[];
  refresh_intervals: number[];
  session_timeouts: number[];
  tab_sizes: number[];
  themes: string[];
  timeout_options: number[];
}

export interface SettingsCommands {
  /** `path`: a file the page asked for itself (browser mode), else the back end's own dialog. */
  export_settings: { args: { path?: string } | undefined; result: null };
  get_app_settings: { args: undefined; result: AppSettings };
  get_controller_settings: { args: undefined; result: ControllerSettingsRecord };
  get_monitoring_settings: { args: undefined; result: MonitoringSettingsRecord };
  get_query_settings: { args: undefined; result: QuerySettingsRecord };
  /** The choices each setting offers (chart types, colour schemes, font families, …). */
  get_settings_schema: { args: undefined; result: SettingsSchemaRecord };
  import_settings: { args: { path?: string } | undefined; result: AppSettings };
  reset_app_settings: { args: undefined; result: AppSettings };
  save_language_preference: { args: { language: string }; result: null };
  update_app_settings: { args: { newSettings: AppSettings }; result: null };
  update_controller_settings: { args: { controllerSettings: ControllerSettingsRecord }; result: null };
  update_editor_settings: { args: { editorSettings: AppSettings['editor'] }; result: null };
  update_general_settings: { args: { generalSettings: AppSettings['general'] }; result: null };
  update_menu_language: { args: { language: string }; result: null };
  update_monitoring_settings: { args: { monitoringSettings: MonitoringSettingsRecord }; result: null };
  update_query_settings: { args: { querySettings: QuerySettingsRecord }; result: null };
  update_security_settings: { args: { securitySettings: AppSettings['security'] }; result: null };
  update_visualization_settings: { args: { visualizationSettings: AppSettings['visualization'] }; result: null };
}
