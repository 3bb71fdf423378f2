// Ports, the embedded server and the video server.

export interface EmbeddedServerConfig {
  enabled: boolean;
  preferred_port: number;
  port_range: { first: number; last: number };
  auto_start: boolean;
  features: string[];
}

interface ServiceArgs {
  serviceName: string;
}

export interface ServersCommands {
  /** The port now held for the service. */
  allocate_port: { args: ServiceArgs; result: number };
  /** One line per conflict found. */
  check_port_conflicts: { args: undefined; result: string[] };
  ensure_frontend_port_available: { args: undefined; result: number };
  find_available_port: { args: undefined; result: number };
  get_current_port: { args: undefined; result: number | null };
  /** The embedded server's port, or null when it does not run. */
  get_embedded_server_status: { args: undefined; result: number | null };
  get_frontend_port: { args: undefined; result: number | null };
  get_port_stats: {
    args: undefined;
    result: Record<
      string,
      {
        port: number;
        is_available: boolean;
        last_check: { secs_since_epoch: number; nanos_since_epoch: number };
        service_name: string;
      }
    >;
  };
  get_service_port: { args: ServiceArgs; result: number | null };
  get_video_server_port: { args: undefined; result: number | null };
  init_embedded_server_cmd: { args: { config: EmbeddedServerConfig }; result: null };
  init_port_manager: { args: undefined; result: null };
  is_embedded_server_running: { args: undefined; result: boolean };
  is_port_available: { args: { port: number }; result: boolean };
  port_health_check: { args: ServiceArgs; result: boolean };
  release_port: { args: ServiceArgs; result: null };
  /** The port the server listens on. */
  restart_embedded_server_cmd: { args: undefined; result: number };
  start_embedded_server_cmd: { args: undefined; result: number };
  start_health_check_loop: { args: { serviceName: string }; result: null };
  /** The port the video server listens on. */
  start_video_server: { args: undefined; result: number };
  stop_embedded_server_cmd: { args: undefined; result: null };
  try_reallocate_port: { args: ServiceArgs; result: number };
}
