// The export commands the table export dialog sends: the back end runs the statement and streams
// its rows into the chosen file, reporting progress by the export's id.
import {
  chooseSaveTarget,
  invoke,
  queryResultOf,
  reportedFailure,
  type DataExportAnswer,
  type FileDialogResult,
} from '@core';

export type BackendExportFormat = 'Csv' | 'Excel' | 'Json' | 'Sql';

export interface QueryExport {
  connectionId: string;
  database: string;
  query: string;
  format: BackendExportFormat;
  path: string;
  exportId: string;
  includeHeaders?: boolean;
  delimiter?: string;
  /** The language the statement is written in ("influxql", "flux", "sql", "iotdb-sql"). */
  language: string;
  /** The page's language, for the texts written into the file (sheet names). */
  uiLanguage: string;
}

/** What an export came to. */
export type ExportAnswer = DataExportAnswer;

/** A failed export's first failure, with its record where the answer carries one. */
export function exportFailure(answer: ExportAnswer): Error {
  const text = answer.errors[0] ?? answer.message;
  const failure = reportedFailure(text, answer.faults?.[0]);
  return failure instanceof Error ? failure : new Error(text);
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

  /** Whether the statement answers any row; a table without rows is not exported at all. */
  hasRows: async (connectionId: string, database: string, query: string, language: string): Promise<boolean> => {
    const answer = queryResultOf(
      await invoke('execute_query', { request: { connectionId, database, query, language, recorded: false } }),
    );
    if (typeof answer?.error === 'string' && answer.error) throw new Error(answer.error);
    if ((answer?.data?.length ?? 0) > 0) return true;
    return (answer?.results ?? []).some((item) =>
      (item.series ?? []).some((series) => (series.values?.length ?? 0) > 0),
    );
  },

  exportQuery: async (request: QueryExport): Promise<ExportAnswer> =>
    (await invoke('export_query_data', {
      request: {
        connection_id: request.connectionId,
        database: request.database,
        query: request.query,
        format: request.format,
        file_path: request.path,
        language: request.language,
        options: {
          include_headers: request.includeHeaders ?? true,
          delimiter: request.delimiter ?? ',',
          export_id: request.exportId,
          ui_language: request.uiLanguage,
        },
      },
    })) as ExportAnswer,

  /** Stops a running export; its earlier file, if any, stays as it was. */
  cancelExport: (exportId: string) =>
    invoke('export_query_data', { request: { options: { export_id: exportId } }, cancel: true }),
};
