// The page's copy of the saved connections and what it believes about each one's state. The back
// end owns the records and their secrets; the copy in web storage lets the explorer draw the
// list before the back end has answered, and never holds a secret.
import { create } from 'zustand';

import type { ConnectionConfig } from '../types';
import { connectionBackendSyncSlice } from './connectionBackendSyncSlice';
import { connectionLinkSlice } from './connectionLinkSlice';
import { connectionMonitoringSlice } from './connectionMonitoringSlice';
import { CONNECTION_STORE_KEY, ownsPersistedCopy, readPersisted, writePersisted } from './connectionPersistence';
import { connectionReconnectSlice } from './connectionReconnectSlice';
import { connectionRecordsSlice } from './connectionRecordsSlice';
import { connectionStatusSlice } from './connectionStatusSlice';
import type { ConnectionStoreState } from './connectionStoreTypes';
import { connectionTestSlice } from './connectionTestSlice';

export { CONNECTION_STORE_KEY } from './connectionPersistence';
export type { ConnectionStoreState, StoredConnection } from './connectionStoreTypes';

export const useConnectionStore = create<ConnectionStoreState>()((set, get) => ({
  ...connectionRecordsSlice(set, get),
  ...connectionStatusSlice(set, get),
  ...connectionLinkSlice(set, get),
  ...connectionMonitoringSlice(set, get),
  ...connectionTestSlice(set, get),
  ...connectionBackendSyncSlice(set, get),
  ...connectionReconnectSlice(set, get),
}));

// Written whenever the list changes, by the main window only; other windows follow its writes.
useConnectionStore.subscribe((state, previous) => {
  if (state.connections !== previous.connections && ownsPersistedCopy()) writePersisted(state.connections);
});

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key !== CONNECTION_STORE_KEY || ownsPersistedCopy()) return;
    useConnectionStore.setState({ connections: readPersisted() });
  });
}

//! Helpers over the store's current state, without a subscription.
export const connectionUtils = {
  isConnected(id: string): boolean {
    return useConnectionStore.getState().connectionStatuses[id]?.status === 'connected';
  },
  hasAnyConnectedInfluxDB(): boolean {
    const state = useConnectionStore.getState();
    if (state.connections.some((record) => state.connectionStatuses[record.id]?.status === 'connected')) return true;
    return state.connectedConnectionIds.length > 0;
  },
  getConnectedInfluxDBCount(): number {
    const state = useConnectionStore.getState();
    const count = state.connections.filter(
      (record) => state.connectionStatuses[record.id]?.status === 'connected',
    ).length;
    return count > 0 ? count : state.connectedConnectionIds.length;
  },
  getDisplayName(id: string): string {
    return useConnectionStore.getState().getConnection(id)?.name ?? 'Unknown Connection';
  },
  getConnectionUrl(id: string): string {
    const record = useConnectionStore.getState().getConnection(id);
    if (!record) return '';
    return `${record.ssl ? 'https://' : 'http://'}${record.host}:${record.port}`;
  },
  validateConnection(config: Partial<ConnectionConfig>): string[] {
    const errors: string[] = [];
    if (!config.name?.trim()) errors.push('连接名称不能为空');
    if (!config.host?.trim()) errors.push('主机地址不能为空');
    if (config.port === undefined || config.port === null || config.port < 1 || config.port > 65535)
      errors.push('端口号必须在 1-65535 之间');
    if (!config.username?.trim()) errors.push('用户名不能为空');
    if (config.timeout !== undefined && (config.timeout < 1 || config.timeout > 300))
      errors.push('超时时间必须在 1-300 秒之间');
    return errors;
  },
  createDefaultConfig(): Pick<
    ConnectionConfig,
    'name' | 'host' | 'port' | 'username' | 'password' | 'ssl' | 'timeout'
  > {
    return { name: '', host: 'localhost', port: 8086, username: '', password: '', ssl: false, timeout: 60 };
  },
};
