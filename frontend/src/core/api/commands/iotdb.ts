// IoTDB schema, templates and statements.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { InvokeArgs, Nothing, Untyped } from '../types';

export interface IotdbCommands {
  create_iotdb_storage_group: Nothing;
  create_iotdb_template: Nothing;
  create_iotdb_timeseries: Nothing;
  delete_iotdb_storage_group: Nothing;
  delete_iotdb_timeseries: Nothing;
  drop_iotdb_template: Nothing;
  execute_iotdb_query: Untyped;
  get_iotdb_cluster_info: Untyped;
  get_iotdb_device_info: Untyped;
  get_iotdb_devices: Untyped;
  get_iotdb_functions: Untyped;
  get_iotdb_server_info: Untyped;
  get_iotdb_storage_groups: Untyped;
  get_iotdb_template_info: Untyped;
  get_iotdb_templates: Untyped;
  get_iotdb_timeseries: Untyped;
  get_iotdb_timeseries_info: Untyped;
  get_iotdb_timeseries_statistics: Untyped;
  get_iotdb_triggers: Untyped;
  get_iotdb_users: Untyped;
  import_iotdb_csv: { args: InvokeArgs; result: { imported: number } };
  insert_iotdb_data: Nothing;
  mount_iotdb_template: Nothing;
  unmount_iotdb_template: Nothing;
}
