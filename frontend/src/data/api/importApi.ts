// The write and import commands the import dialog sends.
import { invoke, pickFiles } from '@core';
import type { DataWriteAnswer, ImportAnswer } from '@core';

export type ImportFormat = 'line_protocol' | 'csv' | 'json';
export type ImportPrecision = 'ns' | 'us' | 'ms' | 's';

/** The files the chooser offers. */
export const IMPORT_FILE_TYPES = '.csv,.json,.txt,.lp';

const WRITE_FORMATS: Record<ImportFormat, string> = { line_protocol: 'LineProtocol', csv: 'Csv', json: 'Json' };

export interface FileImport {
  connectionId: string;
  database: string;
  measurement: string;
  path: string;
  format: ImportFormat;
  hasHeader: boolean;
  precision: ImportPrecision;
  importId: string;
}

export interface TextWrite {
  connectionId: string;
  database: string;
  measurement: string;
  format: ImportFormat;
  data: string;
  precision: ImportPrecision;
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
        field_mappings: [],
        data: [],
        options: { skip_errors: false, import_id: request.importId },
        file_path: request.path,
        file_format: request.format,
        has_header: request.hasHeader,
        precision: request.precision,
      },
    }),

  /** Stops a running file import after its current batch. */
  cancelImport: (importId: string): Promise<ImportAnswer> =>
    invoke('import_data', { request: { options: { import_id: importId } }, cancel: true }),

  importIotdbCsv: (request: IotdbCsvImport): Promise<{ imported: number }> =>
    invoke('import_iotdb_csv', { ...request }),

  writeText: (request: TextWrite): Promise<DataWriteAnswer> =>
    invoke('write_data', {
      request: {
        connection_id: request.connectionId,
        database: request.database,
        measurement: request.measurement,
        format: WRITE_FORMATS[request.format],
        data: request.data,
        options: { precision: request.precision },
      },
    }),
};
