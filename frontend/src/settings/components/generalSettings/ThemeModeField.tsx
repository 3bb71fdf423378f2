// The theme mode: light, dark or the system's.
import type { ReactElement } from 'react';

import { Field, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@components';
import { useTranslation } from '@i18n';

const MODES = ['light', 'dark', 'system'] as const;

export function ThemeModeField({ theme, onChange }: { theme: string; onChange(mode: string): void }): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <Field className="space-y-1.5" label={t('theme')}>
      <Select value={MODES.includes(theme as (typeof MODES)[number]) ? theme : 'system'} onValueChange={onChange}>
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
  );
}
