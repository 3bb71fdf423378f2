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

const call = (name: string, args: Record<string, unknown>) => invoke(name as never, args as never) as Promise<unknown>;

export const SchemaApi = {
  createDatabase: (connectionId: string, databaseName: string) =>
    invoke('create_database', { connectionId, databaseName }),
  dropDatabase: (connectionId: string, database: string) =>
    invoke('drop_database', { connectionId, databaseName: database }),
  dropMeasurement: (connectionId: string, database: string, measurement: string) =>
    call('drop_measurement', { connectionId, database, measurement }),
  organizationInfo: (connectionId: string, orgName: string) =>
    call('get_organization_info', { connectionId, orgName }) as Promise<{ id: string }>,
  createBucket: (
    connectionId: string,
    request: { name: string; orgId: string; retentionPeriod: number | null; description: string | null },
  ) => call('create_influxdb2_bucket', { connectionId, request }),
  createRetentionPolicy: (connectionId: string, config: RetentionPolicyConfig) =>
    call('create_retention_policy', { connectionId, config }),
  alterRetentionPolicy: (connectionId: string, config: RetentionPolicyConfig) =>
    call('alter_retention_policy', { connectionId, config }),
  dropRetentionPolicy: (connectionId: string, database: string, policyName: string) =>
    call('drop_retention_policy', { connectionId, database, policyName }),
  getRetentionPolicy: (connectionId: string, database: string, policyName: string) =>
    call('get_retention_policy', { connectionId, database, policyName }) as Promise<RetentionPolicy>,
  databaseInfo: (connectionId: string, database: string) =>
    call('get_database_info', { connectionId, database }) as Promise<Record<string, unknown>>,
  databaseStats: (connectionId: string, database: string) =>
    call('get_database_stats', { connectionId, database }) as Promise<Record<string, unknown>>,
  tableSchema: (connectionId: string, database: string, measurement: string) =>
    call('get_table_schema', { connectionId, database, measurement }) as Promise<{
      fields?: Array<{ name: string; type?: string; field_type?: string }>;
      tags?: Array<{ name: string }>;
    }>,
};
