// Connections: life cycle, tests, statuses and detection.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface ConnectionCommands {
  connect_to_database: Nothing;
  create_connection: Untyped;
  debug_connection_manager: Untyped;
  delete_connection: Nothing;
  detect_database_version: Untyped;
  disconnect_from_database: Nothing;
  establish_connection: Untyped;
  generate_connection_config_suggestions: Untyped;
  get_all_connection_statuses: Untyped;
  get_connection: Nothing;
  get_connection_count: Untyped;
  get_connection_info: Untyped;
  get_connection_pool_stats: Untyped;
  get_connection_safe: Untyped;
  get_connection_status: Nothing;
  get_connections: Untyped;
  get_supported_database_types: Untyped;
  health_check_all_connections: Untyped;
  initialize_connections: { args: undefined; result: null };
  quick_detect_database_type: Untyped;
  start_connection_monitoring: Nothing;
  stop_connection_monitoring: Nothing;
  sync_connections: Untyped;
  test_connection: Untyped;
  test_new_connection: Untyped;
  update_connection: Nothing;
  validate_connection_exists: Untyped;
  validate_detected_connection: Untyped;
}
