// How the connection editor creates and edits connections: the back end first, then the store,
// which receives the record without its secrets.
import { useCallback, useState } from 'react';

import { classifyConnectionError, logger } from '@core';

import { ConnectionApi } from '../api/connectionApi';
import { useConnectionStore } from '../state/useConnectionStore';
import type { ConnectionConfig, ConnectionTestResult } from '../types';
import { connectionFailureText } from '../utils/errors';
import { stripSecrets } from '../utils/secrets';
import { generateUuid } from '../utils/validation';

export function useConnection() {
  const connections = useConnectionStore((state) => state.connections);
  const connectionStatuses = useConnectionStore((state) => state.connectionStatuses);
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = useCallback(async <T>(task: () => Promise<T>): Promise<T> => {
    setLoading(true);
    setError(null);
    try {
      return await task();
    } catch (failure) {
      // The readable form: what went wrong, then what to do about it.
      const info = classifyConnectionError(failure);
      setError(info.suggestion ? `${info.message}\n${info.suggestion}` : info.message);
      throw failure;
    } finally {
      setLoading(false);
    }
  }, []);

  const createOnBackend = useCallback(async (config: ConnectionConfig) => {
    const now = new Date();
    const record: ConnectionConfig = { ...config, id: generateUuid(), createdAt: now, updatedAt: now };
    const id = await ConnectionApi.createConnection(record);
    return { id, record: { ...record, id } };
  }, []);

  const createConnection = useCallback(
    (config: ConnectionConfig) =>
      run(async () => {
        const { id, record } = await createOnBackend(config);
        // The back end holds the secrets now; the page keeps none.
        useConnectionStore.getState().addConnection(stripSecrets(record));
        return id;
      }),
    [run, createOnBackend],
  );

  const createTempConnectionForTest = useCallback(
    (config: ConnectionConfig) => run(async () => (await createOnBackend(config)).id),
    [run, createOnBackend],
  );

  const deleteTempConnection = useCallback(async (id: string) => {
    try {
      await ConnectionApi.deleteConnection(id);
    } catch (failure) {
      logger.warn('删除临时连接失败:', failure);
    }
  }, []);

  const editConnection = useCallback(
    (config: ConnectionConfig & { id: string }) =>
      run(async () => {
        await ConnectionApi.updateConnection(config);
        useConnectionStore.getState().updateConnection(config.id, stripSecrets(config));
      }),
    [run],
  );

  const deleteConnection = useCallback(
    (id: string) =>
      run(async () => {
        await ConnectionApi.deleteConnection(id);
        useConnectionStore.getState().removeConnection(id);
      }),
    [run],
  );

  const testConnection = useCallback(
    (id: string): Promise<ConnectionTestResult> => run(() => ConnectionApi.testConnection(id)),
    [run],
  );

  const connect = useCallback(
    (id: string) =>
      run(async () => {
        await useConnectionStore.getState().connectToDatabase(id);
        useConnectionStore.getState().setActiveConnection(id);
      }),
    [run],
  );

  const disconnect = useCallback(
    (id: string) =>
      run(async () => {
        await useConnectionStore.getState().disconnectFromDatabase(id);
        if (useConnectionStore.getState().activeConnectionId === id)
          useConnectionStore.getState().setActiveConnection(null);
      }),
    [run],
  );

  const refreshStatuses = useCallback(async () => {
    try {
      await useConnectionStore.getState().refreshAllStatuses();
    } catch (failure) {
      setError(connectionFailureText(failure));
    }
  }, []);

  return {
    connections,
    connectionStatuses,
    activeConnectionId,
    loading,
    error,
    createConnection,
    testConnection,
    createTempConnectionForTest,
    deleteTempConnection,
    editConnection,
    deleteConnection,
    connect,
    disconnect,
    getConnectionStatus: (id: string) => useConnectionStore.getState().getConnectionStatus(id),
    getActiveConnection: () => {
      const state = useConnectionStore.getState();
      return state.activeConnectionId ? state.getConnection(state.activeConnectionId) : undefined;
    },
    refreshStatuses,
    startMonitoring: useConnectionStore.getState().startMonitoring,
    stopMonitoring: useConnectionStore.getState().stopMonitoring,
    setActiveConnection: useConnectionStore.getState().setActiveConnection,
    clearError: () => setError(null),
  };
}
