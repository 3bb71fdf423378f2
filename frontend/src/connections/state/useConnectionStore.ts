// The page's copy of the saved connections and what it believes about each one's state. The back
// end owns the records and their secrets; the copy in web storage lets the explorer draw the
// list before the back end has answered, and never holds a secret.
import { create } from 'zustand';

import { currentWindowLabel, failureReasons, failureRecord, failureText, logger, makeUniqueId } from '@core';
import { t } from '@i18n';
import { ConnectionApi } from '../api/connectionApi';
import type { BackendConnectionStatus, ConnectionConfig, ConnectionPoolStats, ConnectionStatusEntry } from '../types';
import { failedStatus } from '../utils/errors';
import { stripSecrets } from '../utils/secrets';
import { classifyServerVersion } from '../utils/serverVersion';
import { generateUuid } from '../utils/validation';

export const CONNECTION_STORE_KEY = 'fathom-ui-connection-store';
const RECONNECT_DELAY_MS = 30_000;
const RECONNECT_MAX_MS = 300_000;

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

const newConnectionId = () => makeUniqueId('conn');

/** The store with no connection in it. */
const noConnections = () => ({
  connections: [],
  connectionStatuses: {},
  tableConnectionStatuses: {},
  connectedConnectionIds: [],
  activeConnectionId: null,
});

function disconnected(id: string, previous?: ConnectionStatusEntry): ConnectionStatusEntry {
  return { id, status: 'disconnected', lastConnected: previous?.lastConnected };
}

function sameEntry(a: ConnectionStatusEntry | undefined, b: ConnectionStatusEntry): boolean {
  return !!a && a.status === b.status && a.error === b.error && a.latency === b.latency;
}

function nextEntry(previous: ConnectionStatusEntry | undefined, given: ConnectionStatusEntry): ConnectionStatusEntry {
  const lastConnected =
    given.status === 'connected'
      ? (given.lastConnected ?? new Date())
      : (previous?.lastConnected ?? given.lastConnected);
  return { ...given, lastConnected };
}

/**
 * The store's statuses with the back end's answers taken in; a connection it is testing right now
 * (connecting) keeps what the page knew.
 */
function withBackendStatuses(
  state: ConnectionStoreState,
  answers: Record<string, BackendConnectionStatus | null | undefined>,
): Partial<ConnectionStoreState> {
  const entries: Record<string, ConnectionStatusEntry> = {};
  for (const [id, answer] of Object.entries(answers)) {
    if (!answer || answer.status === 'connecting') continue;
    const isConnected = answer.status === 'connected';
    entries[id] = nextEntry(state.connectionStatuses[id], {
      id,
      status: isConnected ? 'connected' : 'disconnected',
      error: answer.error,
      latency: answer.latency,
    });
  }
  const connected = new Set(state.connectedConnectionIds);
  for (const [id, entry] of Object.entries(entries)) {
    if (entry.status === 'connected') connected.add(id);
    else connected.delete(id);
  }
  return {
    connectionStatuses: { ...state.connectionStatuses, ...entries },
    tableConnectionStatuses: { ...state.tableConnectionStatuses, ...entries },
    connectedConnectionIds: [...connected],
  };
}

type StoreSet = (update: (state: ConnectionStoreState) => Partial<ConnectionStoreState>) => void;

/**
 * Takes in what the back end holds of each connection, at once, then the statuses it tests, which
 * come as late as its slowest server answers.
 */
async function readBackendStatuses(get: () => ConnectionStoreState, set: StoreSet): Promise<void> {
  const ids = get().connections.map((record) => record.id);
  const held = await Promise.all(
    ids.map((id) =>
      ConnectionApi.getConnectionStatus(id).then(
        (answer) => [id, answer] as const,
        () => null,
      ),
    ),
  );
  set((state) => withBackendStatuses(state, Object.fromEntries(held.filter((entry) => entry !== null))));
  try {
    const statuses = await ConnectionApi.getAllConnectionStatuses();
    set((state) => withBackendStatuses(state, statuses ?? {}));
  } catch (error) {
    logger.warn('同步连接状态失败，将在后续重试:', error);
  }
}

function without<T>(map: Record<string, T>, id: string): Record<string, T> {
  if (!(id in map)) return map;
  const copy = { ...map };
  delete copy[id];
  return copy;
}

/** The back end's failure itself, or the one a page failure was raised for. */
function backendFailure(error: unknown): unknown {
  let current = error;
  for (let depth = 0; depth < 4 && current instanceof Error && !failureRecord(current); depth += 1)
    current = current.cause;
  return failureRecord(current) ? current : error;
}

/** Whether the failure is a server that could not be reached: by its record's kind or how its request failed. */
function isUnreachable(error: unknown): boolean {
  const failure = backendFailure(error);
  const kind = failureRecord(failure)?.kind;
  if (kind === 'network' || kind === 'timeout') return true;
  return failureReasons(failure).some((reason) => ['refused', 'unreachable', 'timed_out'].includes(reason));
}

