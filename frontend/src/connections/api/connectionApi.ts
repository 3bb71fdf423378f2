// The connection commands, each named once.
import { invoke, type ArgsParam, type CommandName, type CommandResult } from '@core';
import type {
  BackendConnectionStatus,
  ConnectionConfig,
  ConnectionInfo,
  ConnectionPoolStats,
  ConnectionTestResult,
} from '../types';

// The bridge refuses an empty answer from commands that are not known to answer nothing; for
// these lookups an empty answer means "none held", which callers must tell apart from a failure.
function isEmptyAnswer(error: unknown, command: string): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text === `Command "${command}" returned null or undefined`;
}

async function lookup<K extends CommandName>(command: K, ...args: ArgsParam<K>): Promise<CommandResult<K> | null> {
  try {
    const answer = await invoke(command, ...args);
    return answer ?? null;
  } catch (error) {
    if (isEmptyAnswer(error, command)) return null;
    throw error;
  }
}

export class ConnectionApi {
  static createConnection(config: ConnectionConfig): Promise<string> {
    const now = new Date().toISOString();
    return invoke('create_connection', { config: { ...config, created_at: now, updated_at: now } });
  }

  static testConnection(connectionId: string): Promise<ConnectionTestResult> {
    return invoke('test_connection', { connectionId });
  }

  static testNewConnection(config: ConnectionConfig): Promise<ConnectionTestResult> {
    return invoke('test_new_connection', { config });
  }

  static organizationsOf(config: ConnectionConfig): Promise<string[]> {
    return invoke('get_influxdb2_orgs_of_config', { config });
  }

  static bucketsOf(config: ConnectionConfig, orgName: string): Promise<string[]> {
    return invoke('get_influxdb2_buckets_of_config', { config, orgName });
  }

  static getConnections(): Promise<ConnectionConfig[]> {
    return invoke('get_connections');
  }

  //! The stored record, or null when the back end holds none under that id.
  static getConnection(connectionId: string): Promise<ConnectionConfig | null> {
    return lookup('get_connection', { connectionId });
  }

  static getConnectionInfo(connectionId: string): Promise<ConnectionInfo> {
    return invoke('get_connection_info', { connectionId });
  }

  static async updateConnection(config: ConnectionConfig): Promise<void> {
    await invoke('update_connection', { config });
  }

  static async deleteConnection(connectionId: string): Promise<void> {
    await invoke('delete_connection', { connectionId });
  }

  static async establishConnection(connectionId: string): Promise<void> {
    await invoke('establish_connection', { connectionId }).catch((error: unknown) => {
      if (!isEmptyAnswer(error, 'establish_connection')) throw error;
    });
  }

  static async connectToDatabase(connectionId: string): Promise<void> {
    await invoke('connect_to_database', { connectionId });
  }

  static async disconnectFromDatabase(connectionId: string): Promise<void> {
    await invoke('disconnect_from_database', { connectionId });
  }

  //! The manager's status, or null when it holds none for the id.
  static getConnectionStatus(connectionId: string): Promise<BackendConnectionStatus | null> {
    return lookup('get_connection_status', { connectionId });
  }

  static getAllConnectionStatuses(): Promise<Record<string, BackendConnectionStatus>> {
    return invoke('get_all_connection_statuses');
  }

  static healthCheckAllConnections(): Promise<Record<string, ConnectionTestResult>> {
    return invoke('health_check_all_connections');
  }

  static async startConnectionMonitoring(intervalSeconds = 30): Promise<void> {
    await invoke('start_connection_monitoring', { intervalSeconds });
  }

  static async stopConnectionMonitoring(): Promise<void> {
    await invoke('stop_connection_monitoring');
  }

  static getConnectionPoolStats(connectionId: string): Promise<ConnectionPoolStats> {
    return invoke('get_connection_pool_stats', { connectionId });
  }
}
