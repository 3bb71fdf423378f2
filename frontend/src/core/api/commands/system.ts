// Files, dialogs, logs, windows, fonts and the native menu.
import type { Json } from '../types';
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

export interface NotificationRequestRecord {
  title: string;
  message: string;
  notification_type: string;
  duration?: number | null;
  actions?: { id: string; label: string; action_type: string }[] | null;
}

/** A help topic: its title and text, with examples, steps or shortcuts where the topic has them. */
export interface HelpContentRecord {
  title: string;
  content: string;
  examples?: string[];
  steps?: string[];
  shortcuts?: Json;
}

export interface SystemCommands {
  add_recent_file: { args: { filePath: string }; result: null };
  cleanup_old_log_files: { args: { keepCount: number }; result: number };
  cleanup_resources: { args: undefined; result: CleanupReport };
  clear_backend_logs: { args: undefined; result: null };
  /** Refused outside development builds. */
  clear_missing_i18n_keys: { args: undefined; result: null };
  close_app: { args: undefined; result: null };
  close_detached_window: { args: { label: string }; result: null };
  /** The new window's label. */
  create_detached_window: {
    args: { label: string; title: string; x: number; y: number; width: number; height: number; tab: DetachedTabRecord };
    result: string;
  };
  create_dir: { args: { path: string }; result: null };
  create_dir_env: { args: { path: string }; result: boolean };
  delete_custom_font: { args: { fontName: string }; result: boolean };
  delete_file: { args: { path: string }; result: null };
  delete_file_env: { args: { path: string }; result: true | null };
  delete_log_file: { args: { path: string }; result: null };
  file_exists: { args: { path: string }; result: boolean };
  file_exists_env: { args: { path: string }; result: boolean };
  /** The labels of the open windows. */
  get_all_windows: { args: undefined; result: string[] };
  get_app_config: { args: undefined; result: AppConfig };
  get_backend_log_path: { args: undefined; result: string };
  get_custom_fonts: { args: undefined; result: { name: string; family: string; path: string; format: string }[] };
  get_downloads_dir: { args: undefined; result: string };
  get_file_info: { args: { path: string }; result: FileInfo };
  get_file_info_env: { args: { path: string }; result: FileInfo };
  get_help_content: { args: { topic: string }; result: HelpContentRecord };
  get_log_dir_path: { args: undefined; result: string };
  get_logs_dir: { args: undefined; result: string };
  /** What the back end announced before any page listened. */
  get_pending_notifications: { args: undefined; result: NotificationRequestRecord[] };
  get_platform_info: { args: undefined; result: PlatformInfo };
  import_custom_fonts: { args: { fontPaths: string[] }; result: { success: number; failed: number } };
  list_log_files: { args: undefined; result: LogFileEntry[] };
  open_file_dialog: {
    /** `name`: the file the page's own picker chose, sent as the call's body (browser mode). */
    args: { title?: string; filters?: FileFilter[]; multiple?: boolean; name?: string };
    // null when the user cancels
    result: FileDialogResult | null;
  };
  open_log_folder: { args: undefined; result: null };
  open_logs_dir: { args: undefined; result: null };
  read_backend_logs: { args: undefined; result: string };
  read_custom_font: { args: { fontName: string }; result: { name: string; format: string; data: string } };
  read_file: { args: { path: string }; result: string };
  read_file_env: { args: { path: string }; result: string };
  /** Refused outside development builds. */
  read_missing_i18n_keys: { args: undefined; result: null };
  reattach_tab: { args: { tab: DetachedTabRecord }; result: null };
  rebuild_native_menu: { args: undefined; result: null };
  record_user_action: { args: { action: string; context?: Json }; result: null };
  save_file_dialog: { args: { params: SaveFileDialogParams }; result: FileDialogResult | null };
  /** Refused outside development builds. */
  save_missing_i18n_keys: { args: { missingKeys: string[] }; result: null };
  send_notification: { args: { notification: NotificationRequestRecord }; result: null };
  set_window_background: { args: { theme: 'light' | 'dark' }; result: null };
  /** The index of the button pressed. */
  show_message_dialog: {
    args: { title: string; message: string; buttons: string[]; defaultButton?: number };
    result: number;
  };
  /** Refused: the developer tools exist only in debug builds. */
  toggle_devtools: { args: undefined; result: null };
  write_binary_file: { args: { path: string; data: string }; result: null };
  write_file: { args: { path: string; content: string }; result: null };
  write_file_env: { args: { path: string; content: string }; result: boolean };
}
