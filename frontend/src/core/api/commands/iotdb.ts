// IoTDB schema, templates and statements.
import type { QueryAnswerRecord } from '../queryAnswer';
import type { Json } from '../types';

/** A schema template: four parallel lists, one entry per measurement. */
export interface IotdbTemplateInfo {
  name: string;
  measurements: string[];
  data_types: string[];
  encodings: string[];
  compressions: string[];
}

/** One series of a device as the server lists it; a cell the server left empty is null. */
export interface IotdbDeviceSeries {
  path: string | null;
  data_type: string | null;
  encoding: string | null;
  compression: string | null;
}

interface ConnectionArgs {
  connectionId: string;
}

interface TemplateArgs extends ConnectionArgs {
  templateName: string;
}

interface SeriesArgs extends ConnectionArgs {
  timeseriesPath: string;
}

export interface IotdbCommands {
  create_iotdb_storage_group: { args: ConnectionArgs & { storageGroup: string; ttl?: number }; result: null };
  create_iotdb_template: { args: ConnectionArgs & { templateInfo: IotdbTemplateInfo }; result: null };
  create_iotdb_timeseries: {
    args: SeriesArgs & { dataType: string; encoding?: string; compression?: string };
    result: null;
  };
  delete_iotdb_storage_group: { args: ConnectionArgs & { storageGroup: string }; result: null };
  delete_iotdb_timeseries: { args: SeriesArgs; result: null };
  drop_iotdb_template: { args: TemplateArgs; result: null };
  /** The statement's result in the query answer's form. */
  execute_iotdb_query: { args: ConnectionArgs & { query: string; storageGroup?: string }; result: QueryAnswerRecord };
  get_iotdb_cluster_info: {
    args: ConnectionArgs;
    result: { node_id: string; node_type: string; host: string; port: number; status: string }[];
  };
  get_iotdb_device_info: {
    args: ConnectionArgs & { devicePath: string };
    result: {
      device: string;
      timeseriesCount: number;
      timeseries: IotdbDeviceSeries[];
      /** Null when the server's device listing does not say. */
      aligned: boolean | null;
    };
  };
  get_iotdb_devices: { args: ConnectionArgs & { storageGroup: string }; result: string[] };
  get_iotdb_functions: {
    args: ConnectionArgs;
    result: { name: string; function_type: string; class_name: string; description: string | null }[];
  };
  get_iotdb_server_info: {
    args: ConnectionArgs;
    /** `version` holds the rows of SHOW VERSION (a row's cells as the server gave them), or null. */
    result: { connection_id: string; storage_group_count: number; timeseries_count: number; version: Json[][] | null };
  };
  get_iotdb_storage_groups: { args: ConnectionArgs; result: string[] };
  get_iotdb_template_info: { args: TemplateArgs; result: IotdbTemplateInfo };
  get_iotdb_templates: { args: ConnectionArgs; result: string[] };
  get_iotdb_timeseries: { args: ConnectionArgs & { storageGroup: string; device: string }; result: string[] };
  get_iotdb_timeseries_info: {
    args: SeriesArgs;
    result: {
      name: string;
      alias: string | null;
      storage_group: string;
      data_type: string;
      encoding: string;
      compression: string;
      /** Not read from the server's answer: always null. */
      tags: null;
      attributes: null;
    };
  };
  get_iotdb_timeseries_statistics: {
    args: SeriesArgs;
    result: { timeseries: string; count: number; max: Json; min: Json; avg: Json };
  };
  get_iotdb_triggers: {
    args: ConnectionArgs;
    result: { name: string; status: string; event: string; path: string; class_name: string }[];
  };
  /** The privileges are not read: the list is empty. */
  get_iotdb_users: { args: ConnectionArgs; result: { username: string; is_admin: boolean; privileges: [] }[] };
  import_iotdb_csv: {
    args: ConnectionArgs & {
      storageGroup: string;
      device: string;
      csvData?: string;
      hasHeader?: boolean;
      filePath?: string;
    };
    result: { imported: number };
  };
  insert_iotdb_data: {
    args: ConnectionArgs & { devicePath: string; timestamp: number; measurements: string[]; values: Json[] };
    result: null;
  };
  mount_iotdb_template: { args: TemplateArgs & { path: string }; result: null };
  unmount_iotdb_template: { args: TemplateArgs & { path: string }; result: null };
}
