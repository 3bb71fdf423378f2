// The saved connections: the one road that creates one, and the page's copy of the list.
import { logger, makeUniqueId } from '@core';
import { ConnectionApi } from '../api/connectionApi';
import type { ConnectionConfig } from '../types';
import { stripSecrets } from '../utils/secrets';
import { generateUuid } from '../utils/validation';
import { readPersisted } from './connectionPersistence';
import type { StoredConnection, StoreSlice } from './connectionStoreTypes';
import { disconnected, dropConnection, noConnections } from './connectionStoreWrites';

const newConnectionId = () => makeUniqueId('conn');

type RecordMembers =
  | 'connections'
  | 'createConnection'
  | 'addConnection'
  | 'updateConnection'
  | 'removeConnection'
  | 'getConnection'
  | 'clearConnections';

export const connectionRecordsSlice: StoreSlice<RecordMembers> = (set, get) => ({
  connections: readPersisted(),

  // The one road by which a connection comes to be: the back end stores the record, secrets
  // included, and answers its id; the page's copy holds no secret.
  async createConnection(config: ConnectionConfig): Promise<string> {
    const now = new Date();
    const record: ConnectionConfig = {
      ...config,
      id: config.id || generateUuid(),
      createdAt: config.createdAt ?? now,
      updatedAt: now,
    };
    const id = await ConnectionApi.createConnection(record);
    const kept = stripSecrets({ ...record, id });
    if (get().getConnection(id)) get().updateConnection(id, kept);
    else get().addConnection(kept);
    return id;
  },

  addConnection(record) {
    const id = record.id || newConnectionId();
    const now = new Date();
    const stored: StoredConnection = { ...record, id, createdAt: now, updatedAt: now };
    const index = get().connections.findIndex((known) => known.id === id);
    if (index >= 0) {
      logger.warn(`连接ID ${id} 已存在，将替换现有连接`);
      set((state) => ({ connections: state.connections.map((known, i) => (i === index ? stored : known)) }));
    } else {
      logger.info(`添加新连接: ${record.name} (${id})`);
      set((state) => ({
        connections: [...state.connections, stored],
        connectionStatuses: { ...state.connectionStatuses, [id]: disconnected(id) },
        tableConnectionStatuses: { ...state.tableConnectionStatuses, [id]: disconnected(id) },
      }));
    }
    return id;
  },

  updateConnection(id, partial) {
    if (!get().connections.some((record) => record.id === id)) return;
    set((state) => ({
      connections: state.connections.map((record) =>
        record.id === id ? { ...record, ...partial, id, updatedAt: new Date() } : record,
      ),
    }));
  },

  removeConnection: (id) => dropConnection(set, id),
  getConnection: (id) => get().connections.find((record) => record.id === id),

  clearConnections() {
    logger.info('清空所有连接配置和状态');
    set({ ...noConnections(), poolStats: {} });
  },
});
