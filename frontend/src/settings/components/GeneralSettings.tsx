// The "general" page: theme mode, page language, colour scheme and the connections' trusted CA file.
import type { ReactElement } from 'react';

import { TitledCard } from '@components';
import { logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { useLanguageSwitcher } from '../hooks/useLanguageSwitcher';
import { saveAppConfigKey } from '../utils/appSettings';
import { SchemeCard } from './generalSettings/SchemeCard';
import { ThemeModeField } from './generalSettings/ThemeModeField';
import { LanguageSelector } from './LanguageSelector';
import { TrustedCaSettings } from './TrustedCaSettings';

export function GeneralSettings(): ReactElement {
  const { t } = useTranslation('settings');
  const { theme, setTheme, colorScheme, setColorScheme, resolvedTheme } = useTheme();
  const switcher = useLanguageSwitcher();

  const save = (key: 'theme' | 'language' | 'colorScheme', value: string): void => {
    saveAppConfigKey(key, value, { theme: String(theme), colorScheme, language: switcher.currentLanguage }).catch(
      (error: unknown) => showMessage.error(`${t('common:error')}: ${userErrorText(error)}`),
    );
  };

  const chooseLanguage = (code: string): void => {
    void switcher.switchLanguage(code, {
      onSuccess: (language) => save('language', language),
      onError: (error) => logger.error('Language switch failed:', error),
    });
  };

  return (
    <div className="space-y-4">
      <TitledCard title={t('interface_settings')} headerClassName="pb-3" contentClassName="grid gap-4 sm:grid-cols-2">
        <ThemeModeField
          theme={String(theme)}
          onChange={(mode) => {
            setTheme(mode);
            save('theme', mode);
          }}
        />
        <LanguageSelector onValueChange={chooseLanguage} disabled={switcher.isSwitching} />
      </TitledCard>
      <SchemeCard
        colorScheme={colorScheme}
        dark={resolvedTheme === 'dark'}
        onChoose={(name) => {
          setColorScheme(name);
          save('colorScheme', name);
        }}
      />
      <TrustedCaSettings />
    </div>
  );
}
