// The back end's log files, and the development builds' record of missing translations.
import type { LogFileEntry } from '../records';

export interface LogsCommands {
  cleanup_old_log_files: { args: { keepCount: number }; result: number };
  clear_backend_logs: { args: undefined; result: null };
  /** Refused outside development builds. */
  clear_missing_i18n_keys: { args: undefined; result: null };
  delete_log_file: { args: { path: string }; result: null };
  get_backend_log_path: { args: undefined; result: string };
  get_log_dir_path: { args: undefined; result: string };
  list_log_files: { args: undefined; result: LogFileEntry[] };
  open_log_folder: { args: undefined; result: null };
  read_backend_logs: { args: undefined; result: string };
  /** Refused outside development builds. */
  read_missing_i18n_keys: { args: undefined; result: null };
  /** Refused outside development builds. */
  save_missing_i18n_keys: { args: { missingKeys: string[] }; result: null };
}
