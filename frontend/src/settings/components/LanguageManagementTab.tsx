// The "language-management" page: which languages the selector offers, and language packs
// exported to files and imported from them.
import { Download, Info, Upload } from 'lucide-react';
import { useRef, useState, type ChangeEvent, type ReactElement } from 'react';

import {
  ActionButtons,
  Alert,
  AlertDescription,
  Badge,
  Button,
  Card,
  CardContent,
  ChoiceList,
  Switch,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@components';
import { cn, isSaveCancelled, logger, saveJsonFile, showMessage, userErrorText } from '@core';
import { useI18nStore, useTranslation } from '@i18n';

import { LanguageFlag, languageName } from './LanguageSelector';
import { applyPack, buildAllPacks, buildPack, checkPack, loadResources, utcDate } from '../utils/languagePacks';

function progressColour(progress: number): string {
  if (progress >= 90) return 'bg-green-500';
  if (progress >= 70) return 'bg-yellow-500';
  if (progress >= 50) return 'bg-orange-500';
  return 'bg-red-500';
}

type Language = ReturnType<typeof useI18nStore.getState>['availableLanguages'][number];
type Translate = ReturnType<typeof useTranslation>['t'];

/** Language packs written to files, one or all, and read back from one. */
function usePackTransfer(languages: Language[], t: Translate) {
  const [busy, setBusy] = useState(false);
  const failed = (error: unknown): void => {
    showMessage.error(`${t('common:error')}: ${userErrorText(error)}`);
  };

  const save = async (value: unknown, filename: string): Promise<void> => {
    try {
      if (await saveJsonFile(value, { filename })) showMessage.success(t('language_pack_exported'));
    } catch (error) {
      if (isSaveCancelled(error)) return;
      throw error;
    }
  };

  const exportOne = async (code: string): Promise<void> => {
    const language = languages.find((entry) => entry.code === code);
    if (!language) {
      showMessage.error(t('language_not_found', { code }));
      return;
    }
    setBusy(true);
    try {
      await save(buildPack(language, await loadResources(code)), `tessaline-lang-${code}-${utcDate()}.json`);
    } catch (error) {
      logger.error('导出语言包失败:', error);
      failed(error);
    } finally {
      setBusy(false);
    }
  };

  const exportAll = async (): Promise<void> => {
    setBusy(true);
    try {
      const entries = [];
      for (const language of languages) entries.push({ language, resources: await loadResources(language.code) });
      await save(buildAllPacks(entries), `tessaline-all-languages-${utcDate()}.json`);
    } catch (error) {
      logger.error('导出全部语言包失败:', error);
      failed(error);
    } finally {
      setBusy(false);
    }
  };

  const importPack = async (event: ChangeEvent<HTMLInputElement>): Promise<void> => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      const checked = checkPack(JSON.parse(await file.text()), languages);
      if (!checked.ok) {
        showMessage.error(
          checked.reason === 'format' ? t('invalid_language_pack') : t('language_pack_unknown', { code: checked.code }),
        );
        return;
      }
      applyPack(checked.code, checked.resources);
      showMessage.success(t('language_pack_imported', { code: checked.code }));
    } catch (error) {
      logger.error('导入语言包失败:', error);
      failed(error);
    }
  };
  return { busy, exportOne, exportAll, importPack };
}

function PackActions({
  languages,
  transfer,
}: {
  languages: Language[];
  transfer: ReturnType<typeof usePackTransfer>;
}): ReactElement {
  const { t } = useTranslation('settings');
  const [chosen, setChosen] = useState<string>('');
  const fileInput = useRef<HTMLInputElement>(null);
  const { busy, exportOne, exportAll, importPack } = transfer;
  return (
    <div className="flex flex-wrap items-center gap-2">
      <ChoiceList
        value={chosen}
        onChange={setChosen}
        choices={languages.map((language) => ({ value: language.code, label: languageName(language, t) }))}
        placeholder={t('select_language_to_export')}
        className="h-8 w-56"
        testId="export-language-select"
      />
      <ActionButtons
        actions={[
          {
            testId: 'export-language-pack',
            label: t('export_language_pack'),
            icon: Download,
            onClick: () => void exportOne(chosen),
            disabled: !chosen || busy,
          },
          {
            testId: 'export-all-languages',
            label: t('export_all_languages'),
            icon: Download,
            onClick: () => void exportAll(),
            disabled: busy,
            variant: 'outline',
          },
          {
            testId: 'import-language-pack',
            label: t('import_language_pack'),
            icon: Upload,
            onClick: () => fileInput.current?.click(),
            variant: 'outline',
          },
        ]}
      />
      <input
        ref={fileInput}
        type="file"
        accept=".json,application/json"
        className="hidden"
        data-testid="language-pack-file"
        onChange={(event) => void importPack(event)}
      />
    </div>
  );
}

