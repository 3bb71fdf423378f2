// Connections that failed or dropped, tried again now or on a timer that backs off.
import { logger } from '@core';
import type { StoreSlice } from './connectionStoreTypes';
import { isUnreachable, without } from './connectionStoreWrites';

const RECONNECT_DELAY_MS = 30_000;
const RECONNECT_MAX_MS = 300_000;

type ReconnectMembers =
  'reconnectTimers' | 'attemptReconnectAll' | 'attemptReconnect' | 'scheduleReconnect' | 'cancelScheduledReconnect';

export const connectionReconnectSlice: StoreSlice<ReconnectMembers> = (set, get) => ({
  reconnectTimers: {},

  async attemptReconnectAll() {
    const candidates = get().connections.filter((record) => {
      const entry = get().connectionStatuses[record.id];
      return entry && (entry.status === 'error' || entry.status === 'disconnected');
    });
    const results = await Promise.all(candidates.map((record) => get().attemptReconnect(record.id)));
    logger.info(`重连完成: ${results.filter(Boolean).length}/${candidates.length} 个连接成功重连`);
  },

  async attemptReconnect(id) {
    if (!get().getConnection(id)) return false;
    if (!(await get().testConnection(id))) return false;
    try {
      await get().connectToDatabase(id);
      return true;
    } catch (error) {
      if (isUnreachable(error)) get().scheduleReconnect(id, RECONNECT_DELAY_MS);
      return false;
    }
  },

  scheduleReconnect(id, delay = RECONNECT_DELAY_MS) {
    get().cancelScheduledReconnect(id);
    if (!get().getConnection(id)) return;
    const timer = setTimeout(async () => {
      set((state) => ({ reconnectTimers: without(state.reconnectTimers, id) }));
      const ok = await get().attemptReconnect(id);
      if (!ok && !get().reconnectTimers[id]) get().scheduleReconnect(id, Math.min(delay * 2, RECONNECT_MAX_MS));
    }, delay);
    set((state) => ({ reconnectTimers: { ...state.reconnectTimers, [id]: timer } }));
  },

  cancelScheduledReconnect(id) {
    const timer = get().reconnectTimers[id];
    if (timer === undefined) return;
    clearTimeout(timer);
    set((state) => ({ reconnectTimers: without(state.reconnectTimers, id) }));
  },
});
