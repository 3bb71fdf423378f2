// The connection store's state and actions, and the setter and getter its slices are built on.
import type { StoreApi } from 'zustand';

import type { ConnectionConfig, ConnectionPoolStats, ConnectionStatusEntry } from '../types';

export type StoredConnection = ConnectionConfig & { id: string };

export interface ConnectionStoreState {
  connections: StoredConnection[];
  connectionStatuses: Record<string, ConnectionStatusEntry>;
  tableConnectionStatuses: Record<string, ConnectionStatusEntry>;
  connectedConnectionIds: string[];
  activeConnectionId: string | null;
  /** The connection of the node selected in the explorer tree: where a new tab opens. */
  treeConnectionId: string | null;
  monitoringActive: boolean;
  monitoringInterval: number;
  poolStats: Record<string, ConnectionPoolStats>;
  reconnectTimers: Record<string, ReturnType<typeof setTimeout>>;

  /** Creates a connection: the back end stores it with its secrets, the page keeps it without them. */
  createConnection(config: ConnectionConfig): Promise<string>;
  addConnection(record: ConnectionConfig): string;
  updateConnection(id: string, partial: Partial<ConnectionConfig>): void;
  removeConnection(id: string): void;
  setConnectionStatus(id: string, entry: ConnectionStatusEntry): void;
  setTableConnectionStatus(id: string, entry: ConnectionStatusEntry): void;
  setActiveConnection(id: string | null): void;
  setTreeConnection(id: string | null): void;
  addConnectedConnection(id: string): void;
  removeConnectedConnection(id: string): void;
  isConnectionConnected(id: string): boolean;
  getConnection(id: string): StoredConnection | undefined;
  getConnectionStatus(id: string): ConnectionStatusEntry | undefined;
  getTableConnectionStatus(id: string): ConnectionStatusEntry | undefined;
  clearConnections(): void;
  connectToDatabase(id: string): Promise<void>;
  disconnectFromDatabase(id: string): Promise<void>;
  testConnection(id: string): Promise<boolean>;
  startMonitoring(intervalSeconds?: number): Promise<void>;
  stopMonitoring(): Promise<void>;
  refreshAllStatuses(): Promise<void>;
  refreshConnectionStatus(id: string): Promise<void>;
  getPoolStats(id: string): Promise<void>;
  setPoolStats(id: string, stats: ConnectionPoolStats): void;
  testAllConnections(): Promise<void>;
  syncConnectionStates(): void;
  initializeConnectionStates(): void;
  forceRefreshConnections(): Promise<void>;
  syncConnectionsFromBackend(): Promise<void>;
  attemptReconnectAll(): Promise<void>;
  attemptReconnect(id: string): Promise<boolean>;
  scheduleReconnect(id: string, delay?: number): void;
  cancelScheduledReconnect(id: string): void;
}

export type StoreSet = StoreApi<ConnectionStoreState>['setState'];
export type StoreGet = () => ConnectionStoreState;
/** One slice of the store: the members it answers for, built on the store's setter and getter. */
export type StoreSlice<K extends keyof ConnectionStoreState> = (
  set: StoreSet,
  get: StoreGet,
) => Pick<ConnectionStoreState, K>;
