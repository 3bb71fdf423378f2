// Databases, retention policies, measurements, buckets, the explorer tree, and a table's import
// and export.
import type { QueryAnswerRecord } from '../queryAnswer';
import type { ImportAnswer } from '../records';
import type { Json } from '../types';

/** Rows (or a file the user chose) imported into a measurement (snake_case keys). */
export interface DataImportRequest {
  connection_id: string;
  database: string;
  measurement: string;
  field_mappings: { source_field: string; target_field: string; field_type: string; data_type?: string | null }[];
  data: Json[][];
  options: {
    batch_size?: number;
    skip_errors?: boolean;
    import_id?: string;
    /** Rows without a time are written this far apart (in `precision`), from `row_time_start`. */
    row_time_step?: number;
    row_time_start?: string;
  };
  file_path?: string;
  /** Instead of `data` or a file: the text as typed. */
  text?: string;
  /** CSV: "," ";" or a tab instead of the one the first line suggests. */
  separator?: string;
  /** CSV: answer this many first records and the separator, writing nothing. */
  preview_rows?: number;
  /** "csv", "json" or "line_protocol". */
  file_format?: string;
  has_header?: boolean;
  /** The unit of whole-number times: "ns" (default), "us", "ms" or "s". */
  precision?: string;
}

/** One database of a connection. */
export interface DatabaseArgs {
  connectionId: string;
  database: string;
}

/** One table (measurement or device) of a database. */
export interface TableArgs extends DatabaseArgs {
  table: string;
}

/** A retention policy as the page asks for it (snake_case keys). */
export interface RetentionPolicyConfigArgs {
  name: string;
  database: string;
  duration: string;
  shard_duration?: string;
  replica_n?: number;
  default?: boolean;
}

export interface RetentionPolicyRecord {
  name: string;
  duration: string;
  shardGroupDuration: string;
  replicaN: number;
  default: boolean;
}

export interface FieldInfoRecord {
  name: string;
  field_type: string;
  last_value: Json;
}

export interface TagInfoRecord {
  name: string;
  values: string[];
  cardinality: number;
}

export interface MeasurementRecord {
  name: string;
  fields: FieldInfoRecord[];
  tags: TagInfoRecord[];
  last_write: string | null;
  series_count: number | null;
}

export interface DatabaseInfoRecord {
  name: string;
  retention_policies: RetentionPolicyRecord[];
  measurements: MeasurementRecord[];
  created_at: string | null;
}

export interface DatabaseStatsRecord {
  name: string;
  /** Data points counted; a lower bound when `size_estimated`. */
  size: number;
  series_count: number;
  measurement_count: number;
  retention_policies: RetentionPolicyRecord[];
  last_write: string | null;
  size_estimated: boolean;
}

// What each kind of tree node carries, as the back end writes it: one record per kind, one
// spelling per key. The page sends a node's record back when it expands the node.

export interface DatabaseNodeMetadata {
  database: string;
}
export interface MeasurementNodeMetadata {
  database: string;
  measurement: string;
}
export interface TagNodeMetadata extends MeasurementNodeMetadata {
  tag: string;
}
export interface FieldNodeMetadata extends MeasurementNodeMetadata {
  field: string;
  /** The field's type as the server names it ("float", "integer", ...). */
  field_type: string;
}
export interface BucketNodeMetadata {
  bucket: string;
  organization: string;
}
export interface Database3NodeMetadata {
  version: string;
}
interface IotdbNodeBase {
  is_container: boolean;
  node_category: string;
}
export interface IotdbNodeMetadata extends IotdbNodeBase {
  /** The page's word for a node the program names itself (`programNodes` texts); empty for a server's name. */
  label_key: string;
  /** The server's value the label key's words hold (a version, a build); empty otherwise. */
  label_value?: string;
}
export interface DeviceNodeMetadata extends IotdbNodeBase {
  device_path: string;
  storage_group: string;
}
export interface TimeseriesNodeMetadata extends DeviceNodeMetadata {
  timeseries_path: string;
  /** The last node of the path. */
  measurement: string;
}
export interface StorageBucketNodeMetadata {
  bucket: string;
  creation_date?: string;
}
export interface FolderNodeMetadata {
  bucket: string;
  prefix: string;
}
export interface FileNodeMetadata {
  bucket: string;
  key: string;
  size: number;
  last_modified: string;
  etag: string | null;
}
/** The metadata of a kind that carries none. */
export type NoNodeMetadata = Record<string, never>;

interface TreeNodeFields {
  id: string;
  name: string;
  parentId?: string | null;
  /** Only when the node comes with its children. */
  children?: TreeNodeRecord[];
  isLeaf: boolean;
  isSystem: boolean;
  isExpandable: boolean;
  isExpanded: boolean;
  isLoading: boolean;
}
type TreeNodeOf<Type extends string, Metadata> = TreeNodeFields & { nodeType: Type; metadata: Metadata };

