// The "general" page: theme mode, page language, colour scheme and the connections' trusted CA file.
import { Check } from 'lucide-react';
import type { ReactElement } from 'react';

import { Field, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, TitledCard } from '@components';
import { cn, logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';
import { COLOR_SCHEMES, findColorScheme, useTheme } from '@theme';

import { useLanguageSwitcher } from '../hooks/useLanguageSwitcher';
import { saveAppConfigKey } from '../utils/appSettings';
import { LanguageSelector } from './LanguageSelector';
import { TrustedCaSettings } from './TrustedCaSettings';

const MODES = ['light', 'dark', 'system'] as const;

const hsl = (triple: string): string => (triple.startsWith('hsl') ? triple : `hsl(${triple})`);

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

  const scheme = findColorScheme(colorScheme) ?? COLOR_SCHEMES[0]!;
  const colors = resolvedTheme === 'dark' ? { ...scheme.colors, ...scheme.dark } : scheme.colors;
  const schemeTitle = (name: string, label: string): string => t(`theme_style_${name}`, { defaultValue: label });

  return (
    <div className="space-y-4">
      <TitledCard title={t('interface_settings')} headerClassName="pb-3" contentClassName="grid gap-4 sm:grid-cols-2">
        <Field className="space-y-1.5" label={t('theme')}>
          <Select
            value={MODES.includes(theme as (typeof MODES)[number]) ? theme : 'system'}
            onValueChange={(mode) => {
              setTheme(mode);
              save('theme', mode);
            }}
          >
            <SelectTrigger className="h-7 w-64" data-testid="theme-select">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {MODES.map((mode) => (
                <SelectItem key={mode} value={mode} data-mode={mode}>
                  {t(`${mode}_theme`)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </Field>
        <LanguageSelector onValueChange={chooseLanguage} disabled={switcher.isSwitching} />
      </TitledCard>

      <TitledCard title={t('software_style')} headerClassName="pb-3" contentClassName="space-y-4">
        <div className="rounded-lg border p-3" data-testid="scheme-preview">
          <div className="mb-2 text-sm font-medium">{schemeTitle(scheme.name, scheme.label)}</div>
          <div className="grid grid-cols-3 gap-2">
            {(
              [
                ['color_primary', colors.primary, colors.primaryForeground],
                ['color_secondary', colors.secondary, colors.secondaryForeground],
                ['color_accent', colors.accent, colors.accentForeground],
              ] as const
            ).map(([label, background, foreground]) => (
              <div
                key={label}
                className="rounded-md px-3 py-2 text-xs font-medium"
                style={{ background: hsl(background), color: hsl(foreground) }}
              >
                {t(label)}
              </div>
            ))}
          </div>
        </div>
        <div className="grid grid-cols-6 gap-3" data-testid="scheme-grid">
          {COLOR_SCHEMES.map((entry) => (
            <button
              key={entry.name}
              type="button"
              data-scheme={entry.name}
              aria-pressed={entry.name === colorScheme}
              onClick={() => {
                setColorScheme(entry.name);
                save('colorScheme', entry.name);
              }}
              className={cn(
                'flex flex-col items-center gap-1.5 rounded-md p-2 text-xs transition-colors hover:bg-accent',
                entry.name === colorScheme && 'bg-accent',
              )}
            >
              <span
                className="flex h-7 w-7 items-center justify-center rounded-full border"
                style={{ background: hsl(entry.colors.primary) }}
              >
                {entry.name === colorScheme && (
                  <Check className="h-4 w-4" style={{ color: hsl(entry.colors.primaryForeground) }} />
                )}
              </span>
              <span className="text-center leading-tight">{schemeTitle(entry.name, entry.label)}</span>
            </button>
          ))}
        </div>
      </TitledCard>

      <TrustedCaSettings />
    </div>
  );
}
