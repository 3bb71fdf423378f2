// The preferences as the form shows them: every change saved at once, the font choice after a
// short pause.
import { useEffect, useRef, useState } from 'react';

import { logger, showMessage, useUserPreferencesStore, userErrorText, type UserPreferences } from '@core';
import { useTranslation } from '@i18n';

export const FONT_SAVE_DELAY_MS = 300;

export type PreferenceSection = 'notifications' | 'workspace' | 'accessibility';
export type ChangePreferences = <S extends PreferenceSection>(section: S, patch: Partial<UserPreferences[S]>) => void;

export function usePreferencesForm() {
  const { t } = useTranslation('settings');
  const preferences = useUserPreferencesStore((state) => state.preferences);
  const loading = useUserPreferencesStore((state) => state.loading);
  const updatePreferences = useUserPreferencesStore((state) => state.updatePreferences);
  const [form, setForm] = useState<UserPreferences>(() => structuredClone(preferences));
  const fontTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => setForm(structuredClone(preferences)), [preferences]);
  useEffect(() => () => clearTimeout(fontTimer.current), []);

  const save = (next: UserPreferences): void => {
    updatePreferences(next).catch((error: unknown) => {
      logger.error('保存用户偏好失败:', error);
      showMessage.error(`${t('preferences_save_failed')}: ${userErrorText(error)}`);
    });
  };

  const change: ChangePreferences = (section, patch) => {
    const next = { ...form, [section]: { ...form[section], ...patch } } as UserPreferences;
    setForm(next);
    save(next);
  };

  const chooseFont = (family: string): void => {
    const next = { ...form, accessibility: { ...form.accessibility, font_family: family } };
    setForm(next);
    clearTimeout(fontTimer.current);
    fontTimer.current = setTimeout(() => save(next), FONT_SAVE_DELAY_MS);
  };

  return { form, loading, change, chooseFont };
}
