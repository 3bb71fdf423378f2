// Writing data: line protocol, CSV and JSON texts, and points.
import type { DataWriteAnswer } from '../records';
import type { Json } from '../types';

export type DataFormatName = 'LineProtocol' | 'Csv' | 'Json';

export interface DataPointRecord {
  measurement: string;
  tags: Record<string, string>;
  fields: Record<string, Json>;
  timestamp?: string | null;
}

export interface DataCommands {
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
        options?: {
          precision?: string;
          retention_policy?: string;
          consistency?: string;
          batch_size?: number;
          row_time_step?: number;
          row_time_start?: string;
        };
      };
    };
    result: DataWriteAnswer;
  };
  write_data_points: {
    args: { request: { connectionId: string; database: string; points: DataPointRecord[]; precision?: string } };
    result: DataWriteAnswer;
  };
}
