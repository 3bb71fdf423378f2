// An import's run: the checks before it, the back-end call that fits what the form holds, its
// progress and Stop, and the outcome, which says what the server holds afterwards.
import { useEffect, useRef, useState } from 'react';

import { generateUuid, listenShell, logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { IMPORT_PROGRESS_EVENT, ImportApi, type ImportProgressEvent } from '../../api/importApi';
import {
  faultFailure,
  faultReason,
  importFailureText,
  partialWrite,
  type PartialWrite,
} from '../../utils/importErrors';
import { formatForFile, lineProtocolMeasurements, progressPercent, withGeneratedHeader } from '../../utils/importForm';
import { mappingsOf } from '../../utils/importPreview';
import type { ImportForm, Translate } from './useImportForm';

export interface Outcome {
  tone: 'success' | 'partial' | 'failure';
  text: string;
}

interface RunTarget {
  connectionId: string;
  database?: string;
  table?: string;
  onClose: () => void;
  onSuccess?: () => void;
}

/** A chosen file's import reports its progress; the events of another import are not ours. */
function useImportProgress(busy: boolean, streaming: boolean, importId: { current: string }) {
  const [progress, setProgress] = useState<number | null>(null);
  useEffect(() => {
    if (!busy || !streaming) return;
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
  }, [busy, streaming, importId]);
  return { progress, setProgress };
}

/** Why the form cannot be imported as it stands; nothing when it can. */
function refusal(form: ImportForm, t: Translate): { field?: string; outcome?: string } | null {
  const { file, format, hasHeader, rowTimes, step, csv, preview, columns, timed, previewRows } = form;
  if (!form.targetDatabase.trim() || !form.measurement.trim()) return { field: t('import.target_required') };
  const text = form.data.trim();
  if (!file && !text) return { outcome: t('import.no_data') };
  if (!file && format === 'csv' && hasHeader && text.split('\n').length < 2) return { outcome: t('import.csv_empty') };
  if (rowTimes && !(Number.isInteger(step) && step >= 1)) return { outcome: t('import.row_time_step_invalid') };
  if (csv && preview && columns.length > 0 && !timed && !rowTimes && previewRows.length > 1)
    return { outcome: t('import.no_time_column') };
  return null;
}

interface Report {
  succeed: (text: string, db: string, name: string, tables?: readonly string[]) => Promise<void>;
  fail: (failure: unknown) => void;
  partly: (partial: PartialWrite) => void;
  setOutcome: (outcome: Outcome | null) => void;
}

interface ReportTarget {
  connectionId: string;
  onClose: () => void;
  onSuccess?: () => void;
  closeTimer: { current: ReturnType<typeof setTimeout> | null };
}

/** How an import's end is told: in the dialog, in a toast, and to the caller. */
function reportOf(target: ReportTarget, setOutcome: (outcome: Outcome | null) => void, t: Translate): Report {
  const { connectionId, onClose, onSuccess, closeTimer } = target;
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
  const fail = (failure: unknown) => {
    const partial = partialWrite(failure, t);
    if (partial) return partly(partial);
    const text = importFailureText(failure, t);
    setOutcome({ tone: 'failure', text });
    showMessage.error(`${t('import.failed')}: ${text}`);
  };
  return { succeed, fail, partly, setOutcome };
}

interface Run {
  form: ImportForm;
  connectionId: string;
  report: Report;
  t: Translate;
  db: string;
  name: string;
  text: string;
}

// An IoTDB device: its own CSV import.
async function importIotdb({ form, connectionId, report, t, db, name, text }: Run): Promise<void> {
  const answer = await ImportApi.importIotdbCsv({
    connectionId,
    storageGroup: db,
    device: name,
    ...(form.file ? { filePath: form.file.path } : { csvData: text }),
    hasHeader: form.hasHeader,
  });
  await report.succeed(t('import.success', { count: answer.imported }), db, name);
}

// A file, or a CSV read with the user's separator or kinds: the back end reads it in batches.
async function importStreamed(run: Run, importId: string): Promise<void> {
  const { form, connectionId, report, t, db, name, text } = run;
  const { file, format, hasHeader, csv, separator, kindsChanged, rowTimes, precision } = form;
  const answer = await ImportApi.importFile({
    connectionId,
    database: db,
    measurement: name,
    ...(file ? { path: file.path } : { text }),
    format,
    hasHeader,
    ...(format === 'line_protocol' || form.precisionChosen || form.timeUnit || rowTimes ? { precision } : {}),
    importId,
    ...(csv && separator !== null ? { separator } : {}),
    ...(csv && kindsChanged ? { mappings: mappingsOf(form.columns) } : {}),
    ...(rowTimes ? { rowTimes } : {}),
  });
  if (answer.cancelled)
    report.setOutcome({ tone: 'failure', text: t('import.cancelled', { count: answer.imported ?? 0 }) });
  else
    await report.succeed(
      t('import.success', { count: answer.imported ?? 0 }),
      db,
      name,
      format === 'line_protocol' ? [] : [name],
    );
}

// Typed or pasted text, written whole.
async function importText({ form, connectionId, report, t, db, name, text }: Run): Promise<void> {
  const { format, hasHeader, rowTimes } = form;
  const answer = await ImportApi.writeText({
    connectionId,
    database: db,
    measurement: name,
    format,
    data: format === 'csv' && !hasHeader ? withGeneratedHeader(text) : text,
    precision: form.precision,
    ...(rowTimes ? { rowTimes } : {}),
  });
  if (answer.success)
    await report.succeed(
      t('import.success', { count: answer.points_written }),
      db,
      name,
      format === 'line_protocol' ? lineProtocolMeasurements(text) : [name],
    );
  else if (answer.points_written > 0 || (answer.points_unknown ?? 0) > 0)
    report.partly({
      written: answer.points_written,
      rejected: answer.points_rejected,
      unknown: answer.points_unknown ?? 0,
      reason: faultReason(faultFailure(answer.faults?.[0], answer.errors[0]), t),
    });
  else report.fail(faultFailure(answer.faults?.[0], answer.errors[0]));
}

export function useImportRun(open: boolean, form: ImportForm, target: RunTarget) {
  const { t } = useTranslation('databaseExplorer');
  const { connectionId, database, table } = target;
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const importId = useRef('');
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const { progress, setProgress } = useImportProgress(busy, form.file !== null, importId);

  useEffect(() => {
    if (!open) return;
    setProgress(null);
    setOutcome(null);
  }, [open, database, table, form.iotdb, setProgress]);
  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);
  const report = reportOf({ ...target, closeTimer }, setOutcome, t);

  const chooseFile = async () => {
    try {
      const chosen = await ImportApi.chooseFile(t('import.select_file'));
      if (!chosen) return;
      form.setFile({ path: chosen.path, name: chosen.name });
      const implied = formatForFile(chosen.name);
      if (implied) form.setFormat(implied);
      setOutcome(null);
    } catch (failure) {
      logger.error('读取文件失败:', failure);
      setOutcome({ tone: 'failure', text: `${t('import.file_read_error')}: ${importFailureText(failure, t)}` });
    }
  };

  const submit = async () => {
    const refused = refusal(form, t);
    if (refused?.field) return form.setFieldError(refused.field);
    if (refused?.outcome) return setOutcome({ tone: 'failure', text: refused.outcome });
    if (form.iotdb && form.format !== 'csv') return report.fail(t('import.iotdb_csv_only'));
    const run: Run = {
      form,
      connectionId,
      report,
      t,
      db: form.targetDatabase.trim(),
      name: form.measurement.trim(),
      text: form.data.trim(),
    };
    form.setFieldError(null);
    setOutcome(null);
    setBusy(true);
    try {
      if (form.iotdb) await importIotdb(run);
      else if (form.file || (form.csv && (form.kindsChanged || form.separator !== null))) {
        importId.current = generateUuid();
        setProgress(0);
        await importStreamed(run, importId.current);
      } else await importText(run);
    } catch (failure) {
      report.fail(failure);
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const stop = () => void ImportApi.cancelImport(importId.current).catch((failure) => logger.warn(failure));
  return { busy, progress, outcome, setOutcome, chooseFile, submit, stop };
}
