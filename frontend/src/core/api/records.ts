// Back-end records the page reads and writes, with the keys the back end uses.
import type { FailureRecord } from './failure';

export type NotificationPosition = 'topLeft' | 'topCenter' | 'topRight' | 'bottomLeft' | 'bottomCenter' | 'bottomRight';

export interface NotificationSettings {
  enabled: boolean;
  query_completion: boolean;
  connection_status: boolean;
  system_alerts: boolean;
  export_completion: boolean;
  sound: boolean;
  desktop: boolean;
  position: NotificationPosition | string;
}

export interface AccessibilitySettings {
  high_contrast: boolean;
  font_size: string;
  font_family: string;
  reduced_motion: boolean;
  screen_reader: boolean;
  keyboard_navigation: boolean;
}

export interface WorkspaceSettings {
  /** The density: "compact", "comfortable", "spacious" or "minimal". */
  layout: string;
  /** The workbench's view at the last save. */
  view?: string;
  panel_sizes: Record<string, number>;
  panel_positions: Record<string, number>;
  open_tabs: string[];
  pinned_queries: string[];
  recent_files: string[];
  restore_tabs_on_startup: boolean;
}

export interface LoggingSettings {
  level: string;
  enable_file_logging: boolean;
  max_file_size_mb: number;
  max_files: number;
}

export interface KeyboardShortcut {
  id: string;
  name: string;
  description: string;
  keys: string[];
  category: string;
  enabled: boolean;
}

export interface UserPreferences {
  shortcuts: KeyboardShortcut[];
  notifications: NotificationSettings;
  accessibility: AccessibilitySettings;
  workspace: WorkspaceSettings;
  logging: LoggingSettings;
}

export interface GeneralSettingsRecord {
  theme: string;
  language: string;
  startup_connection?: string | null;
}

export interface EditorSettingsRecord {
  font_size: number;
  font_family: string;
  tab_size: number;
  word_wrap: boolean;
  line_numbers: boolean;
  minimap: boolean;
}

/** Statement limits and editor helps; the timeout in seconds. */
export interface QuerySettingsRecord {
  timeout: number;
  max_results: number;
  auto_complete: boolean;
  syntax_highlight: boolean;
  format_on_save: boolean;
  enable_lazy_loading: boolean;
  lazy_loading_batch_size: number;
}

export interface VisualizationSettingsRecord {
  default_chart_type: string;
  /** Milliseconds. */
  refresh_interval: number;
  max_data_points: number;
  color_scheme: string;
}

/** The statement controller: the query path refuses DELETE and DROP by the first two flags. */
export interface ControllerSettingsRecord {
  allow_delete_statements: boolean;
  allow_drop_statements: boolean;
  allow_dangerous_operations: boolean;
  require_confirmation_for_delete: boolean;
  require_confirmation_for_drop: boolean;
}

export interface SecuritySettingsRecord {
  encrypt_connections: boolean;
  /** Seconds. */
  session_timeout: number;
  require_confirmation: boolean;
  controller: ControllerSettingsRecord;
  /** The CA file every TLS connection trusts beside the system's authorities; absent: none. */
  trusted_ca_file?: string | null;
}

/** How the performance view reads its figures (`auto_refresh_interval` and the timeout in milliseconds). */
export interface MonitoringSettingsRecord {
  default_mode: string;
  auto_refresh_interval: number;
  enable_auto_refresh: boolean;
  remote_metrics_timeout: number;
  fallback_to_local: boolean;
}

/** The application settings, section by section, as the back end keeps them. */
export interface AppSettings {
  general: GeneralSettingsRecord;
  editor: EditorSettingsRecord;
  query: QuerySettingsRecord;
  visualization: VisualizationSettingsRecord;
  security: SecuritySettingsRecord;
  monitoring: MonitoringSettingsRecord;
}

export interface AppConfig {
  name: string;
  version: string;
  description: string;
  authors: string[];
  repository: string;
  license: string;
  /** When this program was built (RFC 3339). */
  build_timestamp: string;
  features: string[];
}

/** One file of the application's log folder. */
export interface LogFileEntry {
  name: string;
  path: string;
  size: number;
  modified: string;
  created: string;
}

export interface FileInfo {
  size: number;
  /** RFC 3339. */
  modified: string;
  created: string;
  is_file: boolean;
  is_dir: boolean;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveFileDialogParams {
  default_path?: string;
  filters?: FileFilter[];
}

export interface FileDialogResult {
  path: string;
  name: string;
  /** Every chosen file, when the dialog allowed a multiple choice. */
  paths?: string[];
  /** Browser mode: the token by which the browser downloads the saved file once it is written. */
  download?: string;
}

/** What `cleanup_resources` did: one line per step, and the lines of the steps that failed. */
export interface CleanupReport {
  summary: string[];
  failures: string[];
}

export interface PlatformInfo {
  os: string;
  arch: string;
  family: string;
}

/** A row left out or a write refused, as its failure's record: the line it names (0: a write). */
export interface ImportFault extends FailureRecord {
  line: number;
}

/** What an import came to (or, for a cancel call, whether one was running). */
export interface ImportAnswer {
  imported?: number;
  failed?: number;
  errors?: string[];
  /** Each of `errors` as its record. */
  faults?: ImportFault[];
  cancelled: boolean;
  /** Of `failed`, rows sent in a write that got no answer (absent: none). */
  unknown?: number;
  /** A preview's: the separator the records are read with, and the first records. */
  separator?: string;
  rows?: string[][];
}

export interface DataWriteAnswer {
  success: boolean;
  message: string;
  points_written: number;
  errors: string[];
  /** Each of `errors` as its record. */
  faults?: ImportFault[];
  duration: number;
  points_rejected: number;
  /** Points of writes that got no answer (absent: none): the server may hold them. */
  points_unknown?: number;
}
