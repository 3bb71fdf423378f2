// Ports, the embedded server and the video server.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface ServersCommands {
  allocate_port: Untyped;
  check_port_conflicts: Untyped;
  ensure_frontend_port_available: Untyped;
  find_available_port: Untyped;
  get_current_port: Untyped;
  get_embedded_server_status: Untyped;
  get_frontend_port: Untyped;
  get_port_stats: Untyped;
  get_service_port: Untyped;
  get_video_server_port: Untyped;
  init_embedded_server_cmd: Nothing;
  init_port_manager: Untyped;
  is_embedded_server_running: Untyped;
  is_port_available: Untyped;
  port_health_check: Untyped;
  release_port: Untyped;
  restart_embedded_server_cmd: Nothing;
  start_embedded_server_cmd: Untyped;
  start_video_server: Untyped;
  stop_embedded_server_cmd: Nothing;
  try_reallocate_port: Untyped;
}
