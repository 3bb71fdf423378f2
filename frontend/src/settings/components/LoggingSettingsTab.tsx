// The "logging" page: the page logger's level, file logging limits, and the files of the log
// folder listed, cleaned up and deleted.
import { AlertTriangle, FolderOpen, Info, RefreshCw, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactElement } from 'react';

import {
  ActionButtons,
  Alert,
  AlertDescription,
  Badge,
  Button,
  ChoiceList,
  Field,
  Input,
  SettingRow,
  Switch,
  TitledCard,
} from '@components';
import {
  LogLevel,
  dialogService,
  logger,
  showMessage,
  useUserPreferencesStore,
  userErrorText,
  type LogFileEntry,
  type LoggingSettings,
} from '@core';
import { useI18nStore, useTranslation } from '@i18n';

import { SettingsApi } from '../api/settingsApi';
import { fieldInteger, formatFileSize } from '../utils/logFiles';

const LEVELS = ['ERROR', 'WARN', 'INFO', 'DEBUG'] as const;

function applyLevel(level: string): void {
  const value = (LogLevel as Record<string, LogLevel>)[level] ?? LogLevel.INFO;
  logger.setLevel(value);
}

/** The logging settings as the page edits them, saved at each change. */
function useLoggingForm() {
  const { t } = useTranslation('settings');
  const stored = useUserPreferencesStore((state) => state.preferences.logging);
  const updateLogging = useUserPreferencesStore((state) => state.updateLogging);
  const [form, setForm] = useState<LoggingSettings>(stored);
  const [sizeText, setSizeText] = useState(String(stored.max_file_size_mb));
  const [filesText, setFilesText] = useState(String(stored.max_files));

  useEffect(() => {
    setForm(stored);
    setSizeText(String(stored.max_file_size_mb));
    setFilesText(String(stored.max_files));
  }, [stored]);

  const save = async (patch: Partial<LoggingSettings>): Promise<void> => {
    const next = { ...form, ...patch };
    setForm(next);
    try {
      await updateLogging(next);
    } catch (error) {
      logger.error('保存日志设置失败:', error);
      showMessage.error(t('logging_settings.settings_save_failed'));
    }
  };
  return { stored, form, save, sizeText, setSizeText, filesText, setFilesText };
}

/** The page logger's level, with a warning while it logs everything. */
function LevelField({ level, onChoose }: { level: string; onChoose: (level: string) => void }): ReactElement {
  const { t } = useTranslation('settings');
  return (
    <Field className="space-y-1.5" label={t('logging_settings.level')}>
      <ChoiceList
        value={level}
        onChange={onChoose}
        choices={LEVELS.map((choice) => ({
          value: choice,
          label: t(`logging_settings.level_${choice.toLowerCase()}`),
        }))}
        className="h-7 w-64"
        testId="log-level"
      />
      <div className="flex items-center gap-2 pt-1 text-xs">
        <span className="text-muted-foreground">{t('logging_settings.current_level')}</span>
        <Badge variant="secondary" data-testid="log-level-badge">
          {level}
        </Badge>
        {level === 'DEBUG' && (
          <span className="flex items-center gap-1 text-warning" data-testid="debug-warning">
            <AlertTriangle className="h-3 w-3" />
            {t('logging_settings.debug_warning')}
          </span>
        )}
      </div>
    </Field>
  );
}

/** The page logger's level, file logging and its limits, and the log folder. */
function LoggingLevelCard({ logging }: { logging: ReturnType<typeof useLoggingForm> }): ReactElement {
  const { t } = useTranslation('settings');
  const { stored, form, save, sizeText, setSizeText, filesText, setFilesText } = logging;
  const chooseLevel = async (level: string): Promise<void> => {
    await save({ level });
    applyLevel(level);
  };

  const openFolder = async (): Promise<void> => {
    try {
      await SettingsApi.openLogFolder();
      showMessage.success(t('logging_settings.log_folder_opened'));
    } catch (error) {
      logger.error('打开日志文件夹失败:', error);
      showMessage.error(`${t('logging_settings.log_folder_open_failed')}: ${userErrorText(error)}`);
    }
  };

  return (
    <TitledCard title={t('logging_settings.title')} contentClassName="space-y-4">
      <Alert>
        <Info className="h-4 w-4" />
        <AlertDescription className="text-sm">{t('logging_settings.levels_info')}</AlertDescription>
      </Alert>
      <LevelField level={form.level} onChoose={(level) => void chooseLevel(level)} />
      <SettingRow htmlFor="file-logging" label={t('logging_settings.enable_file_logging')}>
        <Switch
          id="file-logging"
          data-testid="file-logging"
          checked={form.enable_file_logging}
          onCheckedChange={(on) => void save({ enable_file_logging: on })}
        />
      </SettingRow>
      <div className="grid gap-4 sm:grid-cols-2">
        {(
          [
            ['max-file-size', 'max_file_size_mb', 'logging_settings.max_file_size', 100, sizeText, setSizeText],
            ['max-files', 'max_files', 'logging_settings.max_files', 20, filesText, setFilesText],
          ] as const
        ).map(([id, key, label, max, text, setText]) => (
          <Field key={id} className="space-y-1.5" htmlFor={id} label={t(label)}>
            <Input
              id={id}
              type="number"
              min={1}
              max={max}
              value={text}
              data-testid={id}
              onChange={(event) => setText(event.target.value)}
              onBlur={() => {
                // A number outside the bounds goes back to the stored one.
                const value = fieldInteger(text, 1, max) ?? form[key];
                setText(String(value));
                if (value !== stored[key]) void save({ [key]: value });
              }}
            />
          </Field>
        ))}
      </div>
      <Button variant="outline" onClick={() => void openFolder()} data-testid="open-log-folder">
        <FolderOpen className="mr-1.5 h-4 w-4" />
        {t('logging_settings.open_log_folder')}
      </Button>
    </TitledCard>
  );
}

