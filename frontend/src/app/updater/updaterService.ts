// The page side of the updater: the updater settings, the check at start and on an interval,
// and the download and installation where the program supports them.
import { failureRecord, isShellEnvironment, listenShell, logger, type Json, type UnlistenFn } from '@core';
import { translate } from '@i18n';
import { defaultUpdaterSettings, getAppVersion } from '@query';

import { UpdaterApi } from '../api/updaterApi';
import { openExternalLink } from '../opener/openExternalLink';

export interface UpdateInfo {
  available: boolean;
  current_version: string;
  latest_version: string;
  release_notes: string;
  download_url?: string | null;
  release_url: string;
  published_at: string;
  is_skipped: boolean;
}

export type UpdaterSettings = typeof defaultUpdaterSettings;

export interface UpdateDownloadProgress {
  status: 'downloading' | 'completed' | 'installing' | string;
  progress?: { downloaded: number; total: number; percentage: number; speed: number } | null;
  message: string;
  error?: string | null;
}

export interface PlatformInfo {
  os: string;
  arch: string;
  family: string;
}

export interface UpdateEventCallbacks {
  onDownloadStarted?(payload: UpdateDownloadProgress): void;
  onDownloadProgress?(payload: UpdateDownloadProgress): void;
  onDownloadCompleted?(payload: UpdateDownloadProgress): void;
  onInstallStarted?(payload: UpdateDownloadProgress): void;
  onInstallCompleted?(payload: UpdateDownloadProgress): void;
  onError?(payload: UpdateDownloadProgress): void;
}

const HOUR_MS = 3_600_000;

export class UpdaterService {
  private settings: UpdaterSettings = { ...defaultUpdaterSettings, skipped_versions: [] };
  private timer: ReturnType<typeof setInterval> | null = null;

  async initialize(): Promise<void> {
    await this.loadSettings();
    if (this.settings.auto_check) this.startAutoCheck();
    logger.info('Updater service initialized');
  }

  async loadSettings(): Promise<void> {
    try {
      const stored = await UpdaterApi.settings();
      if (stored && typeof stored === 'object' && Object.keys(stored).length > 0)
        this.settings = { ...defaultUpdaterSettings, ...stored };
    } catch (error) {
      logger.warn('Failed to load updater settings, using defaults:', error);
    }
  }

  async saveSettings(): Promise<void> {
    try {
      await UpdaterApi.saveSettings(this.settings);
    } catch (error) {
      logger.error('保存更新设置失败:', error);
      throw error;
    }
  }

  async getSettings(): Promise<UpdaterSettings> {
    await this.loadSettings();
    return { ...this.settings, skipped_versions: [...this.settings.skipped_versions] };
  }

  async updateSettings(changes: Partial<UpdaterSettings>): Promise<void> {
    this.settings = { ...this.settings, ...changes };
    await this.saveSettings();
    this.stopAutoCheck();
    if (this.settings.auto_check) this.startAutoCheck();
  }

  /** Keeps when a check last got an answer, and the last failure after it, so the page can say both. */
  async checkForUpdates(): Promise<UpdateInfo> {
    let info: UpdateInfo;
    try {
      info = await UpdaterApi.check();
    } catch (error) {
      // The record is kept as its JSON text's value: the settings file holds plain JSON only.
      const record = failureRecord(error);
      const kept: Json = record ? JSON.parse(JSON.stringify(record)) : null;
      this.settings.last_check_failure = {
        at: new Date().toISOString(),
        text: error instanceof Error ? error.message : String(error),
        record: kept,
      };
      await this.saveSettings().catch(() => undefined);
      throw error;
    }
    this.settings.last_check = new Date().toISOString();
    this.settings.last_check_failure = null;
    await this.saveSettings();
    return info;
  }

  /** A check the user asked for: a version found and not skipped is announced whatever the settings say. */
  async manualCheck(): Promise<UpdateInfo> {
    const info = await this.checkForUpdates();
    if (info.available && !info.is_skipped) this.notifyUpdate(info);
    return info;
  }

