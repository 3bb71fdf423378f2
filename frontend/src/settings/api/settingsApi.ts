// The settings pages' back-end calls: the application settings record, the controller and query
// settings, settings files, log files and custom fonts.
import { invoke, invokeShell, logger, pickFiles, transportKind, type AppSettings, type FileFilter } from '@core';

export const SettingsApi = {
  appSettings: (): Promise<AppSettings> => invoke('get_app_settings'),
  /** Reads the record, lets `change` edit it, writes it back and redraws the menu's ticks from it. */
  async changeAppSettings(change: (settings: AppSettings) => void): Promise<void> {
    const settings = await invoke('get_app_settings');
    change(settings);
    await invoke('update_app_settings', { newSettings: settings });
    await SettingsApi.rebuildMenu();
  },
  /** The menu's ticks follow the record; a menu that cannot be rebuilt is only logged. */
  rebuildMenu: (): Promise<void> =>
    invoke('rebuild_native_menu').then(
      () => undefined,
      (error: unknown) => logger.debug('重建菜单失败:', error),
    ),
  exportSettings: (path?: string) => (path ? invoke('export_settings', { path }) : invoke('export_settings')),
  importSettings: (path?: string) => (path ? invoke('import_settings', { path }) : invoke('import_settings')),
  resetAppSettings: () => invoke('reset_app_settings'),
  logFiles: async () => (await invoke('list_log_files')) ?? [],
  openLogFolder: () => invoke('open_log_folder'),
  cleanupLogFiles: (keepCount: number) => invoke('cleanup_old_log_files', { keepCount }),
  deleteLogFile: (path: string) => invoke('delete_log_file', { path }),
  /** Files the user picks: the browser's own picker in browser mode (the back end keeps what it
   *  sends), else the window's dialog. The answer is the picker's; null when none was chosen. */
  chooseFiles: (title: string, filters: FileFilter[]): Promise<unknown> =>
    transportKind() === 'browser'
      ? pickFiles({ title, multiple: true, filters })
      : invokeShell('plugin:dialog|open', { options: { title, multiple: true, filters } }),
  importFonts: (fontPaths: string[]) => invoke('import_custom_fonts', { fontPaths }),
  customFonts: () => invoke('get_custom_fonts'),
  readFont: (fontName: string) => invoke('read_custom_font', { fontName }),
};
