// The "about-app" page: name, version and build date, the project's page and the technologies.
import { ExternalLink } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button, TitledCard } from '@components';
import { useI18nStore, useTranslation } from '@i18n';
import { getAppVersion } from '@query';

import type { LinkOpener } from './host';

export const PROJECT_URL = 'https://github.com/tessaline/tessaline';

const TECH_STACK: ReadonlyArray<readonly [string, string]> = [
  ['frontend', 'React 19 + TypeScript + Vite'],
  ['backend', 'C++23 + GTK 3 + WebKitGTK'],
  ['ui_framework', 'Tailwind CSS + Radix UI'],
  ['database', 'InfluxDB'],
];

export function AboutSettings({ openExternal }: { openExternal: LinkOpener }): ReactElement {
  const { t } = useTranslation('settings');
  const language = useI18nStore((state) => state.currentLanguage);
  const row = (label: string, value: string): ReactElement => (
    <div key={label} className="flex justify-between gap-4 border-b py-2 text-sm last:border-0">
      <span className="text-muted-foreground">{t(label)}</span>
      <span className="font-medium">{value}</span>
    </div>
  );

  return (
    <div className="space-y-4" data-testid="about-app">
      <TitledCard title={t('about_tessaline')}>
        <div className="mb-1 text-sm font-medium">{t('app_info')}</div>
        {row('app_name', 'Tessaline')}
        {row('version', getAppVersion())}
        {row('build_time', new Date().toLocaleDateString(language))}
      </TitledCard>
      <TitledCard title={t('open_source_project')} contentClassName="space-y-3">
        <p className="text-sm text-muted-foreground">{t('open_source_description')}</p>
        <Button
          variant="outline"
          data-testid="visit-github"
          onClick={() =>
            void openExternal(PROJECT_URL, {
              showSuccessMessage: true,
              successMessage: t('opening_github'),
              errorMessage: t('open_github_failed'),
            })
          }
        >
          <ExternalLink className="mr-1.5 h-4 w-4" />
          {t('visit_github')}
        </Button>
      </TitledCard>
      <TitledCard title={t('tech_stack')}>{TECH_STACK.map(([label, value]) => row(label, value))}</TitledCard>
    </div>
  );
}
