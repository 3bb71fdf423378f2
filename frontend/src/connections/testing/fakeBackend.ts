// An in-memory back end for the connection commands, answering as the real one documents:
// records come back without secrets, update keeps a stored secret when the incoming one is
// absent, lookups of unknown ids answer null.
import type { ConnectionConfig, ConnectionTestResult } from '../types';
import { stripSecrets } from '../utils/secrets';

export interface FakeBackend {
  records: Map<string, ConnectionConfig>;
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  /** What a command rejects with: a bare text, or a failure with its record. */
  failures: Map<string, unknown>;
  testResult: ConnectionTestResult;
  connected: Set<string>;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

function mergeKeepingSecrets(stored: ConnectionConfig, incoming: ConnectionConfig): ConnectionConfig {
  const next: ConnectionConfig = structuredClone(incoming);
  if (next.password === undefined) next.password = stored.password;
  if (next.v2Config && next.v2Config.apiToken === undefined) next.v2Config.apiToken = stored.v2Config?.apiToken;
  if (next.driverConfig?.s3 && stored.driverConfig?.s3) {
    for (const key of ['secretKey', 'sessionToken', 'upyunOperatorPassword', 'githubToken', 'smmsToken'] as const) {
      if (next.driverConfig.s3[key] === undefined) next.driverConfig.s3[key] = stored.driverConfig.s3[key];
    }
  }
  return next;
}

export function createFakeBackend(): FakeBackend {
  const backend: FakeBackend = {
    records: new Map(),
    calls: [],
    failures: new Map(),
    testResult: { success: true, latency: 3, server_version: '1.8.10' },
    connected: new Set(),
    async invoke(command, args = {}) {
      backend.calls.push({ command, args: structuredClone(args) });
      const failure = backend.failures.get(command);
      if (failure !== undefined) throw failure;
      const id = args.connectionId as string;
      switch (command) {
        case 'create_connection': {
          const config = structuredClone(args.config as ConnectionConfig);
          backend.records.set(config.id!, config);
          return config.id;
        }
        case 'update_connection': {
          const config = args.config as ConnectionConfig;
          const stored = backend.records.get(config.id!);
          if (!stored) throw `更新连接失败: 连接不存在: ${config.id}`;
          backend.records.set(config.id!, mergeKeepingSecrets(stored, config));
          return null;
        }
        case 'get_connection': {
          const stored = backend.records.get(id);
          return stored ? stripSecrets(stored) : null;
        }
        case 'get_connections':
          return [...backend.records.values()].map((record) => stripSecrets(record));
        case 'delete_connection':
          backend.records.delete(id);
          return null;
        case 'establish_connection':
          if (!backend.records.has(id)) throw `建立连接失败: 连接不存在: ${id}`;
          return null;
        case 'connect_to_database':
          backend.connected.add(id);
          return null;
        case 'disconnect_from_database':
          backend.connected.delete(id);
          return null;
        case 'test_connection':
        case 'test_new_connection':
          return backend.testResult;
        case 'get_all_connection_statuses':
          return Object.fromEntries(
            [...backend.records.keys()].map((key) => [
              key,
              { id: key, status: backend.connected.has(key) ? 'connected' : 'disconnected' },
            ]),
          );
        case 'get_connection_status':
          return backend.connected.has(id) ? { id, status: 'connected' } : null;
        default:
          throw `unknown command ${command}`;
      }
    },
  };
  return backend;
}
