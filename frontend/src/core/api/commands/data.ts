// Data import, export and writes.
import type { DataWriteAnswer, ImportAnswer } from '../records';
import type { Json } from '../types';

export type DataFormatName = 'LineProtocol' | 'Csv' | 'Json';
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
}

/** Rows (or a file the user chose) imported into a measurement (snake_case keys). */
export interface DataImportRequest {
  connection_id: string;
  database: string;
  measurement: string;
  field_mappings: { source_field: string; target_field: string; field_type: string; data_type?: string | null }[];
  data: Json[][];
  options: { batch_size?: number; skip_errors?: boolean; import_id?: string };
  file_path?: string;
  /** "csv", "json" or "line_protocol". */
  file_format?: string;
  has_header?: boolean;
  /** The unit of whole-number times: "ns" (default), "us", "ms" or "s". */
  precision?: string;
}

export interface DataPointRecord {
  measurement: string;
  tags: Record<string, string>;
  fields: Record<string, Json>;
  timestamp?: string | null;
}

export interface DataCommands {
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
  /** The success line ("成功导出 … 行数据到 …"). */
  export_table_data: {
    args: { connectionId: string; database: string; table: string; format: string; limit?: number; filePath: string };
    result: string;
  };
  get_export_formats: {
    args: undefined;
    result: { name: string; extension: string; id: string; mimeType: string; description: string }[];
  };
  /** An import, or (with `cancel`) the stop of the running import of that id. */
  import_data: {
    args:
      { request: DataImportRequest; cancel?: false } | { request: { options: { import_id: string } }; cancel: true };
    result: ImportAnswer;
  };
  /** The first converted lines as line protocol. */
  preview_data_conversion: {
    args: { data: string; format: DataFormatName; measurement: string; limit?: number };
    result: string;
  };
  validate_data_format: { args: { data: string; format: DataFormatName; measurement: string }; result: boolean };
  write_data: {
    args: {
      request: {
        connection_id: string;
        database: string;
        measurement: string;
        format: string;
        data: string;
        options?: { precision?: string; retention_policy?: string; consistency?: string; batch_size?: number };
      };
    };
    result: DataWriteAnswer;
  };
  write_data_points: {
    args: { request: { connectionId: string; database: string; points: DataPointRecord[]; precision?: string } };
    result: DataWriteAnswer;
  };
}
