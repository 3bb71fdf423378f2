// The settings area: the settings dialog and its pages, language switching and the user's own
// shortcut keys. Other areas import from this file only.
export type { SettingsDialogProps, SettingsHost, LinkOpener } from './components/SettingsDialog';
export { SettingsDialogHost } from './components/SettingsDialogHost';
export type { GuideHost } from './components/UserGuideSettings';
export { LanguageSelector, type LanguageSelectorProps } from './components/LanguageSelector';
export { useLanguageSwitcher, type LanguageSwitchError, type LanguageSwitchOptions } from './hooks/useLanguageSwitcher';
export { openSettings, useSettingsDialogStore, type SettingsTab } from './state/useSettingsDialogStore';
export { pressActions, readStoredShortcuts } from './utils/shortcuts';
export { SettingsApi } from './api/settingsApi';
