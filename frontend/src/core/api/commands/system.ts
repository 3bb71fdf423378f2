// Files, dialogs, logs, windows, fonts and the native menu.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Json, Nothing, Untyped } from '../types';
import type {
  AppConfig,
  CleanupReport,
  FileDialogResult,
  FileFilter,
  FileInfo,
  LogFileEntry,
  PlatformInfo,
  SaveFileDialogParams,
} from '../records';

export interface SystemCommands {
  add_recent_file: Untyped;
  cleanup_old_log_files: { args: { keepCount: number }; result: number };
  cleanup_resources: { args: undefined; result: CleanupReport };
  clear_backend_logs: Untyped;
  clear_missing_i18n_keys: Untyped;
  close_app: { args: undefined; result: null };
  close_detached_window: Untyped;
  create_detached_window: Untyped;
  create_dir: Nothing;
  create_dir_env: { args: { path: string }; result: boolean };
  delete_custom_font: Untyped;
  delete_file: Nothing;
  delete_file_env: { args: { path: string }; result: Json | null };
  delete_log_file: Untyped;
  file_exists: Untyped;
  file_exists_env: { args: { path: string }; result: boolean };
  get_all_windows: Untyped;
  get_app_config: { args: undefined; result: AppConfig };
  get_backend_log_path: Untyped;
  get_custom_fonts: { args: undefined; result: { name: string; family: string; path: string; format: string }[] };
  get_downloads_dir: Untyped;
  get_file_info: Untyped;
  get_file_info_env: { args: { path: string }; result: FileInfo };
  get_help_content: Untyped;
  get_log_dir_path: Untyped;
  get_logs_dir: Untyped;
  get_pending_notifications: { args: undefined; result: unknown[] };
  get_platform_info: { args: undefined; result: PlatformInfo };
  import_custom_fonts: { args: { fontPaths: string[] }; result: { success: number; failed: number } };
  list_log_files: { args: undefined; result: LogFileEntry[] };
  open_file_dialog: {
    args: { title?: string; filters?: FileFilter[]; multiple?: boolean };
    // null when the user cancels
    result: FileDialogResult | null;
  };
  open_log_folder: Untyped;
  open_logs_dir: Untyped;
  read_backend_logs: Untyped;
  read_custom_font: { args: { fontName: string }; result: { name: string; format: string; data: string } };
  read_file: { args: { path: string }; result: string };
  read_file_env: { args: { path: string }; result: string };
  read_missing_i18n_keys: Untyped;
  reattach_tab: Nothing;
  rebuild_native_menu: { args: undefined; result: null };
  record_user_action: Untyped;
  save_file_dialog: { args: { params: SaveFileDialogParams }; result: FileDialogResult | null };
  save_missing_i18n_keys: Untyped;
  send_notification: Untyped;
  set_window_background: { args: { theme: 'light' | 'dark' }; result: null };
  show_message_dialog: Untyped;
  toggle_devtools: Nothing;
  write_binary_file: { args: { path: string; data: string }; result: null };
  write_file: { args: { path: string; content: string }; result: null };
  write_file_env: { args: { path: string; content: string }; result: boolean };
}