// Persisted form: {state: {connections}, version: 0}, secrets stripped.
function readPersisted(): StoredConnection[] {
  try {
    const text = globalThis.localStorage?.getItem(CONNECTION_STORE_KEY);
    if (!text) return [];
    const parsed = JSON.parse(text) as { state?: { connections?: unknown } };
    const list = parsed?.state?.connections;
    if (!Array.isArray(list)) return [];
    return list
      .filter(
        (record): record is StoredConnection => !!record && typeof record === 'object' && typeof record.id === 'string',
      )
      .map((record) => stripSecrets(record));
  } catch (error) {
    logger.warn('读取已保存的连接列表失败:', error);
    return [];
  }
}

function writePersisted(connections: readonly StoredConnection[]): void {
  try {
    const text = JSON.stringify({
      state: { connections: connections.map((record) => stripSecrets(record)) },
      version: 0,
    });
    globalThis.localStorage?.setItem(CONNECTION_STORE_KEY, text);
  } catch (error) {
    logger.warn('保存连接列表失败:', error);
  }
}

// Only the main window writes the shared copy; a detached window would write back a list that
// may be older than the main window's.
function ownsPersistedCopy(): boolean {
  try {
    return currentWindowLabel() === 'main';
  } catch {
    return true;
  }
}

export const useConnectionStore = create<ConnectionStoreState>()((set, get) => {
  const writeStatus = (
    key: 'connectionStatuses' | 'tableConnectionStatuses',
    id: string,
    entry: ConnectionStatusEntry,
  ) => {
    const previous = get()[key][id];
    if (sameEntry(previous, entry) && previous?.serverVersion === entry.serverVersion) return;
    set(
      (state) =>
        ({ [key]: { ...state[key], [id]: nextEntry(state[key][id], entry) } }) as Partial<ConnectionStoreState>,
    );
  };

  const dropConnection = (id: string) =>
    set((state) => ({
      connections: state.connections.filter((record) => record.id !== id),
      connectionStatuses: without(state.connectionStatuses, id),
      tableConnectionStatuses: without(state.tableConnectionStatuses, id),
      connectedConnectionIds: state.connectedConnectionIds.filter((known) => known !== id),
      activeConnectionId: state.activeConnectionId === id ? null : state.activeConnectionId,
      treeConnectionId: state.treeConnectionId === id ? null : state.treeConnectionId,
    }));

  const addConnected = (id: string) =>
    set((state) =>
      state.connectedConnectionIds.includes(id)
        ? {}
        : { connectedConnectionIds: [...state.connectedConnectionIds, id] },
    );
  const removeConnected = (id: string) =>
    set((state) =>
      state.connectedConnectionIds.includes(id)
        ? { connectedConnectionIds: state.connectedConnectionIds.filter((known) => known !== id) }
        : {},
    );

  // The one road by which a connection comes to be: the back end stores the record, secrets
  // included, and answers its id; the page's copy holds no secret.
  const createRecord = async (config: ConnectionConfig): Promise<string> => {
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
  };

  // Makes sure the back end holds the connection before it is connected. A record is created
  // from the page's copy only when the back end says it has none; a failed lookup is not that,
  // and creating then would replace the stored secrets with the page's empty ones.
  const ensureBackendRecord = async (record: StoredConnection) => {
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
      await createRecord(payload);
    } catch (error) {
      logger.warn('重试创建连接配置也失败:', error);
    }
  };

  const runTest = async (
    id: string,
    key: 'tableConnectionStatuses',
  ): Promise<{ ok: boolean; version?: string | null }> => {
    const previous = get()[key][id];
    set(
      (state) =>
        ({
          [key]: {
            ...state[key],
            [id]: {
              id,
              status: 'connecting',
              lastConnected: previous?.lastConnected,
              serverVersion: previous?.serverVersion,
            },
          },
        }) as Partial<ConnectionStoreState>,
    );
    try {
      const result = await ConnectionApi.testConnection(id);
      if (result.success) {
        writeStatus(key, id, {
          id,
          status: 'connected',
          latency: result.latency,
          lastConnected: new Date(),
          serverVersion: result.server_version,
        });
        return { ok: true, version: result.server_version };
      }
      writeStatus(key, id, {
        id,
        status: 'error',
        error: result.error || t('connections:store_errors.test_failed', { defaultValue: '连接测试失败' }),
        ...(result.failure ? { failure: result.failure } : {}),
      });
      return { ok: false };
    } catch (error) {
      writeStatus(key, id, { id, status: 'error', ...failedStatus(error) });
      return { ok: false };
    }
  };

  return {
    connections: readPersisted(),
    connectionStatuses: {},
    tableConnectionStatuses: {},
    connectedConnectionIds: [],
    activeConnectionId: null,
    treeConnectionId: null,
    monitoringActive: false,
    monitoringInterval: 30,
    poolStats: {},
    reconnectTimers: {},

    createConnection: createRecord,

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

    removeConnection: dropConnection,
    setConnectionStatus: (id, entry) => writeStatus('connectionStatuses', id, entry),
    setTableConnectionStatus: (id, entry) => writeStatus('tableConnectionStatuses', id, entry),
    setActiveConnection: (id) => set({ activeConnectionId: id }),
    setTreeConnection: (id) => set({ treeConnectionId: id }),
    addConnectedConnection: addConnected,
    removeConnectedConnection: removeConnected,

    isConnectionConnected(id) {
      const entry = get().connectionStatuses[id];
      return entry ? entry.status === 'connected' : get().connectedConnectionIds.includes(id);
    },
    getConnection: (id) => get().connections.find((record) => record.id === id),
    getConnectionStatus: (id) => get().connectionStatuses[id],
    getTableConnectionStatus: (id) => get().tableConnectionStatuses[id],

    clearConnections() {
      logger.info('清空所有连接配置和状态');
      set({ ...noConnections(), poolStats: {} });
    },

    async connectToDatabase(id) {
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
        await ensureBackendRecord(record);
        logger.debug(`调用后端连接API: ${id}`);
        await ConnectionApi.establishConnection(id);
        await ConnectionApi.connectToDatabase(id);
        logger.debug(`后端连接成功: ${id}`);
      } catch (error) {
        // The back end no longer holds the configuration (another instance removed it).
        if (failureRecord(error)?.kind === 'not_found') {
          logger.warn(`检测到连接配置损坏，将清理: ${id}`);
          dropConnection(id);
          throw new Error(
            t('connections:store_errors.damaged', {
              defaultValue: '连接配置已损坏，已自动清理。请重新创建连接配置。',
            }),
            { cause: error },
          );
        }
        writeStatus('connectionStatuses', id, { id, status: 'error', ...failedStatus(error) });
        removeConnected(id);
        if (isUnreachable(error)) {
          throw new Error(
            t('connections:store_errors.unreachable', {
              host: record.host,
              port: record.port,
              defaultValue:
                '无法连接到数据源 ({{host}}:{{port}})。请检查数据源是否正在运行，或稍后重试。连接配置已保留。',
            }),
            { cause: error },
          );
        }
        // The back end's failure travels on as it came, its record with it.
        throw error instanceof Error ? error : new Error(failureText(error), { cause: error });
      }
      writeStatus('connectionStatuses', id, { id, status: 'connected', lastConnected: new Date() });
      addConnected(id);
      set({ activeConnectionId: id });
      logger.info(`连接完成: ${id}`);
    },

    async disconnectFromDatabase(id) {
      get().cancelScheduledReconnect(id);
      try {
        await ConnectionApi.disconnectFromDatabase(id);
      } catch (error) {
        writeStatus('connectionStatuses', id, { id, status: 'error', ...failedStatus(error) });
        throw error;
      }
      writeStatus('connectionStatuses', id, { id, status: 'disconnected' });
      removeConnected(id);
      if (get().activeConnectionId === id) set({ activeConnectionId: null });
    },

    async testConnection(id) {
      const outcome = await runTest(id, 'tableConnectionStatuses');
      if (outcome.ok && outcome.version) {
        const record = get().getConnection(id);
        if (record) {
          const dbType = record.dbType || 'influxdb';
          const label = classifyServerVersion(outcome.version, dbType);
          if (label && label !== record.version) {
            logger.info(`检测到版本变更: ${record.version} -> ${label} (${dbType})`);
            get().updateConnection(id, { version: label });
          }
        }
      }
      return outcome.ok;
    },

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

    async refreshAllStatuses() {
      const statuses: Record<string, ConnectionStatusEntry> = {};
      for (const record of get().connections) if (record.id) statuses[record.id] = disconnected(record.id);
      set({ connectionStatuses: statuses, connectedConnectionIds: [] });
      logger.info('连接状态已重置为断开状态');
    },

    async refreshConnectionStatus(id) {
      try {
        const answer = await ConnectionApi.getConnectionStatus(id);
        if (!answer) {
          // The manager holds nothing for the id: it is not connected.
          writeStatus('connectionStatuses', id, { id, status: 'disconnected' });
          removeConnected(id);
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
        if (status === 'connected') addConnected(id);
        else removeConnected(id);
      } catch (error) {
        writeStatus('connectionStatuses', id, { id, status: 'error', ...failedStatus(error) });
        removeConnected(id);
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

    async testAllConnections() {
      const ids = get()
        .connections.map((record) => record.id)
        .filter(Boolean);
      if (ids.length === 0) return;
      await Promise.all(ids.map((id) => runTest(id, 'tableConnectionStatuses')));
      logger.info('所有连接测试完成');
    },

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
          for (const id of invalid) dropConnection(id);
          set((state) => ({ connections: [...state.connections, ...added.map((record) => stripSecrets(record))] }));
        }
        await readBackendStatuses(get, set);
        logger.info(`连接配置同步完成，当前共 ${get().connections.length} 个连接`);
      } catch (error) {
        logger.error('同步连接配置失败:', error);
      }
    },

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
  };
});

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
