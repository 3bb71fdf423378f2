// How the connection editor creates and edits connections: the back end first, then the store,
// which receives the record without its secrets.
import { useCallback, useState } from 'react';

import { connectionFailureText } from '@core';

import { ConnectionApi } from '../api/connectionApi';
import { useConnectionStore } from '../state/useConnectionStore';
import type { ConnectionConfig, ConnectionTestResult } from '../types';
import { stripSecrets } from '../utils/secrets';

type Run = <T>(task: () => Promise<T>) => Promise<T>;

/** Runs the hook's tasks, with whether one is running and the last one's failure in words. */
function useRunner() {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async <T>(task: () => Promise<T>): Promise<T> => {
    setLoading(true);
    setError(null);
    try {
      return await task();
    } catch (failure) {
      setError(connectionFailureText(failure));
      throw failure;
    } finally {
      setLoading(false);
    }
  }, []);
  return { loading, error, setError, run };
}

function useRecordActions(run: Run) {
  // A new record always has an id of its own: one given by the caller is not kept.
  const createConnection = useCallback(
    (config: ConnectionConfig) => run(() => useConnectionStore.getState().createConnection({ ...config, id: '' })),
    [run],
  );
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
  return { createConnection, editConnection, deleteConnection, testConnection };
}

function useLinkActions(run: Run) {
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
  return { connect, disconnect };
}

export function useConnection() {
  const connections = useConnectionStore((state) => state.connections);
  const connectionStatuses = useConnectionStore((state) => state.connectionStatuses);
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const { loading, error, setError, run } = useRunner();
  const { createConnection, editConnection, deleteConnection, testConnection } = useRecordActions(run);
  const { connect, disconnect } = useLinkActions(run);

  const refreshStatuses = useCallback(async () => {
    try {
      await useConnectionStore.getState().refreshAllStatuses();
    } catch (failure) {
      setError(connectionFailureText(failure));
    }
  }, [setError]);

  return {
    connections,
    connectionStatuses,
    activeConnectionId,
    loading,
    error,
    createConnection,
    testConnection,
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
