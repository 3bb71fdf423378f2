// Back-end records the page reads and writes, with the keys the back end uses.
import type { Json } from './types';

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
  open_tabs: Json[];
  pinned_queries: Json[];
  recent_files: Json[];
  restore_tabs_on_startup: boolean;
}

export interface LoggingSettings {
  level: string;
  enable_file_logging: boolean;
  max_file_size_mb: number;
  max_files: number;
}

export interface KeyboardShortcut {
  [key: string]: Json;
}

export interface UserPreferences {
  shortcuts: KeyboardShortcut[];
  notifications: NotificationSettings;
  accessibility: AccessibilitySettings;
  workspace: WorkspaceSettings;
  logging: LoggingSettings;
}

/** The application settings; the page reads few fields, the rest travels through unchanged. */
export interface AppSettings {
  general: { language?: string; theme?: string; [key: string]: Json | undefined };
  editor: { [key: string]: Json };
  query: { [key: string]: Json };
  visualization: { color_scheme?: string; [key: string]: Json | undefined };
  security: { [key: string]: Json };
  monitoring: { [key: string]: Json };
  [section: string]: { [key: string]: Json | undefined };
}

export interface AppConfig {
  name: string;
  version: string;
  description: string;
  author: string;
  repository: string;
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
  modified: Json;
  created: Json;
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

/** What an import came to (or, for a cancel call, whether one was running). */
export interface ImportAnswer {
  imported?: number;
  failed?: number;
  errors?: string[];
  cancelled: boolean;
}

export interface DataWriteAnswer {
  success: boolean;
  message: string;
  points_written: number;
  errors: string[];
  duration: number;
  points_rejected: number;
}
