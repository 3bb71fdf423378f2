// What the page believes about each connection's state, and how it is reset or read again from
// the back end.
import { logger } from '@core';
import { ConnectionApi } from '../api/connectionApi';
import type { ConnectionStatusEntry } from '../types';
import { failedStatus } from '../utils/errors';
import type { StoreGet, StoreSet, StoreSlice } from './connectionStoreTypes';
import { addConnected, disconnected, removeConnected, writeStatus } from './connectionStoreWrites';

type StatusMembers =
  | 'connectionStatuses'
  | 'tableConnectionStatuses'
  | 'setConnectionStatus'
  | 'setTableConnectionStatus'
  | 'getConnectionStatus'
  | 'getTableConnectionStatus'
  | 'refreshAllStatuses'
  | 'refreshConnectionStatus'
  | 'syncConnectionStates'
  | 'initializeConnectionStates';

async function refreshOne(set: StoreSet, get: StoreGet, id: string): Promise<void> {
  try {
    const answer = await ConnectionApi.getConnectionStatus(id);
    if (!answer) {
      // The manager holds nothing for the id: it is not connected.
      writeStatus(set, get, 'connectionStatuses', id, { id, status: 'disconnected' });
      removeConnected(set, id);
      return;
    }
    const status = (answer.status ?? 'disconnected') as ConnectionStatusEntry['status'];
    const entry: ConnectionStatusEntry = {
      id,
      status,
      error: answer.error,
      latency: answer.latency,
      lastConnected: answer.last_connected ? new Date(answer.last_connected) : undefined,
    };
    set((state) => ({ connectionStatuses: { ...state.connectionStatuses, [id]: entry } }));
    if (status === 'connected') addConnected(set, id);
    else removeConnected(set, id);
  } catch (error) {
    writeStatus(set, get, 'connectionStatuses', id, { id, status: 'error', ...failedStatus(error) });
    removeConnected(set, id);
    throw error;
  }
}

export const connectionStatusSlice: StoreSlice<StatusMembers> = (set, get) => ({
  connectionStatuses: {},
  tableConnectionStatuses: {},
  setConnectionStatus: (id, entry) => writeStatus(set, get, 'connectionStatuses', id, entry),
  setTableConnectionStatus: (id, entry) => writeStatus(set, get, 'tableConnectionStatuses', id, entry),
  getConnectionStatus: (id) => get().connectionStatuses[id],
  getTableConnectionStatus: (id) => get().tableConnectionStatuses[id],

  async refreshAllStatuses() {
    const statuses: Record<string, ConnectionStatusEntry> = {};
    for (const record of get().connections) if (record.id) statuses[record.id] = disconnected(record.id);
    set({ connectionStatuses: statuses, connectedConnectionIds: [] });
    logger.info('连接状态已重置为断开状态');
  },

  refreshConnectionStatus: (id) => refreshOne(set, get, id),

  syncConnectionStates() {
    const ids = Object.values(get().connectionStatuses)
      .filter((entry) => entry.status === 'connected')
      .map((entry) => entry.id);
    set({ connectedConnectionIds: [...new Set(ids)] });
  },

  initializeConnectionStates() {
    const statuses: Record<string, ConnectionStatusEntry> = {};
    const tableStatuses: Record<string, ConnectionStatusEntry> = {};
    for (const record of get().connections) {
      if (!record.id) continue;
      statuses[record.id] = disconnected(record.id);
      tableStatuses[record.id] = disconnected(record.id);
    }
    set({
      connectionStatuses: statuses,
      tableConnectionStatuses: tableStatuses,
      connectedConnectionIds: [],
      activeConnectionId: null,
    });
  },
});