  async skipVersion(version: string): Promise<void> {
    await UpdaterApi.skipVersion(version);
    if (!this.settings.skipped_versions.includes(version))
      this.settings.skipped_versions = [...this.settings.skipped_versions, version];
    await this.saveSettings();
  }

  startAutoCheck(): void {
    this.stopAutoCheck();
    const hours = Number(this.settings.check_interval);
    if (!this.settings.auto_check || !(hours > 0)) return;
    this.timer = setInterval(() => {
      void this.checkForUpdates()
        .then((info) => {
          if (this.shouldShowUpdateNotification(info)) this.notifyUpdate(info);
        })
        .catch((error: unknown) => logger.warn('Auto update check failed:', error));
    }, hours * HOUR_MS);
  }

  stopAutoCheck(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  /** Whether a timer is running; for the settings screens and tests. */
  get autoCheckRunning(): boolean {
    return this.timer !== null;
  }

  destroy(): void {
    this.stopAutoCheck();
  }

  notifyUpdate(info: UpdateInfo): void {
    window.dispatchEvent(new CustomEvent('app-update-available', { detail: info }));
    if (typeof Notification !== 'undefined' && Notification.permission === 'granted') {
      try {
        new Notification(translate('updater:desktop_notification_title'), {
          body: translate('updater:desktop_notification_body', { version: info.latest_version }),
          icon: '/favicon.ico',
          tag: 'app-update',
          requireInteraction: true,
        });
      } catch (error) {
        logger.debug('系统通知不可用:', error);
      }
    }
  }

  shouldShowUpdateNotification(info: UpdateInfo): boolean {
    return info.available && !info.is_skipped && this.settings.notify_on_update;
  }

  getCurrentVersion(): string {
    return getAppVersion();
  }

  formatVersion(version: string): string {
    return version.startsWith('v') ? version : `v${version}`;
  }

  async openDownloadPage(url: string): Promise<void> {
    if (!url) {
      logger.warn('URL is empty, cannot open download page');
      return;
    }
    await openExternalLink(url, { errorMessage: translate('updater:download_page_open_failed') });
  }

  async isBuiltinUpdateSupported(): Promise<boolean> {
    try {
      return (await UpdaterApi.builtinUpdateSupported()) === true;
    } catch {
      return false;
    }
  }

  async getPlatformInfo(): Promise<PlatformInfo> {
    try {
      return await UpdaterApi.platformInfo();
    } catch {
      return { os: 'unknown', arch: 'unknown', family: 'unknown' };
    }
  }

  async downloadUpdate(downloadUrl: string, version: string): Promise<string> {
    try {
      return await UpdaterApi.download(downloadUrl, version);
    } catch (error) {
      logger.error('下载更新失败:', error);
      throw error;
    }
  }

  async installUpdateAndExit(filePath: string): Promise<void> {
    try {
      await UpdaterApi.installAndExit(filePath);
    } catch (error) {
      logger.error('安装更新并退出失败:', error);
      throw error;
    }
  }

  /** Inside the shell only; the returned function removes every listener registered. */
  async setupUpdateEventListeners(callbacks: UpdateEventCallbacks): Promise<() => void> {
    const removers: UnlistenFn[] = [];
    const remove = () => removers.splice(0).forEach((unlisten) => unlisten());
    if (!isShellEnvironment()) return remove;
    const pairs: [string, ((payload: UpdateDownloadProgress) => void) | undefined][] = [
      ['update-download-started', callbacks.onDownloadStarted],
      ['update-download-progress', callbacks.onDownloadProgress],
      ['update-download-completed', callbacks.onDownloadCompleted],
      ['update-install-started', callbacks.onInstallStarted],
      ['update-install-completed', callbacks.onInstallCompleted],
      ['update-install-error', callbacks.onError],
    ];
    for (const [event, handler] of pairs) {
      if (!handler) continue;
      removers.push(await listenShell<UpdateDownloadProgress>(event, (message) => handler(message.payload)));
    }
    return remove;
  }
}

export const updaterService = new UpdaterService();
