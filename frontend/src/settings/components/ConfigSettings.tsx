// The "config" page: the settings, connections and preferences exported to a file and imported
// again, and a reset of the settings to their defaults.
import { Download, RotateCcw, Upload } from 'lucide-react';
import { useState, type ReactElement } from 'react';

import { ActionButtons, Alert, AlertDescription, TitledCard } from '@components';
import {
  chooseSaveTarget,
  deliverSavedFile,
  failureHasKey,
  dialogService,
  logger,
  pickFiles,
  showMessage,
  transportKind,
  useAppStore,
  useUserPreferencesStore,
  userErrorText,
  type AppSettings,
} from '@core';
import { useI18nStore, useTranslation } from '@i18n';
import { useConnectionStore } from '@connections';
import { useTheme } from '@theme';

import { SettingsApi } from '../api/settingsApi';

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

export function ConfigSettings(): ReactElement {
  const { t } = useTranslation('settings');
  const { setTheme, setColorScheme } = useTheme();
  const [busy, setBusy] = useState<'export' | 'import' | 'reset' | null>(null);

  const fail = (what: string, error: unknown): void => {
    if (isCancel(error)) {
      showMessage.info(t('common:cancel'));
      return;
    }
    logger.error(what, error);
    showMessage.error(`${t('common:error')}: ${userErrorText(error)}`);
  };

  const applyImported = (settings: AppSettings): void => {
    const general = settings.general ?? {};
    const language = general.language;
    if (typeof language === 'string' && language !== useI18nStore.getState().currentLanguage)
      useI18nStore
        .getState()
        .setLanguage(language)
        .catch((error: unknown) => logger.warn('导入的语言无法切换:', error));
    const colorScheme = settings.visualization?.color_scheme;
    useAppStore
      .getState()
      .setConfig({ ...settings, colorScheme: colorScheme ?? useAppStore.getState().config.colorScheme });
    if (typeof general.theme === 'string') {
      useAppStore.getState().setTheme(general.theme);
      setTheme(general.theme);
    }
    if (typeof colorScheme === 'string') setColorScheme(colorScheme);
  };

  const exportConfig = async (): Promise<void> => {
    setBusy('export');
    try {
      if (transportKind() === 'browser') {
        // What a web page does: the back end writes the document, the browser downloads it.
        const target = await chooseSaveTarget(`tessaline-config-${localStamp()}.json`, [
          { name: t('config_file_filter'), extensions: ['json'] },
          { name: t('all_files_filter'), extensions: ['*'] },
        ]);
        if (!target) return;
        await SettingsApi.exportSettings(target.path);
        deliverSavedFile(target);
      } else {
        await SettingsApi.exportSettings();
      }
      showMessage.success(t('export_config_success'));
    } catch (error) {
      fail('导出配置失败:', error);
    } finally {
      setBusy(null);
    }
  };

  const importConfig = async (): Promise<void> => {
    setBusy('import');
    try {
      let settings: AppSettings;
      if (transportKind() === 'browser') {
        // The browser's own picker; the back end keeps the file and imports it from there.
        const chosen = await pickFiles({ filters: [{ name: t('config_file_filter'), extensions: ['json'] }] });
        if (!chosen) return;
        settings = await SettingsApi.importSettings(chosen.path);
      } else {
        settings = await SettingsApi.importSettings();
      }
      if (settings && typeof settings === 'object') applyImported(settings);
      await useUserPreferencesStore.getState().reloadUserPreferences();
      await useConnectionStore.getState().syncConnectionsFromBackend();
      window.dispatchEvent(new CustomEvent('refresh-connections'));
      showMessage.success(t('import_config_success'));
    } catch (error) {
      fail('导入配置失败:', error);
    } finally {
      setBusy(null);
    }
  };

  const resetConfig = async (): Promise<void> => {
    const confirmed = await dialogService.confirm({ title: t('reset_config'), content: t('reset_config_confirm') });
    if (!confirmed) return;
    setBusy('reset');
    try {
      const settings = await SettingsApi.resetAppSettings();
      await useUserPreferencesStore.getState().resetToDefaults();
      applyImported(settings);
      showMessage.success(t('reset_config_success'));
    } catch (error) {
      fail('重置配置失败:', error);
    } finally {
      setBusy(null);
    }
  };

  return (
    <TitledCard title={t('config_backup_restore')} headerClassName="pb-3" contentClassName="space-y-4">
      <div className="flex flex-wrap gap-2">
        <ActionButtons
          size="default"
          iconClassName="mr-1.5 h-4 w-4"
          actions={[
            {
              testId: 'export-config',
              label: t('export_config'),
              icon: Download,
              onClick: () => void exportConfig(),
              disabled: busy !== null,
            },
            {
              testId: 'import-config',
              label: t('import_config'),
              icon: Upload,
              onClick: () => void importConfig(),
              disabled: busy !== null,
              variant: 'outline',
            },
            {
              testId: 'reset-config',
              label: t('reset_config'),
              icon: RotateCcw,
              onClick: () => void resetConfig(),
              disabled: busy !== null,
              variant: 'destructive',
            },
          ]}
        />
      </div>
      <Alert>
        <AlertDescription className="space-y-1 text-sm">
          <p>{t('config_description')}</p>
          <p>• {t('export_config_description')}</p>
          <p>• {t('import_config_description')}</p>
          <p>• {t('reset_config_description')}</p>
        </AlertDescription>
      </Alert>
    </TitledCard>
  );
}