/** The log folder's files: listed, cleaned up down to the kept count, deleted one by one or all. */
function useLogFiles(maxFiles: number) {
  const { t } = useTranslation('settings');
  const [files, setFiles] = useState<LogFileEntry[]>([]);
  const [busy, setBusy] = useState(false);

  const loadFiles = useCallback(async () => {
    try {
      setFiles(await SettingsApi.logFiles());
    } catch (error) {
      logger.error(t('logging_settings.load_failed'), error);
    }
  }, [t]);

  useEffect(() => {
    void loadFiles();
  }, [loadFiles]);

  const cleanup = async (): Promise<void> => {
    setBusy(true);
    try {
      const deleted = await SettingsApi.cleanupLogFiles(maxFiles);
      showMessage.success(t('logging_settings.cleanup_success', { count: deleted ?? 0 }));
      await loadFiles();
    } catch (error) {
      logger.error('清理日志失败:', error);
      showMessage.error(`${t('logging_settings.cleanup_failed')}: ${userErrorText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const deleteOne = async (file: LogFileEntry): Promise<void> => {
    try {
      await SettingsApi.deleteLogFile(file.path);
      showMessage.success(t('logging_settings.file_deleted', { name: file.name }));
    } catch (error) {
      logger.error('删除日志文件失败:', error);
      showMessage.error(`${t('logging_settings.delete_failed')}: ${userErrorText(error)}`);
    }
    await loadFiles();
  };

  const deleteAll = async (): Promise<void> => {
    const confirmed = await dialogService.confirm({
      title: t('logging_settings.delete_all'),
      content: t('logging_settings.delete_all_confirm'),
    });
    if (!confirmed) return;
    setBusy(true);
    try {
      for (const file of files) await SettingsApi.deleteLogFile(file.path);
      showMessage.success(t('logging_settings.delete_all_success'));
    } catch (error) {
      logger.error('删除全部日志失败:', error);
      showMessage.error(`${t('logging_settings.delete_all_failed')}: ${userErrorText(error)}`);
    } finally {
      setBusy(false);
      await loadFiles();
    }
  };
  return { files, busy, loadFiles, cleanup, deleteOne, deleteAll };
}

function LogFilesCard({ maxFiles }: { maxFiles: number }): ReactElement {
  const { t } = useTranslation('settings');
  const language = useI18nStore((state) => state.currentLanguage);
  const { files, busy, loadFiles, cleanup, deleteOne, deleteAll } = useLogFiles(maxFiles);
  const total = files.reduce((sum, file) => sum + (Number(file.size) || 0), 0);
  const when = (text: string): string => {
    const date = new Date(text);
    return Number.isNaN(date.getTime()) ? text : date.toLocaleString(language);
  };

  return (
    <TitledCard title={t('logging_settings.file_management')} contentClassName="space-y-3">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <span className="text-sm text-muted-foreground" data-testid="log-file-summary">
          {t('logging_settings.file_summary', { count: files.length, size: formatFileSize(total) })}
        </span>
        <div className="flex flex-wrap gap-2">
          <ActionButtons
            actions={[
              {
                testId: 'refresh-log-files',
                label: t('logging_settings.refresh_list'),
                icon: RefreshCw,
                onClick: () => void loadFiles(),
                variant: 'outline',
              },
              {
                testId: 'cleanup-log-files',
                label: t('logging_settings.cleanup_old_files'),
                onClick: () => void cleanup(),
                disabled: busy,
                variant: 'outline',
              },
              {
                testId: 'delete-all-log-files',
                label: t('logging_settings.delete_all'),
                icon: Trash2,
                onClick: () => void deleteAll(),
                disabled: busy || files.length === 0,
                variant: 'destructive',
              },
            ]}
          />
        </div>
      </div>
      {files.length > 0 && (
        <div className="max-h-60 overflow-y-auto rounded-md border" data-testid="log-file-list">
          {files.map((file) => (
            <div
              key={file.path}
              className="flex items-center gap-3 border-b px-3 py-2 text-sm last:border-0"
              data-file={file.name}
            >
              <div className="min-w-0 flex-1">
                <div className="truncate font-medium">{file.name}</div>
                <div className="text-xs text-muted-foreground">
                  {formatFileSize(Number(file.size) || 0)} • {when(file.modified)}
                </div>
              </div>
              <Button size="sm" variant="ghost" onClick={() => void deleteOne(file)} data-testid="delete-log-file">
                <Trash2 className="mr-1 h-3.5 w-3.5" />
                {t('logging_settings.delete')}
              </Button>
            </div>
          ))}
        </div>
      )}
    </TitledCard>
  );
}

export function LoggingSettingsTab(): ReactElement {
  const logging = useLoggingForm();
  return (
    <div className="space-y-4" data-testid="logging-settings">
      <LoggingLevelCard logging={logging} />
      {/* Cleaning up keeps as many files as the form's limit. */}
      <LogFilesCard maxFiles={logging.form.max_files} />
    </div>
  );
}