function PackHelp(): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <Alert>
      <Info className="h-4 w-4" />
      <AlertDescription className="space-y-0.5 text-sm">
        <p>
          <strong>{t('enable_disable')}</strong>
          {t('enable_disable_help')}
        </p>
        <p>
          <strong>{t('export_language_pack')}</strong>
          {t('export_language_pack_help')}
        </p>
        <p>
          <strong>{t('export_all_languages')}</strong>
          {t('export_all_languages_help')}
        </p>
        <p>
          <strong>{t('import_language_pack')}</strong>
          {t('import_language_pack_help')}
        </p>
      </AlertDescription>
    </Alert>
  );
}

/** One language: its names, direction and progress, whether it is offered, and its export. */
function LanguageRow({
  language,
  busy,
  onToggle,
  onExport,
}: {
  language: Language;
  busy: boolean;
  onToggle: (code: string, enabled: boolean) => void;
  onExport: (code: string) => void;
}): ReactElement {
  const { t } = useTranslation('settings');
  const current = useI18nStore((state) => state.currentLanguage);
  const fallback = useI18nStore((state) => state.config.fallbackLanguage);
  // The language shown and the fallback stay on.
  const fixed = language.code === current || language.code === fallback;
  return (
    <TableRow data-language={language.code}>
      <TableCell>
        <span className="flex items-center gap-1.5">
          <LanguageFlag language={language} />
          <span translate="no">{language.code}</span>
        </span>
      </TableCell>
      <TableCell>{languageName(language, t)}</TableCell>
      <TableCell lang={language.code}>{language.nativeName}</TableCell>
      <TableCell>
        <Badge variant="outline">{t(`text_direction_${language.direction}`)}</Badge>
      </TableCell>
      <TableCell>
        <div className="flex items-center gap-2">
          <div className="h-1.5 w-20 overflow-hidden rounded-full bg-muted">
            <div
              className={cn('h-full', progressColour(language.progress))}
              style={{ width: `${language.progress}%` }}
            />
          </div>
          <span className="text-xs">{language.progress}%</span>
        </div>
      </TableCell>
      <TableCell>
        <Badge variant={language.enabled ? 'default' : 'secondary'}>
          {language.enabled ? t('enabled') : t('disabled')}
        </Badge>
      </TableCell>
      <TableCell>
        <div className="flex items-center justify-end gap-2">
          <Switch
            checked={language.enabled}
            disabled={fixed}
            aria-label={languageName(language, t)}
            onCheckedChange={(on) => onToggle(language.code, on)}
          />
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => onExport(language.code)}>
            <Download className="h-3.5 w-3.5" />
            <span className="sr-only">{t('export_language_pack')}</span>
          </Button>
        </div>
      </TableCell>
    </TableRow>
  );
}

export function LanguageManagementTab(): ReactElement {
  const { t } = useTranslation('settings');
  const languages = useI18nStore((state) => state.availableLanguages);
  const current = useI18nStore((state) => state.currentLanguage);
  const fallback = useI18nStore((state) => state.config.fallbackLanguage);
  const toggleLanguageEnabled = useI18nStore((state) => state.toggleLanguageEnabled);
  const transfer = usePackTransfer(languages, t);
  const { busy } = transfer;

  const onToggle = (code: string, enabled: boolean): void => {
    if (!enabled && code === current) {
      showMessage.warning(t('cannot_disable_current_language'));
      return;
    }
    if (!enabled && code === fallback) {
      showMessage.warning(t('cannot_remove_default_language'));
      return;
    }
    toggleLanguageEnabled(code, enabled);
    showMessage.success(enabled ? t('language_enabled') : t('language_disabled'));
  };
  const onExport = (code: string) => void transfer.exportOne(code);

  const enabledCount = languages.filter((language) => language.enabled).length;
  const average = languages.length
    ? Math.round(languages.reduce((sum, language) => sum + language.progress, 0) / languages.length)
    : 0;

  return (
    <div className="space-y-4" data-testid="language-management">
      <PackActions languages={languages} transfer={transfer} />

      <PackHelp />

      <Card>
        <CardContent className="p-0">
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>{t('language_code')}</TableHead>
                <TableHead>{t('language_name')}</TableHead>
                <TableHead>{t('native_name')}</TableHead>
                <TableHead>{t('text_direction')}</TableHead>
                <TableHead>{t('translation_progress_column')}</TableHead>
                <TableHead>{t('status')}</TableHead>
                <TableHead className="text-right">{t('actions')}</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {languages.map((language) => (
                <LanguageRow
                  key={language.code}
                  language={language}
                  busy={busy}
                  onToggle={onToggle}
                  onExport={onExport}
                />
              ))}
            </TableBody>
          </Table>
        </CardContent>
      </Card>

      <div className="grid grid-cols-3 gap-3">
        {(
          [
            ['available_languages', languages.length],
            ['enabled_languages', enabledCount],
            ['average_progress', `${average}%`],
          ] as const
        ).map(([label, value]) => (
          <Card key={label}>
            <CardContent className="p-4 text-center">
              <div className="text-2xl font-semibold">{value}</div>
              <div className="text-xs text-muted-foreground">{t(label)}</div>
            </CardContent>
          </Card>
        ))}
      </div>
    </div>
  );
}
