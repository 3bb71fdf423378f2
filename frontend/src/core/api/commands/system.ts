// Files, dialogs, the native menu, the program and its machine.
import type {
  AppConfig,
  CleanupReport,
  FileDialogResult,
  FileFilter,
  FileInfo,
  PlatformInfo,
  SaveFileDialogParams,
} from '../records';

/** This process and machine now: bytes, percent, and the network's totals since boot. */
export interface SystemInfoRecord {
  version: string;
  /** The program's running time as a short text. */
  uptime: string;
  memory_usage: number;
  cpu_usage: number;
  disk_usage: { total: number; used: number; free: number; usage_percent: number };
  network_stats: { bytes_sent: number; bytes_received: number; packets_sent: number; packets_received: number };
}

export interface SystemCommands {
  cleanup_resources: { args: undefined; result: CleanupReport };
  close_app: { args: undefined; result: null };
  create_dir: { args: { path: string }; result: null };
  create_dir_env: { args: { path: string }; result: boolean };
  delete_file: { args: { path: string }; result: null };
  delete_file_env: { args: { path: string }; result: true | null };
  file_exists: { args: { path: string }; result: boolean };
  file_exists_env: { args: { path: string }; result: boolean };
  get_app_config: { args: undefined; result: AppConfig };
  get_downloads_dir: { args: undefined; result: string };
  get_file_info: { args: { path: string }; result: FileInfo };
  get_file_info_env: { args: { path: string }; result: FileInfo };
  get_logs_dir: { args: undefined; result: string };
  get_platform_info: { args: undefined; result: PlatformInfo };
  get_system_info: { args: undefined; result: SystemInfoRecord };
  open_file_dialog: {
    /** `name`: the file the page's own picker chose, sent as the call's body (browser mode). */
    args: { title?: string; filters?: FileFilter[]; multiple?: boolean; name?: string };
    // null when the user cancels
    result: FileDialogResult | null;
  };
  open_logs_dir: { args: undefined; result: null };
  read_file: { args: { path: string }; result: string };
  read_file_env: { args: { path: string }; result: string };
  rebuild_native_menu: { args: undefined; result: null };
  save_file_dialog: { args: { params: SaveFileDialogParams }; result: FileDialogResult | null };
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