/** The IoTDB kinds listed under a connection: information, management and their items. */
export type IotdbListingNodeType =
  | 'system_info'
  | 'version_info'
  | 'schema_template'
  | 'function'
  | 'trigger'
  | 'user'
  | 'data_node'
  | 'config_node'
  | 'storage_engine_info'
  | 'cluster_info'
  | 'template'
  | 'data_type'
  | 'encoding'
  | 'compression'
  | 'attribute_group'
  | 'storage_group_management'
  | 'timeseries_management'
  | 'function_group'
  | 'config_management'
  | 'version_management';

/** A node of the explorer tree as the back end writes it, told apart by its kind. */
export type TreeNodeRecord =
  | TreeNodeOf<'database', DatabaseNodeMetadata>
  | TreeNodeOf<'system_database', DatabaseNodeMetadata | Database3NodeMetadata>
  | TreeNodeOf<'database3x', Database3NodeMetadata>
  | TreeNodeOf<'measurement', MeasurementNodeMetadata>
  | TreeNodeOf<'tag', TagNodeMetadata>
  | TreeNodeOf<'field', FieldNodeMetadata>
  | TreeNodeOf<'bucket' | 'system_bucket', BucketNodeMetadata>
  | TreeNodeOf<IotdbListingNodeType, IotdbNodeMetadata>
  // The connection's top-level listing names its storage groups without a record.
  | TreeNodeOf<'storage_group', IotdbNodeMetadata | NoNodeMetadata>
  | TreeNodeOf<'device', DeviceNodeMetadata>
  | TreeNodeOf<'timeseries' | 'aligned_timeseries', TimeseriesNodeMetadata>
  | TreeNodeOf<'storage_bucket', StorageBucketNodeMetadata>
  | TreeNodeOf<'folder', FolderNodeMetadata>
  | TreeNodeOf<'file', FileNodeMetadata>
  | TreeNodeOf<'connection' | 'organization' | 'table' | 'column' | 'schema' | 'namespace', NoNodeMetadata>;

/** Every key a tree node's metadata may hold, each with its one type. */
export type AnyNodeMetadata = Partial<
  DatabaseNodeMetadata &
    TagNodeMetadata &
    FieldNodeMetadata &
    BucketNodeMetadata &
    Database3NodeMetadata &
    IotdbNodeMetadata &
    TimeseriesNodeMetadata &
    StorageBucketNodeMetadata &
    FolderNodeMetadata &
    FileNodeMetadata
>;

export interface OrganizationInfo {
  id: string;
  name: string;
  description: string | null;
  createdAt: string | null;
  updatedAt: string | null;
}

export interface BucketInfo {
  id: string;
  name: string;
  orgId: string;
  orgName: string;
  /** Seconds; null for infinite retention. */
  retentionPeriod: number | null;
  description: string | null;
  createdAt: string | null;
  updatedAt: string | null;
}

/** A bucket is named by its name or its id; the name wins when both are sent. */
export interface BucketTarget {
  connectionId: string;
  bucketName?: string;
  bucketId?: string;
  orgName?: string;
}

/** What a generated context-menu item does, told apart by its type. */
export type ContextMenuAction =
  | {
      type: 'generate_sql';
      sql_type: string;
      database: string;
      measurement?: string;
      fields?: string[];
      tags?: string[];
      tag?: string;
      group_by?: string[];
      time_range?: { start: string; end: string };
    }
  | { type: 'open_dialog'; dialog: string }
  | { type: 'export_data'; scope: 'database' | 'measurement'; measurement?: string }
  | { type: 'show_stats'; scope: 'database' }
  | { type: 'drop_database'; database: string }
  | { type: 'drop_measurement'; database: string; measurement: string }
  | { type: 'create_visualization'; measurement: string; field?: string }
  | { type: 'copy_to_clipboard'; text: string };

/** One entry of a generated context menu: an item with its action, a sub-menu or a separator. */
export interface ContextMenuEntry {
  id: string;
  label?: string;
  icon?: string;
  type?: 'separator';
  action?: ContextMenuAction;
  /** A destructive item (a drop). */
  danger?: boolean;
  children?: ContextMenuEntry[];
}

/** What a measurement's or device's statistics are, by the kind of server. */
export type TableStatisticsRecord =
  | {
      type: 'InfluxDB';
      database: string;
      measurement: string;
      fieldCount: number;
      tagCount: number;
      firstTimestamp: string | null;
      lastTimestamp: string | null;
      totalRecords: number;
      totalRecordsEstimated: boolean;
    }
  | { type: 'IoTDB'; timeseries: string; totalRecords: number; totalRecordsEstimated: boolean }
  | { type: 'ObjectStorage'; object: string; message: string };

/** The metadata document of a database, by kind of server. */
export type DatabaseMetadataRecord =
  | {
      type: 'InfluxDB';
      database: string;
      exportedAt: string;
      measurements: Array<{ name: string; fields: Array<{ name: string; type: string }>; tags: string[] }>;
      retentionPolicies: RetentionPolicyRecord[];
    }
  | {
      type: 'IoTDB';
      storageGroup: string;
      exportedAt: string;
      timeseries: Array<{ name: string; alias: string; dataType: string; database: string; encoding: string }>;
    }
  | { type: 'ObjectStorage'; bucket: string; exportedAt: string; message: string };

