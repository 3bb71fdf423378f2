// The colour schemes: a preview of the chosen one and a button for each.
import { Check } from 'lucide-react';
import type { ReactElement } from 'react';

import { TitledCard } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';
import { COLOR_SCHEMES, findColorScheme } from '@theme';

const hsl = (triple: string): string => (triple.startsWith('hsl') ? triple : `hsl(${triple})`);

interface SchemeCardProps {
  colorScheme: string;
  dark: boolean;
  onChoose(name: string): void;
}

export function SchemeCard({ colorScheme, dark, onChoose }: SchemeCardProps): ReactElement {
  const { t } = useTranslation('settings');
  const scheme = findColorScheme(colorScheme) ?? COLOR_SCHEMES[0]!;
  const colors = dark ? { ...scheme.colors, ...scheme.dark } : scheme.colors;
  const schemeTitle = (name: string, label: string): string => t(`theme_style_${name}`, { defaultValue: label });

  return (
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
            onClick={() => onChoose(entry.name)}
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
  );
}
