// The page's list brought level with the back end's: replaced whole, or with what was added and
// removed there.
import { logger } from '@core';
import { ConnectionApi } from '../api/connectionApi';
import type { ConnectionStatusEntry } from '../types';
import { stripSecrets } from '../utils/secrets';
import type { StoredConnection, StoreSlice } from './connectionStoreTypes';
import { disconnected, dropConnection, noConnections, readBackendStatuses } from './connectionStoreWrites';

export const connectionBackendSyncSlice: StoreSlice<'forceRefreshConnections' | 'syncConnectionsFromBackend'> = (
  set,
  get,
) => ({
  async forceRefreshConnections() {
    try {
      const list = await ConnectionApi.getConnections();
      set(noConnections());
      for (const record of list ?? []) get().addConnection(record);
      const statuses: Record<string, ConnectionStatusEntry> = {};
      for (const record of get().connections) statuses[record.id] = disconnected(record.id);
      set({ connectionStatuses: statuses, tableConnectionStatuses: { ...statuses }, connectedConnectionIds: [] });
      await readBackendStatuses(get, set);
    } catch (error) {
      logger.error('强制刷新连接列表失败:', error);
      throw error;
    }
  },

  async syncConnectionsFromBackend() {
    try {
      const list = await ConnectionApi.getConnections();
      if (!list || list.length === 0) {
        logger.warn('后端返回空连接列表');
        return;
      }
      const backendIds = new Set(list.map((record) => record.id).filter(Boolean) as string[]);
      const localIds = new Set(get().connections.map((record) => record.id));
      const added = list.filter((record) => record.id && !localIds.has(record.id)) as StoredConnection[];
      const invalid = get()
        .connections.filter((record) => record.id && !backendIds.has(record.id))
        .map((record) => record.id);
      if (added.length > 0 || invalid.length > 0) {
        logger.info(`同步连接: 添加 ${added.length} 个, 删除 ${invalid.length} 个`);
        for (const id of invalid) dropConnection(set, id);
        set((state) => ({ connections: [...state.connections, ...added.map((record) => stripSecrets(record))] }));
      }
      await readBackendStatuses(get, set);
      logger.info(`连接配置同步完成，当前共 ${get().connections.length} 个连接`);
    } catch (error) {
      logger.error('同步连接配置失败:', error);
    }
  },
});