export interface SchemaCommands {
  alter_retention_policy: { args: { connectionId: string; config: RetentionPolicyConfigArgs }; result: null };
  create_database: { args: { connectionId: string; databaseName: string }; result: null };
  create_influxdb2_bucket: {
    args: {
      connectionId: string;
      request: { name: string; orgId: string; retentionPeriod?: number | null; description?: string | null };
    };
    result: null;
  };
  /** A line-protocol text showing how a measurement comes into being. */
  create_measurement_template: { args: DatabaseArgs; result: string };
  create_retention_policy: { args: { connectionId: string; config: RetentionPolicyConfigArgs }; result: null };
  delete_influxdb2_bucket: { args: BucketTarget; result: null };
  drop_database: { args: { connectionId: string; databaseName: string }; result: null };
  drop_measurement: { args: { connectionId: string; database: string; measurement: string }; result: null };
  drop_retention_policy: { args: { connectionId: string; database: string; policyName: string }; result: null };
  execute_table_query: {
    args: {
      connectionId: string;
      database: string;
      table: string;
      queryType: 'SELECT' | 'COUNT' | 'FIRST' | 'LAST';
      limit?: number;
    };
    result: QueryAnswerRecord;
  };
  /** The metadata document written to the export file. */
  export_database_metadata: { args: DatabaseArgs; result: DatabaseMetadataRecord };
  /** The success line ("成功导出 … 行数据到 …"); `exportId` names it for progress events and a cancel. */
  export_table_data: {
    args: {
      connectionId: string;
      database: string;
      table: string;
      format: 'csv' | 'json' | 'excel';
      limit?: number;
      filePath: string;
      exportId?: string;
      includeHeaders?: boolean;
      delimiter?: string;
      uiLanguage?: string;
    };
    result: string;
  };
  generate_insert_template: { args: TableArgs; result: string };
  get_bucket_info: { args: BucketTarget; result: BucketInfo };
  get_database_context_menu: { args: DatabaseArgs; result: ContextMenuEntry[] };
  get_database_info: { args: DatabaseArgs; result: DatabaseInfoRecord };
  get_database_stats: { args: DatabaseArgs; result: DatabaseStatsRecord };
  get_databases: { args: { connectionId: string }; result: string[] };
  get_field_context_menu: {
    args: DatabaseArgs & { measurement: string; field: string; fieldType: string };
    result: ContextMenuEntry[];
  };
  get_field_keys: { args: DatabaseArgs & { measurement?: string }; result: string[] };
  get_influxdb2_buckets: { args: { connectionId: string; orgName?: string }; result: string[] };
  get_influxdb2_organizations: { args: { connectionId: string }; result: string[] };
  get_measurement_context_menu: { args: DatabaseArgs & { measurement: string }; result: ContextMenuEntry[] };
  get_measurements: { args: DatabaseArgs; result: string[] };
  get_organization_info: {
    args: { connectionId: string; orgName?: string; organizationId?: string };
    result: OrganizationInfo;
  };
  get_retention_policies: { args: DatabaseArgs; result: RetentionPolicyRecord[] };
  get_retention_policy: { args: DatabaseArgs & { policyName: string }; result: RetentionPolicyRecord };
  get_table_schema: {
    args: DatabaseArgs & { measurement: string };
    result: { tags: TagInfoRecord[]; fields: FieldInfoRecord[] };
  };
  get_table_statistics: { args: TableArgs; result: TableStatisticsRecord };
  /** The field and tag listings, each in the query answer's form. */
  get_table_structure: {
    args: TableArgs;
    result: { fields: QueryAnswerRecord; measurement: string; tags: QueryAnswerRecord };
  };
  get_tag_cardinality: {
    args: TableArgs & { tag: string };
    result: { cardinality: number; database: string; table: string; tag: string };
  };
  get_tag_keys: { args: DatabaseArgs & { measurement?: string }; result: string[] };
  get_tag_values: { args: DatabaseArgs & { tagKey: string; measurement?: string }; result: string[] };
  get_tree_children: {
    args: { connectionId: string; parentNodeId: string; nodeType: string; metadata?: AnyNodeMetadata | null };
    result: TreeNodeRecord[];
  };
  get_tree_nodes: { args: { connectionId: string }; result: TreeNodeRecord[] };
  /** An import, or (with `cancel`) the stop of the running import of that id. */
  import_data: {
    args:
      { request: DataImportRequest; cancel?: false } | { request: { options: { import_id: string } }; cancel: true };
    result: ImportAnswer;
  };
  preview_table_data: { args: TableArgs & { limit?: number }; result: QueryAnswerRecord };
  refresh_database_structure: { args: DatabaseArgs; result: null };
  show_measurements: { args: DatabaseArgs; result: string[] };
  /** `retention_period` is the older spelling of `retentionPeriod` (seconds; 0 for infinite). */
  update_bucket_retention: {
    args: BucketTarget & { retentionPeriod?: number; retention_period?: number };
    result: null;
  };
}
