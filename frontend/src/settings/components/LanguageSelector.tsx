// The drop-down of the page's languages: flag, name and native name, optionally the translation
// progress.
import { Check, Loader2 } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, Label, Select, SelectContent, SelectItem, SelectTrigger } from '@components';
import { cn, logger } from '@core';
import { useTranslation, type LanguageInfo } from '@i18n';

import { useLanguageSwitcher } from '../hooks/useLanguageSwitcher';

export interface LanguageSelectorProps {
  value?: string;
  onValueChange?: (code: string) => void;
  disabled?: boolean;
  showProgress?: boolean;
  showNativeName?: boolean;
  showFlag?: boolean;
  showLabel?: boolean;
  size?: 'sm' | 'md' | 'lg';
  className?: string;
}

/** The language's region as a small badge: flag emoji need a colour-emoji font many systems lack. */
export function LanguageFlag({ language }: { language: Pick<LanguageInfo, 'region' | 'code' | 'flag'> }): ReactElement {
  return (
    <span
      className="inline-flex h-4 min-w-6 items-center justify-center rounded-sm bg-muted px-1 text-[10px] font-semibold text-muted-foreground"
      title={language.flag}
      aria-hidden
      translate="no"
    >
      {language.region || language.code.slice(-2)}
    </span>
  );
}

/** A language's name in the page's language; a language pack of the user's keeps its own name. */
export function languageName(
  language: Pick<LanguageInfo, 'code' | 'name'>,
  t: (key: string, options?: Record<string, unknown>) => string,
): string {
  return t(`settings:language_names.${language.code}`, { defaultValue: language.name });
}

const HEIGHTS = { sm: 'h-6', md: 'h-7', lg: 'h-8' } as const;

/** The trigger clamps its text child to one line, which turns a row into a clamped box that WebKit
 * cuts short of the trigger's width: its rows stay rows, and only a name too long for it is cut. */
const TRIGGER_ROW = '!flex min-w-0 items-center gap-2';

/** The chosen language in the trigger. */
function ChosenLanguage({ info, code, showFlag }: { info: LanguageInfo | undefined; code: string; showFlag: boolean }) {
  return (
    <span className={TRIGGER_ROW}>
      {showFlag && info && <LanguageFlag language={info} />}
      <span lang={info?.code ?? code} className="truncate">
        {info?.nativeName ?? info?.name ?? code}
      </span>
    </span>
  );
}

function progressVariant(progress: number): 'default' | 'secondary' | 'outline' {
  if (progress >= 90) return 'default';
  if (progress >= 70) return 'secondary';
  return 'outline';
}

export function LanguageSelector({
  value,
  onValueChange,
  disabled = false,
  showProgress = false,
  showNativeName = true,
  showFlag = true,
  showLabel = true,
  size = 'md',
  className,
}: LanguageSelectorProps): ReactElement {
  const { t } = useTranslation('settings');
  const switcher = useLanguageSwitcher();
  const selected = value ?? switcher.currentLanguage;
  const enabled = switcher.getEnabledLanguages();
  const info = switcher.getLanguageInfo(selected);
  const english = switcher.getLanguageInfo('en-US')?.name ?? 'English';

  const choose = (code: string): void => {
    if (onValueChange) {
      onValueChange(code);
      return;
    }
    switcher.switchLanguage(code).catch((error: unknown) => logger.error('Language switch failed:', error));
  };

  return (
    <div className={cn('space-y-1.5', className)}>
      {showLabel && <Label>{t('language')}</Label>}
      <Select value={selected} onValueChange={choose} disabled={disabled || switcher.isLoading}>
        <SelectTrigger className={cn('w-64', HEIGHTS[size])} data-testid="language-selector">
          {switcher.isLoading ? (
            <span className={TRIGGER_ROW}>
              <Loader2 className="h-3.5 w-3.5 animate-spin" />
              {t('common:loading')}
            </span>
          ) : (
            <ChosenLanguage info={info} code={selected} showFlag={showFlag} />
          )}
        </SelectTrigger>
        <SelectContent>
          {enabled.length === 0 ? (
            <div className="px-2 py-1.5 text-sm text-muted-foreground">{t('no_languages_available')}</div>
          ) : (
            enabled.map((language) => (
              <SelectItem key={language.code} value={language.code} data-language={language.code}>
                <span className="flex items-center gap-2">
                  {showFlag && <LanguageFlag language={language} />}
                  <span className="flex flex-col">
                    <span className="flex items-center gap-1">
                      {languageName(language, t)}
                      {language.code === selected && <Check className="h-3 w-3" />}
                    </span>
                    {showNativeName && language.nativeName !== languageName(language, t) && (
                      <span className="text-xs text-muted-foreground" lang={language.code}>
                        {language.nativeName}
                      </span>
                    )}
                  </span>
                  {showProgress && <Badge variant={progressVariant(language.progress)}>{language.progress}%</Badge>}
                  {!language.enabled && (
                    <span className="text-xs text-muted-foreground">{t('language_disabled_tag')}</span>
                  )}
                </span>
              </SelectItem>
            ))
          )}
        </SelectContent>
      </Select>
      {showProgress && info && (
        <p className="text-xs text-muted-foreground">
          {t('translation_progress', { progress: info.progress })}
          {info.progress < 100 && ` ${t('translation_partial', { name: english })}`}
        </p>
      )}
    </div>
  );
}
