// The updates page's settings as the back end keeps them, and its manual check.
import { useEffect, useState, type Dispatch, type SetStateAction } from 'react';

import { logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { updateCheckFailureText } from '../checkFailure';
import { withV } from '../releaseNotes';
import { updaterService, type UpdateInfo, type UpdaterSettings } from '../updaterService';

/** The settings, loaded once; a change is shown at once and then stored, with its own notices. */
export function useUpdateSettings() {
  const { t } = useTranslation('updater');
  const [settings, setSettings] = useState<UpdaterSettings | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    updaterService
      .getSettings()
      .then((loaded) => live && setSettings(loaded))
      .catch((error: unknown) => {
        logger.error('加载更新设置失败:', error);
        showMessage.error(t('load_failed'));
      })
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [t]);

  const save = async (changes: Partial<UpdaterSettings>, done = 'settings_saved', failed = 'settings_save_failed') => {
    if (!settings) return;
    const next = { ...settings, ...changes };
    setSettings(next);
    setSaving(true);
    try {
      await updaterService.updateSettings(changes);
      showMessage.success(t(done));
    } catch (error) {
      showMessage.error(`${t(failed)}: ${userErrorText(error)}`);
    } finally {
      setSaving(false);
    }
  };
  return { settings, setSettings, loading, saving, save };
}

/** A manual check: its answer or failure, also kept in the shown settings. */
export function useUpdateCheck(setSettings: Dispatch<SetStateAction<UpdaterSettings | null>>) {
  const { t } = useTranslation('updater');
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateInfo | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const check = async (): Promise<void> => {
    setChecking(true);
    try {
      const info = await updaterService.manualCheck();
      setResult(info);
      setFailure(null);
      setSettings((current) =>
        current ? { ...current, last_check: new Date().toISOString(), last_check_failure: null } : current,
      );
      if (info.available && !info.is_skipped)
        showMessage.success(t('new_version_text', { version: withV(info.latest_version) }));
      else if (info.available) showMessage.info(`${t('version_skipped_badge')} ${withV(info.latest_version)}`);
      else showMessage.success(t('already_latest_text'));
    } catch (error) {
      // Said on the page too: "Last checked" keeps the time of the last check that got an answer.
      const text = updateCheckFailureText(error);
      setResult(null);
      setFailure(text);
      setSettings((current) =>
        current ? { ...current, last_check_failure: { at: new Date().toISOString(), text, record: null } } : current,
      );
      showMessage.error(text);
    } finally {
      setChecking(false);
    }
  };
  return { checking, result, failure, check };
}
