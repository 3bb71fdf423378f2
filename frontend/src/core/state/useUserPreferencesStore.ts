// The front end's copy of the user preferences. The back end is their only persistent home:
// loaded once at start, every change written back at once.
import { create } from 'zustand';

import { PreferencesApi } from '../api/preferences';
import type {
  AccessibilitySettings,
  LoggingSettings,
  NotificationSettings,
  UserPreferences,
  WorkspaceSettings,
} from '../api/records';
import { logger } from '../utils/logger';

export const defaultNotificationSettings: NotificationSettings = {
  enabled: true,
  query_completion: true,
  connection_status: true,
  system_alerts: true,
  export_completion: true,
  sound: false,
  desktop: true,
  position: 'bottomRight',
};

export const defaultAccessibilitySettings: AccessibilitySettings = {
  high_contrast: false,
  font_size: 'medium',
  font_family: 'system',
  reduced_motion: false,
  screen_reader: false,
  keyboard_navigation: true,
};

export const defaultWorkspaceSettings: WorkspaceSettings = {
  layout: 'comfortable',
  view: 'datasource',
  panel_sizes: {},
  panel_positions: { 'left-panel': 25, 'bottom-panel': 40 },
  open_tabs: [],
  pinned_queries: [],
  recent_files: [],
  restore_tabs_on_startup: true,
};

export const defaultLoggingSettings: LoggingSettings = {
  level: 'INFO',
  enable_file_logging: true,
  max_file_size_mb: 10,
  max_files: 5,
};

export const defaultUserPreferences: UserPreferences = {
  shortcuts: [],
  notifications: defaultNotificationSettings,
  accessibility: defaultAccessibilitySettings,
  workspace: defaultWorkspaceSettings,
  logging: defaultLoggingSettings,
};

type Section = 'notifications' | 'accessibility' | 'workspace' | 'logging';

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

/** Each section is its default overlaid field by field with the answer's section. */
export function overlayPreferences(answer: unknown): UserPreferences {
  const record = isRecord(answer) ? answer : {};
  const section = <T extends object>(name: Section, defaults: T): T =>
    isRecord(record[name]) ? { ...defaults, ...(record[name] as Partial<T>) } : { ...defaults };
  return {
    shortcuts: Array.isArray(record.shortcuts) ? (record.shortcuts as UserPreferences['shortcuts']) : [],
    notifications: section('notifications', defaultNotificationSettings),
    accessibility: section('accessibility', defaultAccessibilitySettings),
    workspace: section('workspace', defaultWorkspaceSettings),
    logging: section('logging', defaultLoggingSettings),
  };
}

export interface UserPreferencesState {
  preferences: UserPreferences;
  loading: boolean;
  error: string | null;
  initialized: boolean;
  loadUserPreferences: () => Promise<void>;
  /** Reads the record again, after something else (an import) changed it in the back end. */
  reloadUserPreferences: () => Promise<void>;
  updatePreferences: (partial: Partial<UserPreferences>) => Promise<void>;
  updateNotifications: (partial: Partial<NotificationSettings>) => Promise<void>;
  updateAccessibility: (partial: Partial<AccessibilitySettings>) => Promise<void>;
  updateWorkspace: (partial: Partial<WorkspaceSettings>) => Promise<void>;
  updateLogging: (partial: Partial<LoggingSettings>) => Promise<void>;
  resetToDefaults: () => Promise<void>;
  _setPreferences: (preferences: UserPreferences) => void;
  _setLoading: (loading: boolean) => void;
  _setError: (error: string | null) => void;
}

// Writes go out one at a time, in call order, so that the back end always ends with the record
// of the last change; a second in-flight write could otherwise land first.
let writeChain: Promise<unknown> = Promise.resolve();
let loading: Promise<void> | null = null;

function send(preferences: UserPreferences): Promise<void> {
  const write = writeChain.then(
    () => PreferencesApi.save(preferences),
    () => PreferencesApi.save(preferences),
  );
  writeChain = write.catch(() => undefined);
  return write.then(() => undefined);
}

export const useUserPreferencesStore = create<UserPreferencesState>()((set, get) => ({
  preferences: defaultUserPreferences,
  loading: false,
  error: null,
  initialized: false,

  loadUserPreferences() {
    if (get().initialized) {
      logger.debug('📦 [UserPreferencesStore] 已初始化，跳过重复加载');
      return Promise.resolve();
    }
    if (loading) return loading;
    logger.debug('📦 [UserPreferencesStore] 开始加载用户偏好');
    set({ loading: true, error: null });
    loading = (async () => {
      try {
        const preferences = overlayPreferences(await PreferencesApi.load());
        set({ preferences, loading: false, initialized: true });
        logger.debug('✅ [UserPreferencesStore] 用户偏好加载成功:', preferences);
      } catch (error) {
        logger.error('❌ [UserPreferencesStore] 加载用户偏好失败:', error);
        set({ preferences: defaultUserPreferences, loading: false, error: errorText(error), initialized: true });
      } finally {
        loading = null;
      }
    })();
    return loading;
  },

  async reloadUserPreferences() {
    await loading;
    await writeChain;
    set({ initialized: false });
    return get().loadUserPreferences();
  },

  async updatePreferences(partial) {
    const previous = get().preferences;
    const next: UserPreferences = { ...previous, ...partial };
    set({ preferences: next });
    logger.info('🔄 [UserPreferencesStore] 乐观更新偏好设置:', partial);
    try {
      await send(next);
      logger.debug('✅ [UserPreferencesStore] 偏好设置已同步到后端');
    } catch (error) {
      logger.error('❌ [UserPreferencesStore] 同步后端失败，回滚:', error);
      set({ preferences: previous, error: errorText(error) });
      throw error;
    }
  },

  updateNotifications(partial) {
    return get().updatePreferences({ notifications: { ...get().preferences.notifications, ...partial } });
  },
  updateAccessibility(partial) {
    return get().updatePreferences({ accessibility: { ...get().preferences.accessibility, ...partial } });
  },
  updateWorkspace(partial) {
    return get().updatePreferences({ workspace: { ...get().preferences.workspace, ...partial } });
  },
  updateLogging(partial) {
    return get().updatePreferences({ logging: { ...get().preferences.logging, ...partial } });
  },

  async resetToDefaults() {
    logger.info('🔄 [UserPreferencesStore] 重置为默认值');
    set({ preferences: defaultUserPreferences });
    try {
      await send(defaultUserPreferences);
      logger.debug('✅ [UserPreferencesStore] 已重置为默认值');
    } catch (error) {
      logger.error('❌ [UserPreferencesStore] 重置失败:', error);
      set({ error: errorText(error) });
      throw error;
    }
  },

  _setPreferences: (preferences) => set({ preferences }),
  _setLoading: (value) => set({ loading: value }),
  _setError: (error) => set({ error }),
}));

export function getNotificationSettings(): NotificationSettings {
  return useUserPreferencesStore.getState().preferences.notifications;
}
