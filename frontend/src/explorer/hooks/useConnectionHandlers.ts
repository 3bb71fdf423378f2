// What the explorer does to a connection: connecting (from the tree, where a failure ends the
// attempt, or from a menu), disconnecting, deleting, and testing them all when the tree reloads.
import { useCallback, useState, type RefObject } from 'react';

import { ConnectionApi, notify, useConnectionStore } from '@connections';
import { logger, showNotice } from '@core';
import { useTranslation } from '@i18n';

import type { TreeViewHandle } from '../components/MultiConnectionTreeView';
import { useFavoritesStore } from '../state/useFavoritesStore';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { explorerError } from '../utils/errors';

/** A connection's name, or its id when the store has no such connection. */
export const nameOf = (id: string) => useConnectionStore.getState().getConnection(id)?.name ?? id;

type Translate = (key: string, options?: Record<string, unknown>) => string;

async function disconnectFrom(connectionId: string, tc: Translate): Promise<void> {
  const name = nameOf(connectionId);
  try {
    await useConnectionStore.getState().disconnectFromDatabase(connectionId);
    useOpenedDatabasesStore.getState().closeAllDatabasesForConnection(connectionId);
    showNotice('connection_status', 'success', tc('disconnected_from', { name }));
  } catch (failure) {
    notify.error(explorerError(failure));
  }
}

async function removeConnection(connectionId: string, tc: Translate): Promise<void> {
  const store = useConnectionStore.getState();
  const name = nameOf(connectionId);
  try {
    if (store.isConnectionConnected(connectionId)) await store.disconnectFromDatabase(connectionId);
    await ConnectionApi.deleteConnection(connectionId);
    useOpenedDatabasesStore.getState().closeAllDatabasesForConnection(connectionId);
    store.removeConnection(connectionId);
    useFavoritesStore.getState().removeFavoritesUnder(connectionId);
    notify.success(tc('deleted', { name }));
  } catch (failure) {
    notify.error(explorerError(failure));
  }
  // The list comes from the back end again either way, so that a failed deletion shows the truth.
  await store.forceRefreshConnections().catch((failure: unknown) => logger.warn('连接列表刷新失败:', failure));
}

/** Tests every connection when the tree reloads; the outcome goes to the log. */
async function testEveryConnection(): Promise<void> {
  const list = useConnectionStore.getState().connections;
  await Promise.all(
    list.map(async (record) => {
      try {
        const result = await ConnectionApi.testConnection(record.id);
        if (result.success) logger.info(`连接测试成功: ${record.name}`);
        else logger.warn(`连接测试失败: ${record.name}`, result.error);
      } catch (failure) {
        logger.warn(`连接测试失败: ${record.name}`, failure);
      }
    }),
  );
}

export function useConnectionHandlers(tree: RefObject<TreeViewHandle | null>, setLoading: (busy: boolean) => void) {
  const { t } = useTranslation('databaseExplorer');
  const { t: tc } = useTranslation('connections');
  const [connectionErrors, setConnectionErrors] = useState<Record<string, string>>({});

  const setConnectionError = (id: string, text: string | null) =>
    setConnectionErrors((current) => {
      const next = { ...current };
      if (text) next[id] = text;
      else delete next[id];
      return next;
    });

  // The tree's way to connect. A failure is shown once and ends the attempt: the tree fetches
  // nothing for a connection that did not connect.
  const connectForTree = useCallback(
    async (connectionId: string) => {
      setConnectionError(connectionId, null);
      try {
        await useConnectionStore.getState().connectToDatabase(connectionId);
        showNotice('connection_status', 'success', tc('connected_to', { name: nameOf(connectionId) }));
      } catch (failure) {
        const text = explorerError(failure);
        setConnectionError(connectionId, text);
        notify.error(tc('connection_failed_error', { error: text }));
        throw failure;
      }
    },

    [tc],
  );

  const toggleConnection = async (connectionId: string) => {
    const store = useConnectionStore.getState();
    if (!store.getConnection(connectionId)) {
      notify.error(t('connectionNotExist'));
      return;
    }
    if (store.connectionStatuses[connectionId]?.status === 'connecting') {
      notify.warning(t('connectionInProgress', { name: nameOf(connectionId) }));
      return;
    }
    try {
      if (store.isConnectionConnected(connectionId)) {
        await store.disconnectFromDatabase(connectionId);
        useOpenedDatabasesStore.getState().closeAllDatabasesForConnection(connectionId);
        showNotice('connection_status', 'success', tc('disconnected_from', { name: nameOf(connectionId) }));
      } else {
        await store.connectToDatabase(connectionId);
        showNotice('connection_status', 'success', tc('connected_to', { name: nameOf(connectionId) }));
      }
    } catch (failure) {
      const text = explorerError(failure);
      setConnectionError(connectionId, text);
      notify.error(tc('connection_failed_error', { error: text }));
    }
  };

  const disconnectConnection = (connectionId: string) => disconnectFrom(connectionId, tc);
  const deleteConnection = (connectionId: string) => removeConnection(connectionId, tc);

  const refreshTree = useCallback(async () => {
    setLoading(true);
    try {
      tree.current?.reload();
      await testEveryConnection();
    } finally {
      setLoading(false);
    }
  }, [tree, setLoading]);

  return {
    connectionErrors,
    setConnectionError,
    connectForTree,
    toggleConnection,
    disconnectConnection,
    deleteConnection,
    refreshTree,
  };
}
