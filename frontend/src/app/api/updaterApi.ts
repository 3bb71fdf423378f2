// The updater's back-end calls: its settings, the check, the download and installation, and the
// release notes the program carries.
import { invoke, type UpdaterSettingsRecord } from '@core';

export const UpdaterApi = {
  settings: () => invoke('get_updater_settings'),
  saveSettings: (settings: UpdaterSettingsRecord) => invoke('update_updater_settings', { settings }),
  check: () => invoke('check_for_app_updates'),
  skipVersion: (version: string) => invoke('skip_version', { version }),
  builtinUpdateSupported: () => invoke('is_builtin_update_supported'),
  platformInfo: () => invoke('get_platform_info'),
  download: (downloadUrl: string, version: string) => invoke('download_update', { downloadUrl, version }),
  installAndExit: (filePath: string) => invoke('install_update_and_exit', { filePath }),
  releaseNotesFiles: () => invoke('list_release_notes_files'),
  readReleaseNotes: (path: string) => invoke('read_release_notes_file', { path }),
};
