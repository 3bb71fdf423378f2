// Databases, retention policies, measurements, buckets and the explorer tree.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface SchemaCommands {
  alter_retention_policy: Nothing;
  create_database: Nothing;
  create_influxdb2_bucket: Nothing;
  create_measurement_template: Untyped;
  create_retention_policy: Nothing;
  delete_influxdb2_bucket: Nothing;
  drop_database: Nothing;
  drop_measurement: Nothing;
  drop_retention_policy: Nothing;
  export_database_metadata: Untyped;
  generate_insert_template: Untyped;
  get_bucket_info: Untyped;
  get_database_context_menu: Untyped;
  get_database_info: Untyped;
  get_database_stats: Untyped;
  get_databases: Untyped;
  get_field_context_menu: Untyped;
  get_field_keys: Untyped;
  get_influxdb2_buckets: Untyped;
  get_influxdb2_organizations: Untyped;
  get_measurement_context_menu: Untyped;
  get_measurements: Untyped;
  get_organization_info: Untyped;
  get_retention_policies: Untyped;
  get_retention_policy: Untyped;
  get_table_schema: Untyped;
  get_table_statistics: Untyped;
  get_table_structure: Untyped;
  get_tag_cardinality: Untyped;
  get_tag_keys: Untyped;
  get_tag_values: Untyped;
  get_tree_children: Untyped;
  get_tree_nodes: Untyped;
  preview_table_data: Untyped;
  refresh_database_structure: Untyped;
  show_measurements: Untyped;
  update_bucket_retention: Nothing;
}
