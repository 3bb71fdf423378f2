// Imports line protocol, CSV or JSON into one measurement: typed or pasted text goes to the back
// end's write command, a chosen file is streamed by the back end in batches with progress and can
// be stopped. Conversion and escaping happen in the back end only. A CSV is previewed as the back
// end reads it, with its separator and column kinds, each changeable; rows without a time get the
// times the user gives them. The end says how many points the server holds. An IoTDB device takes
// CSV only, inserted by the back end's IoTDB import.
import { FileUp, Loader2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import {
  Button,
  DialogFrame,
  Field,
  Input,
  Label,
  Progress,
  Select,
  SelectContent,
  SelectField,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
  Textarea,
} from '@components';
import { generateUuid, listenShell, logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import {
  IMPORT_PROGRESS_EVENT,
  ImportApi,
  type CsvPreview,
  type ImportFormat,
  type ImportPrecision,
  type ImportProgressEvent,
  type RowTimes,
} from '../api/importApi';
import { faultFailure, faultReason, importFailureText, partialWrite, type PartialWrite } from '../utils/importErrors';
import {
  formatForFile,
  kindName,
  lineProtocolMeasurements,
  progressPercent,
  withGeneratedHeader,
} from '../utils/importForm';
import {
  mappingsOf,
  previewColumns,
  suggestedTimeColumn,
  timeColumnUnit,
  type ColumnKind,
  type PreviewColumn,
} from '../utils/importPreview';
import { ImportPreview, type SeparatorChoice } from './ImportPreview';

/** Records the preview shows below the header. */
const PREVIEW_ROWS = 5;

export interface TableImportDialogProps {
  open: boolean;
  onClose: () => void;
  onSuccess?: () => void;
  connectionId: string;
  /** The database; for InfluxDB 2.x the bucket. Asked for in the dialog when empty. */
  database?: string;
  /** The measurement. Asked for in the dialog when empty. */
  table?: string;
  dbType: string;
}

interface Outcome {
  tone: 'success' | 'partial' | 'failure';
  text: string;
}

const PRECISIONS: ReadonlyArray<[ImportPrecision, string]> = [
  ['ns', 'import.precision_ns'],
  ['us', 'import.precision_us'],
  ['ms', 'import.precision_ms'],
  ['s', 'import.precision_s'],
];

export function TableImportDialog({
  open,
  onClose,
  onSuccess,
  connectionId,
  database,
  table,
  dbType,
}: TableImportDialogProps) {
  const { t } = useTranslation('databaseExplorer');
  const iotdb = dbType.toLowerCase() === 'iotdb';
  const [format, setFormat] = useState<ImportFormat>(iotdb ? 'csv' : 'line_protocol');
  const [precision, setPrecision] = useState<ImportPrecision>('ns');
  const [hasHeader, setHasHeader] = useState(true);
  const [data, setData] = useState('');
  const [file, setFile] = useState<{ path: string; name: string } | null>(null);
  const [targetDatabase, setTargetDatabase] = useState('');
  const [measurement, setMeasurement] = useState('');
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [touched, setTouched] = useState(false);
  const [precisionChosen, setPrecisionChosen] = useState(false);
  const [separator, setSeparator] = useState<SeparatorChoice | null>(null);
  const [preview, setPreview] = useState<CsvPreview | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [kinds, setKinds] = useState<Record<number, ColumnKind>>({});
  const [rowTimesOn, setRowTimesOn] = useState(false);
  const [rowStep, setRowStep] = useState('1');
  const [rowStart, setRowStart] = useState('');
  const importId = useRef('');
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!open) return;
    setFormat(iotdb ? 'csv' : 'line_protocol');
    setPrecision('ns');
    setPrecisionChosen(false);
    setSeparator(null);
    setPreview(null);
    setPreviewError(null);
    setKinds({});
    setRowTimesOn(false);
    setRowStep('1');
    setRowStart('');
    setHasHeader(true);
    setData('');
    setFile(null);
    setTargetDatabase(database ?? '');
    setMeasurement(table ?? '');
    setProgress(null);
    setOutcome(null);
    setFieldError(null);
    setTouched(false);
  }, [open, database, table, iotdb]);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  useEffect(() => {
    if (!busy || !file) return;
    let stop: (() => void) | undefined;
    let gone = false;
    void listenShell<ImportProgressEvent>(IMPORT_PROGRESS_EVENT, (event) => {
      if (event.payload.importId !== importId.current) return;
      setProgress(progressPercent(event.payload.processedBytes, event.payload.totalBytes, event.payload.phase));
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [busy, file]);

  // The CSV as the back end reads it, asked again shortly after each change of the text, the file or the separator.
  const csv = !iotdb && format === 'csv';
  useEffect(() => {
    setPreviewError(null);
    if (!open || !csv || (!file && data.trim() === '')) return setPreview(null);
    let gone = false;
    const source = file ? { path: file.path } : { text: data };
    const timer = setTimeout(() => {
      ImportApi.previewCsv(source, separator ?? undefined, PREVIEW_ROWS + 1).then(
        (answer) => !gone && setPreview(answer),
        (failure) => {
          if (gone) return;
          setPreview(null);
          setPreviewError(importFailureText(failure, t));
        },
      );
    }, 300);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [open, csv, file, data, separator, t]);

  const records = preview?.rows ?? [];
  const previewRows = (hasHeader ? records.slice(1) : records).slice(0, PREVIEW_ROWS);
  const autoColumns = preview ? previewColumns(records, hasHeader) : [];
  const columns: PreviewColumn[] = autoColumns.map((column, index) => ({
    ...column,
    kind: kinds[index] ?? column.kind,
  }));
  const kindsChanged = columns.some((column, index) => column.kind !== autoColumns[index]?.kind);
  const suggestion = preview ? suggestedTimeColumn(columns, previewRows) : null;
  const timeUnit = preview ? timeColumnUnit(columns, previewRows) : null;
  const timed = columns.some((column) => column.kind === 'time');
  // A time column of whole numbers gives its unit until the user chooses one.
  useEffect(() => {
    if (timeUnit && !precisionChosen) setPrecision(timeUnit);
  }, [timeUnit, precisionChosen]);
  // A new header starts from the kinds its cells suggest.
  const headerKey = preview ? `${hasHeader}|${preview.separator}|${(records[0] ?? []).join('\u0000')}` : '';
  useEffect(() => setKinds({}), [headerKey]);
  const offerRowTimes = !iotdb && (format === 'json' || (csv && preview !== null && !timed));
  const step = Number(rowStep);
  const rowTimes: RowTimes | undefined = offerRowTimes && rowTimesOn ? { step, start: rowStart.trim() } : undefined;

  const chooseFile = async () => {
    try {
      const chosen = await ImportApi.chooseFile(t('import.select_file'));
      if (!chosen) return;
      setFile({ path: chosen.path, name: chosen.name });
      const implied = formatForFile(chosen.name);
      if (implied) setFormat(implied);
      setOutcome(null);
    } catch (failure) {
      logger.error('读取文件失败:', failure);
      setOutcome({ tone: 'failure', text: `${t('import.file_read_error')}: ${importFailureText(failure, t)}` });
    }
  };

  // What the server holds after the import, asked of the server itself: in the dialog's table, or
  // in the measurements typed line protocol names. A line-protocol file names its own, unread here.
  const succeed = async (text: string, db: string, name: string, tables: readonly string[] = [name]) => {
    const held: string[] = [];
    for (const table of tables) {
      try {
        const count = await ImportApi.serverPoints(connectionId, db, table);
        held.push(t('import.server_holds', { count, measurement: table }));
      } catch (failure) {
        held.push(t('import.server_count_failed', { error: importFailureText(failure, t) }));
        break;
      }
    }
    const whole = [text, ...held].join(' ');
    setOutcome({ tone: 'success', text: whole });
    showMessage.success(whole);
    onSuccess?.();
    closeTimer.current = setTimeout(onClose, 1500);
  };
  const fail = (failure: unknown) => {
    const partial = partialWrite(failure, t);
    if (partial) return partly(partial);
    const text = importFailureText(failure, t);
    setOutcome({ tone: 'failure', text });
    showMessage.error(`${t('import.failed')}: ${text}`);
  };
  // Points were written and others refused: one sentence with the server's reason, and a toast
  // that says so rather than that the import failed. The dialog stays open on it.
  // Points sent without an answer are neither written nor refused: the server alone knows.
  const partly = ({ written, rejected, unknown, reason }: PartialWrite) => {
    const counts = { written, rejected, unknown };
    const text =
      unknown > 0
        ? t('import.partial_unknown_reason', { ...counts, reason })
        : t('import.partial_reason', { ...counts, reason });
    setOutcome({ tone: 'partial', text });
    showMessage.warning(unknown > 0 ? t('import.partial_unknown', counts) : t('import.partial', counts));
    onSuccess?.();
  };

  const submit = async () => {
    const db = targetDatabase.trim();
    const name = measurement.trim();
    if (!db || !name) return setFieldError(t('import.target_required'));
    const text = data.trim();
    if (!file && !text) return setOutcome({ tone: 'failure', text: t('import.no_data') });
    if (!file && format === 'csv' && hasHeader && text.split('\n').length < 2)
      return setOutcome({ tone: 'failure', text: t('import.csv_empty') });
    if (iotdb && format !== 'csv') return fail(t('import.iotdb_csv_only'));
    if (rowTimes && !(Number.isInteger(step) && step >= 1))
      return setOutcome({ tone: 'failure', text: t('import.row_time_step_invalid') });
    if (csv && preview && columns.length > 0 && !timed && !rowTimes && previewRows.length > 1)
      return setOutcome({ tone: 'failure', text: t('import.no_time_column') });
    setFieldError(null);
    setOutcome(null);
    setBusy(true);
    try {
      if (iotdb) {
        const answer = await ImportApi.importIotdbCsv({
          connectionId,
          storageGroup: db,
          device: name,
          ...(file ? { filePath: file.path } : { csvData: text }),
          hasHeader,
        });
        await succeed(t('import.success', { count: answer.imported }), db, name);
      } else if (file || (csv && (kindsChanged || separator !== null))) {
        importId.current = generateUuid();
        setProgress(0);
        const answer = await ImportApi.importFile({
          connectionId,
          database: db,
          measurement: name,
          ...(file ? { path: file.path } : { text }),
          format,
          hasHeader,
          ...(format === 'line_protocol' || precisionChosen || timeUnit || rowTimes ? { precision } : {}),
          importId: importId.current,
          ...(csv && separator !== null ? { separator } : {}),
          ...(csv && kindsChanged ? { mappings: mappingsOf(columns) } : {}),
          ...(rowTimes ? { rowTimes } : {}),
        });
        if (answer.cancelled)
          setOutcome({ tone: 'failure', text: t('import.cancelled', { count: answer.imported ?? 0 }) });
        else
          await succeed(
            t('import.success', { count: answer.imported ?? 0 }),
            db,
            name,
            format === 'line_protocol' ? [] : [name],
          );
      } else {
        const answer = await ImportApi.writeText({
          connectionId,
          database: db,
          measurement: name,
          format,
          data: format === 'csv' && !hasHeader ? withGeneratedHeader(text) : text,
          precision,
          ...(rowTimes ? { rowTimes } : {}),
        });
        if (answer.success)
          await succeed(
            t('import.success', { count: answer.points_written }),
            db,
            name,
            format === 'line_protocol' ? lineProtocolMeasurements(text) : [name],
          );
        else if (answer.points_written > 0 || (answer.points_unknown ?? 0) > 0)
          partly({
            written: answer.points_written,
            rejected: answer.points_rejected,
            unknown: answer.points_unknown ?? 0,
            reason: faultReason(faultFailure(answer.faults?.[0], answer.errors[0]), t),
          });
        else fail(faultFailure(answer.faults?.[0], answer.errors[0]));
      }
    } catch (failure) {
      fail(failure);
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const stop = () => void ImportApi.cancelImport(importId.current).catch((failure) => logger.warn(failure));
  const blank = !file && data === '';

  return (
    <DialogFrame
      open={open}
      onClose={() => !busy && onClose()}
      testId="table-import-dialog"
      className="max-w-2xl"
      title={t('import.title')}
      description={t('import.description', {
        table: table || measurement || '-',
        database: database || targetDatabase || '-',
      })}
      footer={
        <>
          {busy && file && !iotdb ? (
            <Button variant="outline" onClick={stop}>
              {t('import.stop')}
            </Button>
          ) : (
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('import.cancel')}
            </Button>
          )}
          <Button onClick={submit} disabled={busy || blank} data-testid="import-submit">
            {busy && <Loader2 className="mr-1 h-4 w-4 animate-spin" />}
            {busy ? t('import.importing') : t('import.import')}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <div className="rounded-md border bg-muted/40 px-3 py-2 text-sm">
          {kindName(dbType)} - {database || targetDatabase || '-'}
          {table ? ` / ${table}` : ''}
        </div>
        {
          <>
            {(!database || !table) && (
              <div className="grid grid-cols-2 gap-3">
                <Field className="space-y-1.5" htmlFor="import-database" label={t('import.database')}>
                  <Input
                    id="import-database"
                    value={targetDatabase}
                    disabled={!!database || busy}
                    onChange={(event) => setTargetDatabase(event.target.value)}
                  />
                </Field>
                <Field className="space-y-1.5" htmlFor="import-measurement" label={t('import.measurement')}>
                  <Input
                    id="import-measurement"
                    value={measurement}
                    disabled={!!table || busy}
                    onChange={(event) => setMeasurement(event.target.value)}
                  />
                </Field>
                {fieldError && <p className="col-span-2 text-xs text-destructive">{fieldError}</p>}
              </div>
            )}
            <div className="grid grid-cols-2 gap-3">
              <Field className="space-y-1.5" label={t('import.format')}>
                <Select value={format} onValueChange={(value) => setFormat(value as ImportFormat)} disabled={busy}>
                  <SelectTrigger data-testid="import-format">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {(!iotdb || format === 'line_protocol') && (
                      <SelectItem value="line_protocol">Line Protocol</SelectItem>
                    )}
                    <SelectItem value="csv">CSV</SelectItem>
                    {(!iotdb || format === 'json') && <SelectItem value="json">JSON</SelectItem>}
                  </SelectContent>
                </Select>
              </Field>
              {!iotdb && (
                <SelectField
                  className="space-y-1.5"
                  label={t('import.precision')}
                  testId="import-precision"
                  value={precision}
                  onChange={(unit) => (setPrecision(unit), setPrecisionChosen(true))}
                  disabled={busy}
                  choices={PRECISIONS.map(([unit, label]) => ({ value: unit, label: t(label) }))}
                >
                  <p className="text-xs text-muted-foreground">{t('import.precision_hint')}</p>
                </SelectField>
              )}
            </div>
            {format === 'csv' && (
              <div className="flex items-center gap-3">
                <Switch id="import-header" checked={hasHeader} onCheckedChange={setHasHeader} disabled={busy} />
                <Label htmlFor="import-header">{t('import.has_header')}</Label>
                <span className="text-xs text-muted-foreground">
                  {t(iotdb ? 'import.has_header_hint_iotdb' : 'import.has_header_hint')}
                </span>
              </div>
            )}
            <div className="flex items-center gap-2">
              <Button variant="outline" size="sm" onClick={chooseFile} disabled={busy} data-testid="import-select-file">
                <FileUp className="mr-1 h-4 w-4" />
                {t('import.select_file')}
              </Button>
              {file && (
                <span className="flex min-w-0 items-center gap-1 text-sm" data-testid="import-file-name">
                  <span className="truncate" title={file.path}>
                    {file.name}
                  </span>
                  <Button
                    variant="ghost"
                    size="icon"
                    className="h-6 w-6"
                    onClick={() => (setFile(null), setData(''))}
                    disabled={busy}
                    aria-label={t('import.clear_file')}
                  >
                    <X className="h-3.5 w-3.5" />
                  </Button>
                </span>
              )}
            </div>
            {file ? (
              <p className="text-xs text-muted-foreground">{t('import.file_hint')}</p>
            ) : (
              <Field className="space-y-1.5" htmlFor="import-data" label={t('import.data')}>
                <Textarea
                  id="import-data"
                  rows={8}
                  className="font-mono text-xs"
                  value={data}
                  placeholder={t('import.data_placeholder')}
                  onChange={(event) => (setData(event.target.value), setTouched(true))}
                  disabled={busy}
                />
                {touched && data === '' ? (
                  <p className="text-xs text-destructive">{t('import.data_required')}</p>
                ) : (
                  <p className="text-xs text-muted-foreground">{t('import.data_hint')}</p>
                )}
              </Field>
            )}
            {csv && preview && (
              <ImportPreview
                separator={(separator ?? preview.separator) as SeparatorChoice}
                onSeparator={setSeparator}
                columns={columns}
                onKind={(index, kind) => (setKinds((current) => ({ ...current, [index]: kind })), setOutcome(null))}
                rows={previewRows}
                suggestion={suggestion}
                onUseSuggestion={() =>
                  suggestion && setKinds((current) => ({ ...current, [suggestion.index]: 'time' }))
                }
                disabled={busy}
              />
            )}
            {csv && previewError && (
              <p className="text-xs text-destructive" data-testid="import-preview-error">
                {previewError}
              </p>
            )}
            {offerRowTimes && (
              <div className="space-y-2 rounded-md border p-3" data-testid="import-row-times">
                {csv && <p className="text-xs text-muted-foreground">{t('import.no_time_hint')}</p>}
                <div className="flex items-center gap-3">
                  <Switch id="import-row-times" checked={rowTimesOn} onCheckedChange={setRowTimesOn} disabled={busy} />
                  <Label htmlFor="import-row-times">{t('import.row_times')}</Label>
                </div>
                {rowTimesOn && (
                  <div className="grid grid-cols-2 gap-3">
                    <Field
                      className="space-y-1.5"
                      htmlFor="import-row-step"
                      label={t('import.row_time_step', { unit: precision })}
                    >
                      <Input
                        id="import-row-step"
                        type="number"
                        min={1}
                        value={rowStep}
                        onChange={(event) => setRowStep(event.target.value)}
                        disabled={busy}
                      />
                    </Field>
                    <Field className="space-y-1.5" htmlFor="import-row-start" label={t('import.row_time_start')}>
                      <Input
                        id="import-row-start"
                        value={rowStart}
                        placeholder={t('import.row_time_start_placeholder')}
                        onChange={(event) => setRowStart(event.target.value)}
                        disabled={busy}
                      />
                    </Field>
                  </div>
                )}
              </div>
            )}
            {progress !== null && <Progress value={progress} data-testid="import-progress" />}
          </>
        }
        {outcome && (
          <p
            data-testid="import-outcome"
            data-tone={outcome.tone}
            className={
              {
                success: 'rounded-md border border-green-500/40 bg-green-500/10 p-3 text-sm',
                partial:
                  'rounded-md border border-amber-500/50 bg-amber-500/10 p-3 text-sm text-amber-800 dark:text-amber-300',
                failure: 'rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive',
              }[outcome.tone]
            }
          >
            {outcome.text}
          </p>
        )}
      </div>
    </DialogFrame>
  );
}
