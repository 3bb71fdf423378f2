// The back end's watch over the connections, and each connection's pool figures.
import { logger } from '@core';
import { ConnectionApi } from '../api/connectionApi';
import type { StoreSlice } from './connectionStoreTypes';

type MonitoringMembers =
  | 'monitoringActive'
  | 'monitoringInterval'
  | 'poolStats'
  | 'startMonitoring'
  | 'stopMonitoring'
  | 'getPoolStats'
  | 'setPoolStats';

export const connectionMonitoringSlice: StoreSlice<MonitoringMembers> = (set) => ({
  monitoringActive: false,
  monitoringInterval: 30,
  poolStats: {},

  async startMonitoring(intervalSeconds = 30) {
    try {
      await ConnectionApi.startConnectionMonitoring(intervalSeconds);
      set({ monitoringActive: true, monitoringInterval: intervalSeconds });
    } catch (error) {
      logger.error('启动监控失败:', error);
      throw error;
    }
  },

  async stopMonitoring() {
    try {
      await ConnectionApi.stopConnectionMonitoring();
      set({ monitoringActive: false });
    } catch (error) {
      logger.error('停止监控失败:', error);
      throw error;
    }
  },

  async getPoolStats(id) {
    try {
      const stats = await ConnectionApi.getConnectionPoolStats(id);
      set((state) => ({ poolStats: { ...state.poolStats, [id]: stats } }));
    } catch (error) {
      logger.error('获取连接池统计信息失败:', error);
      throw error;
    }
  },
  setPoolStats: (id, stats) => set((state) => ({ poolStats: { ...state.poolStats, [id]: stats } })),
});
