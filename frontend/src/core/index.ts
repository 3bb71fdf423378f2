// The page's core: typed back-end calls, the logger, the application store and small helpers.
// Other areas import from here only.
export { invoke, invokeOptional, invokeParsed, invokeSilent } from './api/invoke';
export type { ArgsParam, CommandArgs, CommandMap, CommandName, CommandResult } from './api/invoke';
export type { Json, JsonAnswer } from './api/types';
export { parseAnswer } from './api/losslessJson';
export { FileApi } from './api/files';
export { queryResultOf } from './api/queryAnswer';
export type * from './api/records';
export type * from './api/commands/connection';
export type * from './api/commands/contextMenu';
export type * from './api/commands/dashboard';
export type { DataExportAnswer } from './api/commands/export';
export type * from './api/commands/extensions';
export type * from './api/commands/fonts';
export type * from './api/commands/iotdb';
export type * from './api/commands/logs';
export type * from './api/commands/optimizationHistory';
export type * from './api/commands/performance';
export type * from './api/commands/query';
export type * from './api/commands/queryHistory';
export type * from './api/commands/s3';
export type * from './api/commands/schema';
export type * from './api/commands/servers';
export type * from './api/commands/settings';
export type * from './api/commands/system';
export type * from './api/commands/updater';
export type * from './api/commands/userExperience';
export type * from './api/commands/window';
export type * from './api/commands/workspace';
export type * from './api/queryAnswer';
export {
  getEnvironmentInfo,
  initializeEnvironment,
  isBrowserEnvironment,
  isShellEnvironment,
  safeListen,
  type EnvironmentInfo,
} from './api/bridge';
export {
  currentWindowLabel,
  invoke as invokeShell,
  invokeWithBody,
  listen as listenShell,
  transportKind,
  browserInvokeKey,
  type TransportKind,
  type AnswerPieces,
  type AnswerReader,
  type EventHandler,
  type ShellEvent,
  type UnlistenFn,
} from './api/shell';
export { logger, LogLevel, Logger } from './utils/logger';
export { cn, mergeClassNames } from './utils/cn';
export {
  csvField,
  escapeRegexLiteral,
  quoteBacktickIdentifier,
  likeToRegexLiteral,
  quoteFluxString,
  quoteInfluxIdentifier,
  quoteInfluxName,
  quoteInfluxString,
  quoteIotdbNode,
  quoteIotdbPath,
  quoteIotdbString,
  quoteLineProtocolString,
  quoteSqlIdentifier,
  quoteSqlString,
} from './utils/quoting';
export { afterFirstScreen, beginFirstScreen, firstScreenCommitted, markStartup } from './utils/firstScreen';
export {
  APP_DEFAULTS,
  CONNECTION_DEFAULTS,
  DATABASE_DEFAULTS,
  createDefaultConnectionConfig,
  isSupportedDbType,
  readEnv,
  type DefaultConnectionDraft,
  type SupportedDbType,
} from './config/env';
export {
  APP_STORE_KEY,
  DEFAULT_APP_CONFIG,
  useAppStore,
  type AppConfig as AppStoreConfig,
  type AppState,
  type ThemeMode,
} from './state/useAppStore';
export {
  defaultAccessibilitySettings,
  defaultLoggingSettings,
  defaultNotificationSettings,
  defaultUserPreferences,
  defaultWorkspaceSettings,
  getNotificationSettings,
  overlayPreferences,
  useUserPreferencesStore,
  type UserPreferencesState,
} from './state/useUserPreferencesStore';
export { errorLogger, ErrorLogger, formatErrorEntry, type ErrorLogEntry } from './logging/errorLogger';
export { startLogging, syncLoggerWithPreferences } from './logging/sync';
export { redactText, redactValue } from './logging/redact';
export type { LogFileSink } from './logging/fileUtils';
export {
  notificationCenter,
  useNotificationStore,
  type NotificationRecord,
  type NotificationState,
  type NotificationType,
} from './notifications/useNotificationStore';
export {
  DIALOG_OFFSET,
  TOAST_HEIGHT,
  TOAST_WIDTH,
  WORKBENCH_OFFSET,
  placeWorkbenchToast,
  clearPosition,
  dialogKeepClear,
  openDialogs,
  placeToast,
  positionsFrom,
  shownToastHeight,
  toastBox,
  type Box,
  type Offsets,
} from './notifications/placement';
export {
  showMessage,
  showNotice,
  showNotification,
  playNoticeSound,
  takeNoticeEcho,
  dialogIsOpen,
  toastPosition,
  type NoticeKind,
  type RichNotification,
  type ToastPosition,
} from './notifications/toast';
export {
  ConnectionErrorNotifier,
  notifyConnectionErrors,
  type ConnectionStatusLike,
} from './notifications/ConnectionErrorNotifier';
export {
  copyToBrowserClipboard,
  readFromClipboard,
  writeToClipboard,
  type ReadClipboardOptions,
  type WriteClipboardOptions,
} from './utils/clipboard';
export { generateUuid, makeUniqueId } from './utils/ids';
export { cellDate, secondsFormat } from './utils/time';
export { sendPageEvent, takePageEvent, type PageEventOutcome } from './utils/pageEvents';
export { changedWritesOnly } from './utils/webStorage';
export {
  DEFAULT_SHORTCUT_KEYS,
  chordOf,
  defaultShortcutChords,
  hasCommandModifier,
  isFunctionKey,
  pageShortcutsActive,
  pressKeys,
  setPageShortcutsActive,
  splitKeys,
  type KeyPress,
} from './utils/keyChords';
export { isSaveCancelled, saveJsonFile, saveTextFile, type SaveFileOptions } from './files/saveFile';
export { fileFilterName, isFileFilterKind, type FileFilterKind } from './files/fileFilters';
export {
  acceptOf,
  chooseSaveTarget,
  deliverSavedFile,
  pickFiles,
  savedFileLabel,
  type PickFilesOptions,
} from './files/browserFiles';
export { dialogService, type DialogConfig, type DialogServiceState, type DialogType } from './dialogs/dialogService';
export {
  classifyConnectionError,
  classifyFileError,
  classifyQueryError,
  connectionErrorText,
  connectionFailureText,
  errorText,
  failureMessage,
  keyedReasonText,
  failurePlace,
  failureText,
  formatErrorInfo,
  reportedFailure,
  safeTranslate,
  statementFailureMessage,
  translateIn,
  userError,
  userErrorText,
  type ErrorInfo,
  type ErrorPlace,
  type FailureContext,
  type FileOperation,
} from './errors/errorTexts';
export { backendKeyText, hasChinese, kindTitle, localizeBackendText, pageIsChinese } from './errors/backendText';
export {
  BackendFailure,
  failureHasKey,
  failureKeys,
  failureReasons,
  failureRecord,
  streamedCallFailure,
  type FailureKind,
  type FailureLink,
  type FailureRecord,
} from './api/failure';
