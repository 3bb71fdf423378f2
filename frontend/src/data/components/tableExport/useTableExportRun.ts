import { useEffect, useRef, useState } from 'react';

import { deliverSavedFile, generateUuid, listenShell, logger, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { EXPORT_PROGRESS_EVENT, ExportApi, type ExportProgressEvent } from '../../api/exportApi';
import { getExportDialogFilters } from '../../utils/exportWriters';
import { exportFormProblem, parseExportLimit } from '../../utils/tableExport';
import type { TableExportForm } from './useTableExportForm';

/** A stopped export, told apart from a failed one. */
class ExportStopped extends Error {}

export interface ExportTarget {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  database: string;
  table: string;
}

/** Progress events of the running export, while one runs. */
function useExportProgress(busy: boolean, exportId: { current: string }) {
  const [progress, setProgress] = useState<ExportProgressEvent | null>(null);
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
  }, [busy, exportId]);
  return [progress, setProgress] as const;
}

/** The export's run: the check for rows, the save dialog, the back end's writing, stop and outcome. */
export function useTableExportRun(target: ExportTarget, form: TableExportForm) {
  const { open, onClose, connectionId, database, table } = target;
  const { t, i18n } = useTranslation('databaseExplorer');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const exportId = useRef('');
  const stopping = useRef(false);
  const [progress, setProgress] = useExportProgress(busy, exportId);

  useEffect(() => {
    if (!open) return;
    setProblem(null);
    setProgress(null);
  }, [open, table, setProgress]);

  const exportRows = async () => {
    // A table without rows is said so before any save dialog opens, and no file is written.
    const found = await ExportApi.tableHasRows(connectionId, database, table).catch((failure: unknown) => {
      logger.error('查询数据失败:', failure);
      throw failure;
    });
    if (!found) return setProblem(t('export.no_data'));
    const { format } = form;
    const extension = format === 'excel' ? 'xlsx' : format;
    const chosen = await ExportApi.chooseTarget(
      `${form.filename.trim()}.${extension}`,
      getExportDialogFilters(extension),
    );
    if (!chosen) return;
    exportId.current = generateUuid();
    stopping.current = false;
    setProgress({ exportId: exportId.current, phase: 'querying', rowsWritten: 0 });
    await ExportApi.exportTable({
      connectionId,
      database,
      table,
      format,
      limit: parseExportLimit(form.limit),
      path: chosen.path,
      exportId: exportId.current,
      includeHeaders: format === 'csv' ? form.includeHeaders : true,
      delimiter: format === 'csv' ? form.delimiter : ',',
      uiLanguage: i18n.language,
    }).catch((failure: unknown) => {
      if (stopping.current) throw new ExportStopped();
      logger.error('导出表数据失败:', failure);
      throw failure;
    });
    // The back end wrote it as the rows came; in browser mode the browser now downloads it.
    deliverSavedFile(chosen);
    showMessage.success(t('export.success'));
    onClose();
  };

  const stop = () => {
    stopping.current = true;
    void ExportApi.cancelExport(exportId.current).catch((failure: unknown) => logger.warn('停止导出失败:', failure));
  };

  const submit = async () => {
    const found = exportFormProblem(form.filename, form.limit);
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

  return { busy, problem, progress, stop, submit };
}
