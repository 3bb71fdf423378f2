// Saves a table's newest rows to a file. The back end reads them with its own statement for the
// table's kind (no time range) and writes CSV, JSON or an Excel workbook straight into the chosen
// file, reporting its progress; the user can stop it, and a stopped or failed export leaves any
// earlier file as it was.
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { Button, type Choice, DialogFrame, Field, Input, Label, SelectField, Switch } from '@components';
import { deliverSavedFile, generateUuid, listenShell, logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { EXPORT_PROGRESS_EVENT, ExportApi, type ExportProgressEvent } from '../api/exportApi';
import { getExportDialogFilters } from '../utils/exportWriters';
import { exportFormProblem, kindLabel, parseExportLimit } from '../utils/tableExport';

export interface TableExportDialogProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  database: string;
  table: string;
  dbType: string;
}

type TableExportFormat = 'csv' | 'json' | 'excel';

/** A stopped export, told apart from a failed one. */
class ExportStopped extends Error {}

const FORMATS: readonly Choice<TableExportFormat>[] = [
  { value: 'csv', label: 'CSV' },
  { value: 'json', label: 'JSON' },
  { value: 'excel', label: 'Excel' },
];

export function TableExportDialog({ open, onClose, connectionId, database, table, dbType }: TableExportDialogProps) {
  const { t, i18n } = useTranslation('databaseExplorer');
  const [filename, setFilename] = useState(`${table}_export`);
  const [format, setFormat] = useState<TableExportFormat>('csv');
  const [limit, setLimit] = useState('10000');
  const [includeHeaders, setIncludeHeaders] = useState(true);
  const [delimiter, setDelimiter] = useState(',');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [progress, setProgress] = useState<ExportProgressEvent | null>(null);
  const exportId = useRef('');
  const stopping = useRef(false);

  useEffect(() => {
    if (!open) return;
    setFilename(`${table}_export`);
    setFormat('csv');
    setLimit('10000');
    setIncludeHeaders(true);
    setDelimiter(',');
    setProblem(null);
    setProgress(null);
  }, [open, table]);

  useEffect(() => {
    if (!busy) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    void listenShell<ExportProgressEvent>(EXPORT_PROGRESS_EVENT, (event) => {
      if (event.payload.exportId === exportId.current) setProgress(event.payload);
    }).then((stop) => (gone ? stop() : (unlisten = stop)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [busy]);

  const succeed = () => {
    showMessage.success(t('export.success'));
    onClose();
  };

  const exportRows = async () => {
    // A table without rows is said so before any save dialog opens, and no file is written.
    const found = await ExportApi.tableHasRows(connectionId, database, table).catch((failure: unknown) => {
      logger.error('查询数据失败:', failure);
      throw failure;
    });
    if (!found) return setProblem(t('export.no_data'));
    const extension = format === 'excel' ? 'xlsx' : format;
    const target = await ExportApi.chooseTarget(`${filename.trim()}.${extension}`, getExportDialogFilters(extension));
    if (!target) return;
    const { path } = target;
    exportId.current = generateUuid();
    stopping.current = false;
    setProgress({ exportId: exportId.current, phase: 'querying', rowsWritten: 0 });
    await ExportApi.exportTable({
      connectionId,
      database,
      table,
      format,
      limit: parseExportLimit(limit),
      path,
      exportId: exportId.current,
      includeHeaders: format === 'csv' ? includeHeaders : true,
      delimiter: format === 'csv' ? delimiter : ',',
      uiLanguage: i18n.language,
    }).catch((failure: unknown) => {
      if (stopping.current) throw new ExportStopped();
      logger.error('导出表数据失败:', failure);
      throw failure;
    });
    // The back end wrote it as the rows came; in browser mode the browser now downloads it.
    deliverSavedFile(target);
    succeed();
  };

  const stop = () => {
    stopping.current = true;
    void ExportApi.cancelExport(exportId.current).catch((failure: unknown) => logger.warn('停止导出失败:', failure));
  };

  const submit = async () => {
    const found = exportFormProblem(filename, limit);
    if (found) return setProblem(t(found));
    setProblem(null);
    setBusy(true);
    try {
      await exportRows();
    } catch (failure) {
      if (failure instanceof ExportStopped) {
        setProblem(t('export.stopped'));
        return;
      }
      const text = userErrorText(failure, 'plain');
      setProblem(text);
      showMessage.error(`${t('export.failed')}: ${text}`);
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  return (
    <DialogFrame
      open={open}
      onClose={() => !busy && onClose()}
      testId="table-export-dialog"
      className="max-w-lg"
      title={t('export.title')}
      description={t('export.description', { table, database })}
      footer={
        <>
          {busy ? (
            <Button variant="outline" data-testid="table-export-stop" onClick={stop}>
              {t('export.stop')}
            </Button>
          ) : (
            <Button variant="outline" onClick={onClose}>
              {t('export.cancel')}
            </Button>
          )}
          <Button disabled={busy} data-testid="table-export-confirm" onClick={() => void submit()}>
            {busy && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
            {busy ? t('export.exporting') : t('export.export')}
          </Button>
        </>
      }
    >
      <div className="rounded-md border bg-muted/40 p-3 text-sm">
        <div>
          {kindLabel(dbType)} - {database}
        </div>
        <div className="font-medium">{table}</div>
      </div>
      <div className="space-y-3">
        <Field htmlFor="table-export-filename" label={t('export.filename')}>
          <Input
            id="table-export-filename"
            data-testid="table-export-filename"
            value={filename}
            placeholder={t('export.filename_placeholder')}
            onChange={(event) => setFilename(event.target.value)}
          />
        </Field>
        <SelectField
          label={t('export.format')}
          testId="table-export-format"
          value={format}
          onChange={setFormat}
          choices={FORMATS}
        />
        <Field htmlFor="table-export-limit" label={t('export.limit')}>
          <Input
            id="table-export-limit"
            data-testid="table-export-limit"
            inputMode="numeric"
            value={limit}
            onChange={(event) => setLimit(event.target.value)}
          />
          <p className="text-xs text-muted-foreground">{t('export.limit_hint')}</p>
        </Field>
        {format === 'csv' && (
          <>
            <div className="flex items-center gap-2">
              <Switch id="table-export-headers" checked={includeHeaders} onCheckedChange={setIncludeHeaders} />
              <Label htmlFor="table-export-headers">{t('export.include_headers')}</Label>
            </div>
            <SelectField
              label={t('export.delimiter')}
              value={delimiter}
              onChange={setDelimiter}
              choices={[
                { value: ',', label: t('export.delimiter_comma') },
                { value: ';', label: t('export.delimiter_semicolon') },
                { value: '\t', label: t('export.delimiter_tab') },
              ]}
            />
          </>
        )}
        {busy && progress && (
          <p
            className="flex items-center gap-2 text-xs text-muted-foreground"
            data-testid="table-export-progress"
            role="status"
          >
            <Loader2 className="h-3 w-3 animate-spin" />
            {progress.phase === 'querying'
              ? t('export.progress_querying')
              : progress.phase === 'saving'
                ? t('export.progress_saving')
                : t('export.progress_rows', { written: progress.rowsWritten.toLocaleString(i18n.language) })}
          </p>
        )}
        {problem && (
          <p className="text-sm text-destructive" role="alert" data-testid="table-export-problem">
            {problem}
          </p>
        )}
      </div>
    </DialogFrame>
  );
}
