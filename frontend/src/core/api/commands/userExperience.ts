// Preferences, the workspace layout, recent files, shortcuts, notifications, help and usage figures.
import type { KeyboardShortcut, UserPreferences, WorkspaceSettings } from '../records';
import type { Json } from '../types';

export interface NotificationRequestRecord {
  title: string;
  message: string;
  notification_type: string;
  duration?: number | null;
  actions?: { id: string; label: string; action_type: string }[] | null;
}

/** A help topic: its title and text, with examples, steps or shortcuts where the topic has them. */
export interface HelpContentRecord {
  title: string;
  content: string;
  examples?: string[];
  steps?: string[];
  shortcuts?: KeyboardShortcut[];
}

/** The program's use since it started; the rates are percent with one decimal, absent before any statement finished. */
export interface AppStatisticsRecord {
  usage: { totalQueries: number; totalConnections: number; lastUsed: string };
  performance: { averageQueryTime?: number; successRate?: number; errorRate?: number };
  /** The four actions recorded most, each with its share of all recorded actions in percent. */
  features: { mostUsedFeatures: { name: string; usage: number }[] };
}

export interface UserExperienceCommands {
  add_recent_file: { args: { filePath: string }; result: null };
  get_app_statistics: { args: undefined; result: AppStatisticsRecord };
  get_default_shortcuts: { args: undefined; result: KeyboardShortcut[] };
  get_help_content: { args: { topic: string }; result: HelpContentRecord };
  /** What the back end announced before any page listened. */
  get_pending_notifications: { args: undefined; result: NotificationRequestRecord[] };
  get_user_preferences: { args: undefined; result: UserPreferences };
  get_workspace_layout: { args: undefined; result: WorkspaceSettings };
  record_user_action: { args: { action: string; context?: Json }; result: null };
  save_workspace_layout: { args: { workspace: WorkspaceSettings }; result: null };
  send_notification: { args: { notification: NotificationRequestRecord }; result: null };
  update_user_preferences: { args: { preferences: UserPreferences }; result: null };
}
