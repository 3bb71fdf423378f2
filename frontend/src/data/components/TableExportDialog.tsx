// Saves a table's newest rows to a file. CSV and JSON are written by the back end straight from
// the server's answer into the chosen file; an Excel workbook is built in the page from the rows.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
} from '@components';
import { invoke, invokeOptional, logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { exportWithNativeDialog, getExportDialogFilters, type ExportInput } from '../utils/exportWriters';
import { buildTableExportQuery, exportFormProblem, kindLabel, parseExportLimit } from '../utils/tableExport';

export interface TableExportDialogProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  database: string;
  table: string;
  dbType: string;
}

type TableExportFormat = 'csv' | 'json' | 'excel';

interface ExportAnswer {
  success: boolean;
  message: string;
  row_count: number;
  errors: string[];
}

function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export function TableExportDialog({ open, onClose, connectionId, database, table, dbType }: TableExportDialogProps) {
  const { t } = useTranslation('databaseExplorer');
  const [filename, setFilename] = useState(`${table}_export`);
  const [format, setFormat] = useState<TableExportFormat>('csv');
  const [limit, setLimit] = useState('10000');
  const [includeHeaders, setIncludeHeaders] = useState(true);
  const [delimiter, setDelimiter] = useState(',');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setFilename(`${table}_export`);
    setFormat('csv');
    setLimit('10000');
    setIncludeHeaders(true);
    setDelimiter(',');
    setProblem(null);
  }, [open, table]);

  const succeed = () => {
    showMessage.success(t('export.success'));
    onClose();
  };

  const exportRows = async () => {
    const query = buildTableExportQuery(dbType, database, table, parseExportLimit(limit));
    const extension = format === 'excel' ? 'xlsx' : format;
    if (format === 'excel') {
      const answer = await invoke('execute_query', { request: { connectionId, database, query } }).catch(
        (failure: unknown) => {
          logger.error('查询数据失败:', failure);
          throw failure;
        },
      );
      const result = answer as unknown as ExportInput & { data?: unknown[][] };
      const rows = result.results?.[0]?.series?.[0]?.values ?? result.data ?? [];
      if (rows.length === 0) return setProblem(t('export.no_data'));
      const written = await exportWithNativeDialog(result, {
        format,
        includeHeaders: true,
        defaultFilename: `${filename.trim()}.${extension}`,
      });
      if (written) succeed();
      return;
    }
    // The back end writes what the server answers into the file the dialog granted.
    const chosen = await invokeOptional('save_file_dialog', {
      params: { default_path: `${filename.trim()}.${extension}`, filters: getExportDialogFilters(format) },
    });
    if (!chosen?.path) return;
    const request = {
      connection_id: connectionId,
      database,
      query,
      format: format === 'csv' ? 'Csv' : 'Json',
      file_path: chosen.path,
      options: { include_headers: includeHeaders, delimiter },
    };
    const answer = (await invoke('export_query_data', { request })) as unknown as ExportAnswer;
    if (!answer.success) throw new Error(answer.errors[0] ?? answer.message);
    if (answer.row_count === 0) return setProblem(t('export.no_data'));
    succeed();
  };

  const submit = async () => {
    const found = exportFormProblem(filename, limit);
    if (found) return setProblem(t(found));
    setProblem(null);
    setBusy(true);
    try {
      await exportRows();
    } catch (failure) {
      const text = errorText(failure);
      setProblem(text);
      showMessage.error(`${t('export.failed')}: ${text}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && !busy && onClose()}>
      <DialogContent className="max-w-lg" data-testid="table-export-dialog">
        <DialogHeader>
          <DialogTitle>{t('export.title')}</DialogTitle>
          <DialogDescription>{t('export.description', { table, database })}</DialogDescription>
        </DialogHeader>
        <div className="rounded-md border bg-muted/40 p-3 text-sm">
          <div>
            {kindLabel(dbType)} - {database}
          </div>
          <div className="font-medium">{table}</div>
        </div>
        <div className="space-y-3">
          <div className="space-y-1">
            <Label htmlFor="table-export-filename">{t('export.filename')}</Label>
            <Input
              id="table-export-filename"
              data-testid="table-export-filename"
              value={filename}
              placeholder={t('export.filename_placeholder')}
              onChange={(event) => setFilename(event.target.value)}
            />
          </div>
          <div className="space-y-1">
            <Label>{t('export.format')}</Label>
            <Select value={format} onValueChange={(value) => setFormat(value as TableExportFormat)}>
              <SelectTrigger data-testid="table-export-format">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="csv">CSV</SelectItem>
                <SelectItem value="json">JSON</SelectItem>
                <SelectItem value="excel">Excel</SelectItem>
              </SelectContent>
            </Select>
          </div>
          <div className="space-y-1">
            <Label htmlFor="table-export-limit">{t('export.limit')}</Label>
            <Input
              id="table-export-limit"
              data-testid="table-export-limit"
              inputMode="numeric"
              value={limit}
              onChange={(event) => setLimit(event.target.value)}
            />
            <p className="text-xs text-muted-foreground">{t('export.limit_hint')}</p>
          </div>
          {format === 'csv' && (
            <>
              <div className="flex items-center gap-2">
                <Switch id="table-export-headers" checked={includeHeaders} onCheckedChange={setIncludeHeaders} />
                <Label htmlFor="table-export-headers">{t('export.include_headers')}</Label>
              </div>
              <div className="space-y-1">
                <Label>{t('export.delimiter')}</Label>
                <Select value={delimiter} onValueChange={setDelimiter}>
                  <SelectTrigger>
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    <SelectItem value=",">{t('export.delimiter_comma')}</SelectItem>
                    <SelectItem value=";">{t('export.delimiter_semicolon')}</SelectItem>
                    <SelectItem value={'\t'}>{t('export.delimiter_tab')}</SelectItem>
                  </SelectContent>
                </Select>
              </div>
            </>
          )}
          {problem && (
            <p className="text-sm text-destructive" role="alert" data-testid="table-export-problem">
              {problem}
            </p>
          )}
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onClose}>
            {t('export.cancel')}
          </Button>
          <Button disabled={busy} data-testid="table-export-confirm" onClick={() => void submit()}>
            {busy && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
            {busy ? t('export.exporting') : t('export.export')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export interface TableExportTarget {
  connectionId: string;
  database: string;
  table: string;
  dbType: string;
}

export const OPEN_TABLE_EXPORT_EVENT = 'open-table-export';

/** Opens the export dialog for a table; false when no dialog host is on the page. */
export function openTableExport(target: TableExportTarget): boolean {
  return !document.dispatchEvent(new CustomEvent(OPEN_TABLE_EXPORT_EVENT, { detail: target, cancelable: true }));
}

/** Keeps one export dialog for the whole page. */
export function TableExportDialogHost() {
  const [target, setTarget] = useState<TableExportTarget | null>(null);
  useEffect(() => {
    const onOpen = (event: Event) => {
      event.preventDefault();
      setTarget((event as CustomEvent<TableExportTarget>).detail);
    };
    document.addEventListener(OPEN_TABLE_EXPORT_EVENT, onOpen);
    return () => document.removeEventListener(OPEN_TABLE_EXPORT_EVENT, onOpen);
  }, []);
  if (!target) return null;
  return <TableExportDialog open onClose={() => setTarget(null)} {...target} />;
}
