// The connections that are open, the active one and the one selected in the explorer tree.
import { failureRecord, failureText, logger } from '@core';
import { t } from '@i18n';
import { ConnectionApi } from '../api/connectionApi';
import type { ConnectionConfig } from '../types';
import { failedStatus } from '../utils/errors';
import { stripSecrets } from '../utils/secrets';
import type { StoredConnection, StoreGet, StoreSet, StoreSlice } from './connectionStoreTypes';
import { addConnected, dropConnection, isUnreachable, removeConnected, writeStatus } from './connectionStoreWrites';

type LinkMembers =
  | 'connectedConnectionIds'
  | 'activeConnectionId'
  | 'treeConnectionId'
  | 'setActiveConnection'
  | 'setTreeConnection'
  | 'addConnectedConnection'
  | 'removeConnectedConnection'
  | 'isConnectionConnected'
  | 'connectToDatabase'
  | 'disconnectFromDatabase';

// Makes sure the back end holds the connection before it is connected. A record is created
// from the page's copy only when the back end says it has none; a failed lookup is not that,
// and creating then would replace the stored secrets with the page's empty ones.
async function ensureBackendRecord(get: StoreGet, record: StoredConnection) {
  let stored: ConnectionConfig | null;
  try {
    stored = await ConnectionApi.getConnection(record.id);
  } catch (error) {
    logger.warn(`读取后端连接配置失败，直接连接: ${record.id}`, error);
    return;
  }
  const payload = stripSecrets(record);
  if (stored) {
    if (
      stored.host !== record.host ||
      stored.port !== record.port ||
      stored.username !== record.username ||
      stored.name !== record.name
    ) {
      await ConnectionApi.updateConnection({ ...payload, updated_at: new Date().toISOString() });
      logger.info(`后端连接配置更新成功: ${record.id}`);
    }
    return;
  }
  logger.warn(`后端没有连接配置 ${record.id}，按前端副本重建（不含密码）`);
  try {
    await get().createConnection(payload);
  } catch (error) {
    logger.warn('重试创建连接配置也失败:', error);
  }
}

/** The failure a connect raises: the configuration gone, the server out of reach, or the back end's own. */
function connectFailure(set: StoreSet, get: StoreGet, record: StoredConnection, error: unknown): Error {
  const id = record.id;
  // The back end no longer holds the configuration (another instance removed it).
  if (failureRecord(error)?.kind === 'not_found') {
    logger.warn(`检测到连接配置损坏，将清理: ${id}`);
    dropConnection(set, id);
    return new Error(
      t('connections:store_errors.damaged', { defaultValue: '连接配置已损坏，已自动清理。请重新创建连接配置。' }),
      { cause: error },
    );
  }
  writeStatus(set, get, 'connectionStatuses', id, { id, status: 'error', ...failedStatus(error) });
  removeConnected(set, id);
  if (isUnreachable(error)) {
    return new Error(
      t('connections:store_errors.unreachable', {
        host: record.host,
        port: record.port,
        defaultValue: '无法连接到数据源 ({{host}}:{{port}})。请检查数据源是否正在运行，或稍后重试。连接配置已保留。',
      }),
      { cause: error },
    );
  }
  // The back end's failure travels on as it came, its record with it.
  return error instanceof Error ? error : new Error(failureText(error), { cause: error });
}

async function connect(set: StoreSet, get: StoreGet, id: string): Promise<void> {
  const record = get().getConnection(id);
  if (!record) {
    logger.error(`连接配置不存在: ${id}`);
    throw new Error(t('connections:store_errors.missing', { id, defaultValue: '连接配置不存在: {{id}}' }));
  }
  logger.debug(`开始连接数据库: ${id}`);
  const previous = get().connectionStatuses[id];
  set((state) => ({
    connectionStatuses: {
      ...state.connectionStatuses,
      [id]: { id, status: 'connecting', lastConnected: previous?.lastConnected },
    },
  }));
  try {
    await ensureBackendRecord(get, record);
    logger.debug(`调用后端连接API: ${id}`);
    await ConnectionApi.establishConnection(id);
    await ConnectionApi.connectToDatabase(id);
    logger.debug(`后端连接成功: ${id}`);
  } catch (error) {
    throw connectFailure(set, get, record, error);
  }
  writeStatus(set, get, 'connectionStatuses', id, { id, status: 'connected', lastConnected: new Date() });
  addConnected(set, id);
  set({ activeConnectionId: id });
  logger.info(`连接完成: ${id}`);
}

export const connectionLinkSlice: StoreSlice<LinkMembers> = (set, get) => ({
  connectedConnectionIds: [],
  activeConnectionId: null,
  treeConnectionId: null,
  setActiveConnection: (id) => set({ activeConnectionId: id }),
  setTreeConnection: (id) => set({ treeConnectionId: id }),
  addConnectedConnection: (id) => addConnected(set, id),
  removeConnectedConnection: (id) => removeConnected(set, id),

  isConnectionConnected(id) {
    const entry = get().connectionStatuses[id];
    return entry ? entry.status === 'connected' : get().connectedConnectionIds.includes(id);
  },

  connectToDatabase: (id) => connect(set, get, id),

  async disconnectFromDatabase(id) {
    get().cancelScheduledReconnect(id);
    try {
      await ConnectionApi.disconnectFromDatabase(id);
    } catch (error) {
      writeStatus(set, get, 'connectionStatuses', id, { id, status: 'error', ...failedStatus(error) });
      throw error;
    }
    writeStatus(set, get, 'connectionStatuses', id, { id, status: 'disconnected' });
    removeConnected(set, id);
    if (get().activeConnectionId === id) set({ activeConnectionId: null });
  },
});
