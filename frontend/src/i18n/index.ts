// Translations: the engine, the language store, `t` and `useTranslation`.
export { i18n, initI18n, isI18nInitialised, preloadRemainingTranslations } from './engine';
export { t } from './translate';
export { lookUp } from './lookup';
export {
  CORE_NAMESPACES,
  DEFAULT_NAMESPACE,
  FALLBACK_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  NAMESPACES,
  SUPPORTED_LANGUAGES,
  availableLanguages as getAvailableLanguages,
  detectLanguage,
  isSupportedLanguage,
  normalizeLanguageCode,
  textDirection,
  type LanguageCode,
  type LanguageInfo,
  type Namespace,
} from './languages';
export {
  useI18nStore,
  setLanguageHost,
  translate,
  tConn,
  missingKeyText,
  type LanguageHost,
} from './state/useI18nStore';
export {
  useTranslation,
  useCommonTranslation,
  useSettingsTranslation,
  useMenuTranslation,
  useDataTranslation,
  useConnectionsTranslation,
  useQueryTranslation,
  useUpdaterTranslation,
  useDataBrowserTranslation,
  useContextMenuTranslation,
  useDatabaseExplorerTranslation,
  useNotificationsTranslation,
  useIotdbTranslation,
  type TranslateFunction,
} from './hooks/useTranslation';
export {
  I18nProvider,
  startI18n,
  whenI18nReady,
  initI18nStore,
  type I18nStartupSource,
} from './components/I18nProvider';
export { friendlyKeyText } from './utils/fallback';
