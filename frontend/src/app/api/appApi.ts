// The frame's back-end calls: start-up, languages, windows and tabs coming back from them, and
// the search over the schema of the active connection.
import { invoke, type DetachedTabRecord } from '@core';

export const AppApi = {
  loadConfig: () => invoke('get_app_config'),
  initializeConnections: () => invoke('initialize_connections'),
  saveLanguagePreference: (language: string) => invoke('save_language_preference', { language }),
  updateMenuLanguage: (language: string) => invoke('update_menu_language', { language }),
  /** The language the back end's settings record names. */
  backEndLanguage: async () => (await invoke('get_app_settings')).general.language,
  closeDetachedWindow: (label: string) => invoke('close_detached_window', { label }),
  reattachTab: (tab: DetachedTabRecord) => invoke('reattach_tab', { tab }),
};

/** The names the search looks through; an answer without names is none. */
export const SearchApi = {
  databases: async (connectionId: string) => (await invoke('get_databases', { connectionId })) ?? [],
  measurements: async (connectionId: string, database: string) =>
    (await invoke('get_measurements', { connectionId, database })) ?? [],
  tagKeys: async (connectionId: string, database: string) =>
    (await invoke('get_tag_keys', { connectionId, database })) ?? [],
  devices: async (connectionId: string, storageGroup: string) =>
    (await invoke('get_iotdb_devices', { connectionId, storageGroup })) ?? [],
  series: async (connectionId: string, storageGroup: string, device: string) =>
    (await invoke('get_iotdb_timeseries', { connectionId, storageGroup, device })) ?? [],
};
