import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({
  invoke: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  listen: vi.fn(),
  currentWindowLabel: () => 'main',
}));
vi.mock('../api/shell', () => shell);

const { createDefaultConnectionConfig } = await import('../config/env');
const { useAppStore, DEFAULT_APP_CONFIG } = await import('./useAppStore');
const { defaultUserPreferences, overlayPreferences, useUserPreferencesStore } =
  await import('./useUserPreferencesStore');
const { logger } = await import('../utils/logger');

beforeEach(() => {
  shell.invoke.mockReset();
  vi.spyOn(logger, 'error').mockImplementation(() => {});
  vi.spyOn(logger, 'info').mockImplementation(() => {});
  useUserPreferencesStore.setState({
    preferences: defaultUserPreferences,
    initialized: false,
    error: null,
    loading: false,
  });
});

afterEach(() => vi.restoreAllMocks());

describe('createDefaultConnectionConfig', () => {
  it('falls back to InfluxDB for an unsupported kind', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(createDefaultConnectionConfig('prometheus')).toMatchObject({
      dbType: 'influxdb',
      port: 8086,
      version: '1.x',
      defaultQueryLanguage: 'InfluxQL',
    });
    expect(warn).toHaveBeenCalledWith('Unsupported database type: prometheus, falling back to influxdb');
  });

  it('gives IoTDB its driver settings', () => {
    expect(createDefaultConnectionConfig('iotdb')).toMatchObject({
      port: 6667,
      version: '1.2.x',
      defaultQueryLanguage: 'SQL',
      timeout: 60,
      connectionTimeout: 30,
      queryTimeout: 60,
      driverConfig: {
        iotdb: {
          sessionPoolSize: 5,
          enableCompression: true,
          timeZone: 'Asia/Shanghai',
          fetchSize: 10000,
          enableRedirection: true,
          maxRetryCount: 3,
          retryIntervalMs: 1000,
        },
      },
    });
  });
});

describe('useAppStore', () => {
  it('keeps config, not loading, in web storage, and resets config only', () => {
    useAppStore.getState().setLoading(true);
    useAppStore.getState().setTheme('dark');
    useAppStore.getState().setCurrentConnectionId('c1');
    const stored = JSON.parse(localStorage.getItem('tessaline-app-store') ?? '{}');
    expect(stored.version).toBe(0);
    expect(stored.state).toEqual({
      config: { ...DEFAULT_APP_CONFIG, theme: 'dark' },
      sidebarCollapsed: false,
      currentConnectionId: 'c1',
    });
    useAppStore.getState().resetConfig();
    expect(useAppStore.getState().config).toEqual(DEFAULT_APP_CONFIG);
    expect(useAppStore.getState().currentConnectionId).toBe('c1');
  });
});

describe('useUserPreferencesStore', () => {
  it('overlays each section field by field over the defaults', () => {
    const preferences = overlayPreferences({ notifications: { enabled: false }, workspace: { layout: 'query' } });
    expect(preferences.notifications).toEqual({ ...defaultUserPreferences.notifications, enabled: false });
    expect(preferences.logging).toEqual({
      level: 'INFO',
      enable_file_logging: true,
      max_file_size_mb: 10,
      max_files: 5,
    });
    expect(preferences.workspace.layout).toBe('query');
    expect(preferences.workspace.panel_positions).toEqual({ 'left-panel': 25, 'bottom-panel': 40 });
  });

  it('loads once however often it is asked', async () => {
    shell.invoke.mockResolvedValue({ notifications: { sound: true } });
    const store = useUserPreferencesStore.getState();
    await Promise.all([store.loadUserPreferences(), store.loadUserPreferences()]);
    await store.loadUserPreferences();
    expect(shell.invoke).toHaveBeenCalledTimes(1);
    expect(useUserPreferencesStore.getState().preferences.notifications.sound).toBe(true);
  });

  it('keeps the defaults and the error text when loading fails', async () => {
    shell.invoke.mockRejectedValue('存储访问失败');
    await useUserPreferencesStore.getState().loadUserPreferences();
    expect(useUserPreferencesStore.getState()).toMatchObject({
      preferences: defaultUserPreferences,
      error: '存储访问失败',
      initialized: true,
    });
  });

  it('sends the whole record, and rolls back to the exact earlier record when refused', async () => {
    shell.invoke.mockResolvedValueOnce(null);
    await useUserPreferencesStore.getState().updateWorkspace({ layout: 'query' });
    expect(shell.invoke).toHaveBeenLastCalledWith('update_user_preferences', {
      preferences: { ...defaultUserPreferences, workspace: { ...defaultUserPreferences.workspace, layout: 'query' } },
    });
    const before = useUserPreferencesStore.getState().preferences;
    shell.invoke.mockRejectedValueOnce('保存偏好失败: disk full');
    await expect(useUserPreferencesStore.getState().updateAccessibility({ high_contrast: true })).rejects.toBe(
      '保存偏好失败: disk full',
    );
    expect(useUserPreferencesStore.getState().preferences).toBe(before);
  });

  it('sends quick changes one after another, the last record last', async () => {
    const sent: unknown[] = [];
    let release: (() => void) | undefined;
    shell.invoke.mockImplementation(async (_command, args) => {
      sent.push(args?.preferences);
      if (sent.length === 1) await new Promise<void>((resolve) => (release = resolve));
      return null;
    });
    const store = useUserPreferencesStore.getState();
    const first = store.updateAccessibility({ high_contrast: true });
    const second = useUserPreferencesStore.getState().updateNotifications({ sound: true });
    await Promise.resolve();
    expect(sent).toHaveLength(1);
    release?.();
    await Promise.all([first, second]);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toMatchObject({ accessibility: { high_contrast: true }, notifications: { sound: true } });
  });
});
