// The export commands: the back end runs the statement (a table's own, for the table export) and
// streams its rows into the chosen file, reporting progress by the export's id.
import { chooseSaveTarget, invoke, queryResultOf, type FileDialogResult } from '@core';

export interface TableExport {
  connectionId: string;
  database: string;
  table: string;
  format: 'csv' | 'json' | 'excel';
  limit: number;
  path: string;
  exportId: string;
  includeHeaders: boolean;
  delimiter: string;
  uiLanguage: string;
}

/** The progress events of an export: the rows are written as the server sends them, so no total is known. */
export interface ExportProgressEvent {
  exportId: string;
  phase: 'querying' | 'writing' | 'saving';
  rowsWritten: number;
}

export const EXPORT_PROGRESS_EVENT = 'data-export-progress';

export const ExportApi = {
  /** The save dialog's answer (in browser mode a file the browser downloads once written), or null
   *  when the user cancelled it; a dialog that cannot be shown rejects with its reason. */
  chooseTarget: (
    defaultPath: string,
    filters: { name: string; extensions: string[] }[],
  ): Promise<FileDialogResult | null> => chooseSaveTarget(defaultPath, filters),

  /** Whether the table holds any row, read with the back end's own statement for its kind; a table
   *  without rows is not exported at all. */
  tableHasRows: async (connectionId: string, database: string, table: string): Promise<boolean> => {
    const answer = queryResultOf(
      await invoke('execute_table_query', { connectionId, database, table, queryType: 'SELECT', limit: 1 }),
    );
    if (typeof answer?.error === 'string' && answer.error) throw new Error(answer.error);
    if ((answer?.data?.length ?? 0) > 0) return true;
    return (answer?.results ?? []).some((item) =>
      (item.series ?? []).some((series) => (series.values?.length ?? 0) > 0),
    );
  },

  /** A table's newest rows (up to `limit`) through the back end's table export, in the statement of
   *  the connection's kind; it fails with the reason where the query or the file fails. */
  exportTable: (request: TableExport): Promise<string> =>
    invoke('export_table_data', {
      connectionId: request.connectionId,
      database: request.database,
      table: request.table,
      format: request.format,
      limit: request.limit,
      filePath: request.path,
      exportId: request.exportId,
      includeHeaders: request.includeHeaders,
      delimiter: request.delimiter,
      uiLanguage: request.uiLanguage,
    }),

  /** Stops a running export; its earlier file, if any, stays as it was. */
  cancelExport: (exportId: string) =>
    invoke('export_query_data', { request: { options: { export_id: exportId } }, cancel: true }),
};
