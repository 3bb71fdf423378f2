// The card that copies font files the user picks into the custom-fonts folder.
import { ExternalLink, Upload } from 'lucide-react';
import { useState, type ReactElement } from 'react';

import { Button, TitledCard } from '@components';
import { logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { SettingsApi } from '../api/settingsApi';
import type { LinkOpener } from './host';

export interface CustomFontImportProps {
  onFontImported?: () => void;
  openExternal: LinkOpener;
}

const FONT_LINKS: ReadonlyArray<readonly [string, string]> = [
  ['Google Fonts', 'https://fonts.google.com/'],
  ['Font Squirrel', 'https://www.fontsquirrel.com/'],
];

/** The chosen paths of the shell's open dialog, whatever shape it answers in. */
export function chosenPaths(answer: unknown): string[] {
  if (typeof answer === 'string') return [answer];
  if (Array.isArray(answer)) return answer.filter((entry): entry is string => typeof entry === 'string');
  if (answer && typeof answer === 'object') {
    const record = answer as { paths?: unknown; path?: unknown };
    if (Array.isArray(record.paths)) return chosenPaths(record.paths);
    if (typeof record.path === 'string') return [record.path];
  }
  return [];
}

export function CustomFontImport({ onFontImported, openExternal }: CustomFontImportProps): ReactElement {
  const { t } = useTranslation('settings');
  const [importing, setImporting] = useState(false);

  const pick = async (): Promise<void> => {
    setImporting(true);
    try {
      const filters = [{ name: t('font_files'), extensions: ['ttf', 'otf', 'woff', 'woff2'] }];
      // In browser mode the browser's own picker; the back end keeps the files it sends.
      const answer = await SettingsApi.chooseFiles(t('select_font_file'), filters);
      const paths = chosenPaths(answer);
      if (paths.length === 0) return;
      const result = await SettingsApi.importFonts(paths);
      if (result.success > 0) {
        showMessage.success(t('font_import_success', { count: result.success }));
        onFontImported?.();
      }
      if (result.failed > 0) showMessage.warning(t('font_import_failed', { count: result.failed }));
    } catch (error) {
      logger.error('导入字体失败:', error);
      showMessage.error(`${t('font_import_error')}: ${userErrorText(error)}`);
    } finally {
      setImporting(false);
    }
  };

  return (
    <TitledCard
      data-testid="custom-font-import"
      title={t('custom_font_title')}
      headerClassName="pb-3"
      contentClassName="space-y-3 text-sm"
    >
      <Button onClick={() => void pick()} disabled={importing} data-testid="select-font-file">
        <Upload className="mr-1.5 h-4 w-4" />
        {importing ? t('importing') : t('select_font_file')}
      </Button>
      <p className="text-muted-foreground">{t('supported_font_formats')}</p>
      <ol className="list-decimal space-y-0.5 pl-5 text-muted-foreground">
        {[1, 2, 3, 4, 5].map((step) => (
          <li key={step}>{t(`import_step_${step}`)}</li>
        ))}
      </ol>
      <p className="text-xs text-muted-foreground">{t('font_import_tip')}</p>
      <div className="flex flex-wrap gap-2">
        {FONT_LINKS.map(([name, url]) => (
          <Button key={url} variant="link" size="sm" className="h-auto p-0" onClick={() => void openExternal(url, {})}>
            <ExternalLink className="mr-1 h-3.5 w-3.5" />
            {name}
          </Button>
        ))}
      </div>
    </TitledCard>
  );
}
