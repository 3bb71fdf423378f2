// Exporting a statement's rows to a file, its size estimate and the formats on offer.
import type { ImportFault } from '../records';

export type ExportFormatName = 'Csv' | 'Excel' | 'Json' | 'Sql';

/** A statement's rows written to a file (snake_case keys). */
export interface DataExportRequest {
  connection_id: string;
  database: string;
  query: string;
  format: ExportFormatName;
  file_path: string;
  options?: {
    include_headers?: boolean;
    delimiter?: string;
    encoding?: string;
    compression?: boolean;
    chunk_size?: number;
    /** Names a long export for its progress events and for a cancel call. */
    export_id?: string;
    /** The page's language, for the texts written into the file. */
    ui_language?: string;
  };
  /** The language the statement is written in ("influxql", "flux", "sql", "iotdb-sql"). */
  language?: string;
}

/** What an export came to. */
export interface DataExportAnswer {
  success: boolean;
  message: string;
  file_path: string | null;
  row_count: number;
  file_size: number;
  duration: number;
  errors: string[];
  /** Each of `errors` as its record. */
  faults?: ImportFault[];
}

export interface ExportCommands {
  estimate_export_size: {
    /** `language` as in an export request; without it, the connection's. */
    args: { connectionId: string; database: string; query: string; format: ExportFormatName; language?: string };
    result: { rowCount: number; estimatedSize: number; estimatedSizeFormatted: string; estimatedDuration: number };
  };
  /** An export, or (with `cancel`) the stop of the running export of that id. */
  export_query_data: {
    args:
      { request: DataExportRequest; cancel?: false } | { request: { options: { export_id: string } }; cancel: true };
    result: DataExportAnswer | { cancelled: boolean };
  };
  get_export_formats: {
    args: undefined;
    result: { name: string; extension: string; id: string; mimeType: string; description: string }[];
  };
}
