// The query area: tabs, the statement editor, execution, results, the query toolbars and the
// statement controller settings. Other areas import from this file only.
export { TabEditor, type TabEditorHandle, type TabEditorProps } from './components/TabEditor';
export { schemaCompletion } from './utils/schemaCompletion';
export { QueryBuilderDialog, ResultPanel } from './components/deferred';
export type { ResultPanelProps } from './components/results/ResultPanel';
export { TabBar, setResultHandover, type ResultHandover } from './components/tabs/TabBar';
export {
  CodeMirrorEditor,
  type CodeMirrorEditorHandle,
  type CodeMirrorEditorProps,
} from './components/editor/CodeMirrorEditor';
export { SimpleCodeEditor } from './components/editor/SimpleCodeEditor';
export { languageBundle, languageOf } from './components/editor/languages';
export { ConfirmDialogHost, confirmAction } from './components/ConfirmDialogHost';
export {
  MainToolbar,
  RightFunctionBar,
  AVAILABLE_FUNCTIONS,
  ThemeToggle,
  defaultUpdaterSettings,
  getAppInfo,
  getAppName,
  getAppVersion,
  type RightFunction,
} from './components/toolbar/MainToolbar';
export {
  NotificationCenterPanel,
  notificationClipboardText,
  type NotificationCenterPanelProps,
} from './components/toolbar/NotificationCenterPanel';
export { QueryToolbar } from './components/toolbar/QueryToolbar';
export { TimeRangeSelector, TIME_RANGE_PRESETS } from './components/toolbar/TimeRangeSelector';
export { QuickSettingsPanel } from './components/settings/QuickSettingsPanel';
export { ControllerSettingsForm } from './components/settings/ControllerSettingsForm';
export {
  useControllerSettings,
  configureSettingsBackend,
  setSettingsNotifier,
  DEFAULT_CONTROLLER_SETTINGS,
  DEFAULT_QUERY_SETTINGS,
  type ControllerSettings,
  type QuerySettings,
} from './hooks/useControllerSettings';
export { storedExecutorConnection, useQueryExecutor, useRunning } from './hooks/useQueryExecutor';
export { useTabOperations, createQueryTab, type CloseTabsPlan } from './hooks/useTabOperations';
export { useTabFileOperations } from './hooks/useTabFileOperations';
export { useAppCloseGuard } from './hooks/useAppCloseGuard';
export {
  useTabStore,
  useCurrentTab,
  setObjectStorageCloser,
  shownTabTitle,
  TAB_STORAGE_KEY,
  type EditorTab,
  type EditorTabType,
} from './state/useTabStore';
export { rememberDetached, type DetachedRecord } from './state/detachedTabs';
export { dialectOfConnection, type Dialect } from './utils/dialects';
export { formatByDialect, getDefaultFormatOptions } from './utils/formatter';
export { lintDocument } from './utils/linter';
export { editorOwnChords } from './utils/editorKeys';
export { getAllStatements, getCurrentStatement, parseStatements } from './utils/statements';
export { builderDialectOf } from './builder/dialect';
export type { QueryBuilderDialogProps } from './builder/QueryBuilderDialog';
export {
  compactResult,
  reviveStoredResult,
  classifyStatement,
  statementCategory,
  type QueryResult,
  type StoredResult,
} from './utils/results';
export type { TimeFilter } from './utils/timeFilter';
export { minMaxPerColumn } from './utils/downsample';
export { resultChartCard, type CardChartType, type ResultChartCard } from './utils/resultChartCard';
export { CHART_COLORS, type ChartSettings } from './utils/chartOptions';
export { useChartTexts, useLocalTime } from './components/results/chartView';
export { ResultWarmUp } from './components/ResultWarmUp';
