// The write and import commands the import dialog sends.
import { invoke, pickFiles } from '@core';
import type { DataImportRequest, DataWriteAnswer, ImportAnswer } from '@core';

export type ImportFormat = 'line_protocol' | 'csv' | 'json';
export type ImportPrecision = 'ns' | 'us' | 'ms' | 's';

/** The files the chooser offers. */
export const IMPORT_FILE_TYPES = '.csv,.json,.txt,.lp';

const WRITE_FORMATS: Record<ImportFormat, string> = { line_protocol: 'LineProtocol', csv: 'Csv', json: 'Json' };

/** The caller's times for rows without one: `step` apart in the precision, from `start` (now when empty). */
export interface RowTimes {
  step: number;
  start: string;
}

/** A file, or text as typed, streamed into the database in batches. */
export interface FileImport {
  connectionId: string;
  database: string;
  measurement: string;
  /** The chosen file; else `text`. */
  path?: string;
  text?: string;
  format: ImportFormat;
  hasHeader: boolean;
  precision?: ImportPrecision;
  importId: string;
  /** CSV: the separator the user chose. */
  separator?: string;
  /** CSV: how each column is written, when the user chose it. */
  mappings?: DataImportRequest['field_mappings'];
  rowTimes?: RowTimes;
}

/** The first records of a CSV as the import reads them. */
export interface CsvPreview {
  separator: string;
  rows: string[][];
}

export interface TextWrite {
  connectionId: string;
  database: string;
  measurement: string;
  format: ImportFormat;
  data: string;
  precision: ImportPrecision;
  rowTimes?: RowTimes;
}

/** The progress events of a file import. */
export interface ImportProgressEvent {
  importId: string;
  phase: 'checking' | 'writing';
  processedBytes: number;
  totalBytes: number;
  imported: number;
  failed: number;
}

/** CSV rows for one IoTDB device: the typed text, or a file the user chose. */
export interface IotdbCsvImport {
  connectionId: string;
  storageGroup: string;
  /** The device's full path, or its name inside the storage group. */
  device: string;
  csvData?: string;
  filePath?: string;
  hasHeader: boolean;
}

export const IMPORT_PROGRESS_EVENT = 'data-import-progress';

export const ImportApi = {
  /** The open dialog, or in browser mode the browser's picker whose file the back end then keeps. */
  chooseFile: (title: string) =>
    pickFiles({
      title,
      filters: [
        { name: 'CSV, JSON, Line Protocol', extensions: IMPORT_FILE_TYPES.split(',').map((type) => type.slice(1)) },
      ],
    }),

  /** Streams a file into the database in batches; the back end reports progress by `importId`. */
  importFile: (request: FileImport): Promise<ImportAnswer> =>
    invoke('import_data', {
      request: {
        connection_id: request.connectionId,
        database: request.database,
        measurement: request.measurement,
        field_mappings: request.mappings ?? [],
        data: [],
        options: {
          skip_errors: false,
          import_id: request.importId,
          ...(request.rowTimes ? { row_time_step: request.rowTimes.step, row_time_start: request.rowTimes.start } : {}),
        },
        ...(request.path !== undefined ? { file_path: request.path } : { text: request.text ?? '' }),
        file_format: request.format,
        has_header: request.hasHeader,
        ...(request.precision ? { precision: request.precision } : {}),
        ...(request.separator ? { separator: request.separator } : {}),
      },
    }),

  /** The first `rows` records of a CSV file or text, and the separator they are read with; nothing is written. */
  async previewCsv(
    source: { path: string } | { text: string },
    separator: string | undefined,
    rows: number,
  ): Promise<CsvPreview> {
    const answer = await invoke('import_data', {
      request: {
        connection_id: '',
        database: '',
        measurement: '',
        field_mappings: [],
        data: [],
        options: {},
        ...('path' in source ? { file_path: source.path } : { text: source.text }),
        file_format: 'csv',
        ...(separator ? { separator } : {}),
        preview_rows: rows,
      },
    });
    return { separator: answer.separator ?? ',', rows: answer.rows ?? [] };
  },

  /** Stops a running file import after its current batch. */
  cancelImport: (importId: string): Promise<ImportAnswer> =>
    invoke('import_data', { request: { options: { import_id: importId } }, cancel: true }),

  importIotdbCsv: (request: IotdbCsvImport): Promise<{ imported: number }> =>
    invoke('import_iotdb_csv', { ...request }),

  /** The points the server holds in a measurement (a device), by the server's own count. */
  async serverPoints(connectionId: string, database: string, table: string): Promise<number> {
    const stats = await invoke('get_table_statistics', { connectionId, database, table });
    return 'totalRecords' in stats ? Number(stats.totalRecords ?? 0) : 0;
  },

  writeText: (request: TextWrite): Promise<DataWriteAnswer> =>
    invoke('write_data', {
      request: {
        connection_id: request.connectionId,
        database: request.database,
        measurement: request.measurement,
        format: WRITE_FORMATS[request.format],
        data: request.data,
        options: {
          precision: request.precision,
          ...(request.rowTimes ? { row_time_step: request.rowTimes.step, row_time_start: request.rowTimes.start } : {}),
        },
      },
    }),
};
