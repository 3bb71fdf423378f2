// The schema-administration commands the explorer's dialogs send.
import { invoke } from '@core';

export interface RetentionPolicyConfig {
  name: string;
  database: string;
  duration: string;
  shard_duration?: string;
  replica_n?: number;
  default: boolean;
}

export interface RetentionPolicy {
  name: string;
  duration: string;
  shardGroupDuration?: string;
  replicaN?: number;
  default: boolean;
}

export const SchemaApi = {
  createDatabase: (connectionId: string, databaseName: string) =>
    invoke('create_database', { connectionId, databaseName }),
  dropDatabase: (connectionId: string, database: string) =>
    invoke('drop_database', { connectionId, databaseName: database }),
  dropMeasurement: (connectionId: string, database: string, measurement: string) =>
    invoke('drop_measurement', { connectionId, database, measurement }),
  organizationInfo: (connectionId: string, orgName: string) =>
    invoke('get_organization_info', { connectionId, orgName }),
  createBucket: (
    connectionId: string,
    request: { name: string; orgId: string; retentionPeriod: number | null; description: string | null },
  ) => invoke('create_influxdb2_bucket', { connectionId, request }),
  createRetentionPolicy: (connectionId: string, config: RetentionPolicyConfig) =>
    invoke('create_retention_policy', { connectionId, config }),
  alterRetentionPolicy: (connectionId: string, config: RetentionPolicyConfig) =>
    invoke('alter_retention_policy', { connectionId, config }),
  dropRetentionPolicy: (connectionId: string, database: string, policyName: string) =>
    invoke('drop_retention_policy', { connectionId, database, policyName }),
  listRetentionPolicies: (connectionId: string, database: string) =>
    invoke('get_retention_policies', { connectionId, database }) as Promise<RetentionPolicy[]>,
  getRetentionPolicy: (connectionId: string, database: string, policyName: string) =>
    invoke('get_retention_policy', { connectionId, database, policyName }),
  listDatabases: async (connectionId: string): Promise<string[]> =>
    ((await invoke('get_databases', { connectionId })) ?? []).map(String),
  databaseInfo: (connectionId: string, database: string) => invoke('get_database_info', { connectionId, database }),
  databaseStats: (connectionId: string, database: string) => invoke('get_database_stats', { connectionId, database }),
  listMeasurements: (connectionId: string, database: string) => invoke('show_measurements', { connectionId, database }),
  exportMetadata: (connectionId: string, database: string) =>
    invoke('export_database_metadata', { connectionId, database }),
  tableStatistics: (connectionId: string, database: string, table: string) =>
    invoke('get_table_statistics', { connectionId, database, table }),
  previewTable: (connectionId: string, database: string, table: string, limit: number) =>
    invoke('preview_table_data', { connectionId, database, table, limit }),
  tagValues: (connectionId: string, database: string, measurement: string, tagKey: string) =>
    invoke('get_tag_values', { connectionId, database, tagKey, measurement }),
  fieldKeys: (connectionId: string, database: string, measurement: string) =>
    invoke('get_field_keys', { connectionId, database, measurement }),
  tagKeys: (connectionId: string, database: string, measurement: string) =>
    invoke('get_tag_keys', { connectionId, database, measurement }),
  bucketInfo: (connectionId: string, bucketName: string) => invoke('get_bucket_info', { connectionId, bucketName }),
  deleteBucket: (connectionId: string, bucketName: string) =>
    invoke('delete_influxdb2_bucket', { connectionId, bucketName }),
  updateBucketRetention: (connectionId: string, bucketName: string, retentionPeriod: number) =>
    invoke('update_bucket_retention', { connectionId, bucketName, retentionPeriod }),
  tableSchema: (connectionId: string, database: string, measurement: string) =>
    invoke('get_table_schema', { connectionId, database, measurement }) as Promise<{
      fields?: Array<{ name: string; type?: string; field_type?: string }>;
      tags?: Array<{ name: string }>;
    }>,
};
