// Export, import and reset of the settings, one at a time, each ending in a message.
import { useState } from 'react';

import {
  chooseSaveTarget,
  deliverSavedFile,
  dialogService,
  failureHasKey,
  logger,
  pickFiles,
  showMessage,
  transportKind,
  useUserPreferencesStore,
  userErrorText,
  type AppSettings,
} from '@core';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { SettingsApi } from '../../api/settingsApi';
import { applyImported } from './applyImported';

type Translate = ReturnType<typeof useTranslation>['t'];
export type ConfigAction = 'export' | 'import' | 'reset';

const isCancel = (error: unknown): boolean =>
  failureHasKey(error, 'settings_export_cancelled', 'settings_import_cancelled') ||
  (error as { name?: string })?.name === 'AbortError';

function localStamp(): string {
  const now = new Date();
  const two = (value: number) => String(value).padStart(2, '0');
  return `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-${two(now.getHours())}${two(
    now.getMinutes(),
  )}${two(now.getSeconds())}`;
}

/** Writes the settings to a file; false when the user chose none. */
async function saveConfigFile(t: Translate): Promise<boolean> {
  if (transportKind() !== 'browser') {
    await SettingsApi.exportSettings();
    return true;
  }
  // What a web page does: the back end writes the document, the browser downloads it.
  const target = await chooseSaveTarget(`tessaline-config-${localStamp()}.json`, [
    { name: t('config_file_filter'), extensions: ['json'] },
    { name: t('all_files_filter'), extensions: ['*'] },
  ]);
  if (!target) return false;
  await SettingsApi.exportSettings(target.path);
  deliverSavedFile(target);
  return true;
}

/** The settings read from a file; null when the user chose none. */
async function openConfigFile(t: Translate): Promise<{ settings: AppSettings } | null> {
  if (transportKind() !== 'browser') return { settings: await SettingsApi.importSettings() };
  // The browser's own picker; the back end keeps the file and imports it from there.
  const chosen = await pickFiles({ filters: [{ name: t('config_file_filter'), extensions: ['json'] }] });
  if (!chosen) return null;
  return { settings: await SettingsApi.importSettings(chosen.path) };
}

export function useConfigActions() {
  const { t } = useTranslation('settings');
  const theme = useTheme();
  const [busy, setBusy] = useState<ConfigAction | null>(null);

  // Runs one action; a cancel is told as one, a failure with its reason.
  const run = async (action: ConfigAction, what: string, work: () => Promise<void>): Promise<void> => {
    setBusy(action);
    try {
      await work();
    } catch (error) {
      if (isCancel(error)) {
        showMessage.info(t('common:cancel'));
        return;
      }
      logger.error(what, error);
      showMessage.error(`${t('common:error')}: ${userErrorText(error)}`);
    } finally {
      setBusy(null);
    }
  };

  const exportConfig = (): Promise<void> =>
    run('export', '导出配置失败:', async () => {
      if (await saveConfigFile(t)) showMessage.success(t('export_config_success'));
    });

  const importConfig = (): Promise<void> =>
    run('import', '导入配置失败:', async () => {
      const opened = await openConfigFile(t);
      if (!opened) return;
      const { settings } = opened;
      if (settings && typeof settings === 'object') applyImported(settings, theme);
      await useUserPreferencesStore.getState().reloadUserPreferences();
      await useConnectionStore.getState().syncConnectionsFromBackend();
      window.dispatchEvent(new CustomEvent('refresh-connections'));
      showMessage.success(t('import_config_success'));
    });

  const resetConfig = async (): Promise<void> => {
    const confirmed = await dialogService.confirm({ title: t('reset_config'), content: t('reset_config_confirm') });
    if (!confirmed) return;
    await run('reset', '重置配置失败:', async () => {
      const settings = await SettingsApi.resetAppSettings();
      await useUserPreferencesStore.getState().resetToDefaults();
      applyImported(settings, theme);
      showMessage.success(t('reset_config_success'));
    });
  };

  return { busy, exportConfig, importConfig, resetConfig };
}
