// Settings read back from a file or reset take effect at once: language, theme, colour scheme.
import { logger, useAppStore, type AppSettings } from '@core';
import { useI18nStore } from '@i18n';

export function applyImported(
  settings: AppSettings,
  theme: { setTheme(theme: string): void; setColorScheme(scheme: string): void },
): void {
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
    theme.setTheme(general.theme);
  }
  if (typeof colorScheme === 'string') theme.setColorScheme(colorScheme);
}
