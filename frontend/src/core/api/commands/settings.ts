// Settings, preferences and languages.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';
import type { AppSettings, UserPreferences } from '../records';

export type ControllerSettingsRecord = {
  allow_delete_statements: boolean;
  allow_drop_statements: boolean;
  allow_dangerous_operations: boolean;
  require_confirmation_for_delete: boolean;
  require_confirmation_for_drop: boolean;
};
export type QuerySettingsRecord = {
  timeout: number;
  max_results: number;
  auto_complete: boolean;
  syntax_highlight: boolean;
  format_on_save: boolean;
  enable_lazy_loading: boolean;
  lazy_loading_batch_size: number;
};

export interface SettingsCommands {
  export_settings: Nothing;
  get_app_settings: { args: undefined; result: AppSettings };
  get_color_schemes: Untyped;
  get_controller_settings: { args: undefined; result: ControllerSettingsRecord };
  get_default_shortcuts: Untyped;
  get_query_settings: { args: undefined; result: QuerySettingsRecord };
  get_settings_schema: Untyped;
  get_user_preferences: { args: undefined; result: UserPreferences };
  import_settings: { args: undefined; result: AppSettings };
  reset_app_settings: { args: undefined; result: AppSettings };
  save_language_preference: { args: { language: string }; result: null };
  update_app_settings: { args: { newSettings: AppSettings }; result: null };
  update_controller_settings: { args: { controllerSettings: ControllerSettingsRecord }; result: null };
  update_editor_settings: Nothing;
  update_general_settings: Nothing;
  update_menu_language: { args: { language: string }; result: null };
  update_query_settings: { args: { querySettings: QuerySettingsRecord }; result: null };
  update_security_settings: Nothing;
  update_user_preferences: { args: { preferences: UserPreferences }; result: null };
  update_visualization_settings: Nothing;
}
