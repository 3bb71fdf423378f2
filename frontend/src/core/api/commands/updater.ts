// Updates and release notes.
import type { Json } from '../types';

/** The stored updater settings; the page's defaults fill what the file leaves out. */
export interface UpdaterSettingsRecord {
  auto_check?: boolean;
  check_interval?: number;
  include_prerelease?: boolean;
  skipped_versions?: string[];
  notify_on_update?: boolean;
  auto_download?: boolean;
  last_check?: string;
  [key: string]: Json | undefined;
}

export interface UpdateInfoRecord {
  available: boolean;
  current_version: string;
  latest_version: string;
  release_notes: string;
  download_url: string | null;
  release_url: string;
  published_at: string;
  is_skipped: boolean;
}

export interface UpdaterCommands {
  check_for_app_updates: { args: undefined; result: UpdateInfoRecord };
  /** The downloaded package's path. */
  download_and_install_update: {
    args: { downloadUrl: string; version: string; silent: boolean };
    result: string;
  };
  /** The downloaded package's path. */
  download_update: { args: { downloadUrl: string; version: string }; result: string };
  get_updater_settings: { args: undefined; result: UpdaterSettingsRecord };
  install_update: { args: { filePath: string; silent: boolean }; result: null };
  install_update_and_exit: { args: { filePath: string }; result: null };
  is_builtin_update_supported: { args: undefined; result: boolean };
  list_release_notes_files: { args: undefined; result: string[] };
  read_release_notes_file: { args: { path: string }; result: string };
  skip_version: { args: { version: string }; result: null };
  /** The settings as stored. */
  update_updater_settings: { args: { settings: UpdaterSettingsRecord }; result: UpdaterSettingsRecord };
}
