// Databases, retention policies, measurements, buckets and the explorer tree.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Json, JsonAnswer, Nothing, Untyped } from '../types';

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

export interface SchemaCommands {
  alter_retention_policy: { args: { connectionId: string; config: RetentionPolicyConfigArgs }; result: Json };
  create_database: { args: { connectionId: string; databaseName: string }; result: Json };
  create_influxdb2_bucket: Nothing;
  create_measurement_template: Untyped;
  create_retention_policy: { args: { connectionId: string; config: RetentionPolicyConfigArgs }; result: Json };
  delete_influxdb2_bucket: Nothing;
  drop_database: { args: { connectionId: string; databaseName: string }; result: Json };
  drop_measurement: { args: { connectionId: string; database: string; measurement: string }; result: Json };
  drop_retention_policy: { args: { connectionId: string; database: string; policyName: string }; result: Json };
  export_database_metadata: { args: DatabaseArgs; result: JsonAnswer };
  generate_insert_template: Untyped;
  get_bucket_info: Untyped;
  get_database_context_menu: Untyped;
  get_database_info: { args: DatabaseArgs; result: JsonAnswer };
  get_database_stats: { args: DatabaseArgs; result: JsonAnswer };
  get_databases: Untyped;
  get_field_context_menu: Untyped;
  get_field_keys: Untyped;
  get_influxdb2_buckets: Untyped;
  get_influxdb2_organizations: Untyped;
  get_measurement_context_menu: Untyped;
  get_measurements: Untyped;
  get_organization_info: Untyped;
  get_retention_policies: { args: DatabaseArgs; result: JsonAnswer };
  get_retention_policy: { args: DatabaseArgs & { policyName: string }; result: JsonAnswer };
  get_table_schema: { args: DatabaseArgs & { measurement: string }; result: JsonAnswer };
  get_table_statistics: { args: TableArgs; result: JsonAnswer };
  get_table_structure: { args: TableArgs; result: JsonAnswer };
  get_tag_cardinality: { args: TableArgs & { tag: string }; result: JsonAnswer };
  get_tag_keys: Untyped;
  get_tag_values: Untyped;
  get_tree_children: Untyped;
  get_tree_nodes: Untyped;
  preview_table_data: { args: TableArgs & { limit?: number }; result: JsonAnswer };
  refresh_database_structure: Untyped;
  show_measurements: Untyped;
  update_bucket_retention: Nothing;
}
