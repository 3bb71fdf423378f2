// The explorer's state over the tree: the connections as the tree shows them, what opening a node
// does, the menu's actions with what the explorer lends them, and the requests of other screens.
import { useCallback, useEffect, useMemo, type RefObject } from 'react';

import { logger } from '@core';
import { useTranslation } from '@i18n';
import { notify, useConnectionStore, type ConnectionConfig } from '@connections';

import type { ActionHost, Dialogs, PanelDialog } from '../actions/types';
import type { Confirm } from '../components/ExplorerConfirm';
import type { TreeViewHandle } from '../components/MultiConnectionTreeView';
import { REVEAL_NODE_EVENT } from '../state/loadedTree';
import { useFavoritesStore } from '../state/useFavoritesStore';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { explorerError } from '../utils/errors';
import { favoritePathOf } from '../utils/favoritePath';
import {
  connectionNodeId,
  nodeConnectionId,
  nodeDatabase,
  normalizeNodeType,
  type ExplorerConnection,
  type ExplorerNode,
} from '../utils/treeModel';
import { whenConnected } from '../utils/whenConnected';
import { nameOf, type useConnectionHandlers } from './useConnectionHandlers';

type Tree = RefObject<TreeViewHandle | null>;

/** The connections as the tree shows them, rebuilt only when what it shows of them changes. */
type StoreState = ReturnType<typeof useConnectionStore.getState>;

export function useTreeConnections(connections: StoreState['connections'], statuses: StoreState['connectionStatuses']) {
  // The tree reads "error" as disconnected; the error shows on the row.
  const treeStatuses = useMemo(() => {
    const map: Record<string, string> = {};
    for (const record of connections) {
      const status = statuses[record.id]?.status ?? 'disconnected';
      map[record.id] = status === 'error' ? 'disconnected' : status;
    }
    return map;
  }, [connections, statuses]);

  const signature = connections
    .map((record) => `${record.id}|${record.name}|${record.dbType}|${record.version}|${treeStatuses[record.id]}`)
    .join(',');
  const treeConnections = useMemo<ExplorerConnection[]>(
    () =>
      connections.map((record) => ({
        id: record.id,
        name: record.name,
        dbType: record.dbType || 'influxdb',
        host: record.host,
        port: record.port,
        isConnected: treeStatuses[record.id] === 'connected',
        description: record.description,
        version: record.version,
      })),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [signature],
  );
  return { treeStatuses, treeConnections };
}

/** What a double-click does: open a database, organization, bucket or store, or a table's data. */
export function useNodeOpeners(
  onOpenObjectStorage: ((connectionId: string, connectionName: string, bucket: string) => void) | undefined,
  onCreateDataBrowserTab: ((connectionId: string, database: string, table: string) => void) | undefined,
) {
  const { t } = useTranslation('databaseExplorer');
  const activateNode = useCallback(
    (node: ExplorerNode) => {
      const connectionId = nodeConnectionId(node);
      const type = normalizeNodeType(node.nodeType);
      const opened = useOpenedDatabasesStore.getState();
      if (type === 'database' || type === 'system_database' || type === 'database3x' || type === 'storage_group') {
        const database = type === 'database3x' || type === 'storage_group' ? node.name : nodeDatabase(node);
        if (!opened.isDatabaseOpened(connectionId, database)) {
          opened.openDatabase(connectionId, database);
          notify.success(
            t(type === 'storage_group' ? 'notice.opened_storage_group' : 'notice.opened_database', { name: database }),
          );
        }
      } else if (type === 'organization') {
        if (!opened.isOrganizationOpened(connectionId, node.name)) {
          opened.openOrganization(connectionId, node.name);
          notify.success(t('notice.opened_organization', { name: node.name }));
        }
      } else if (type === 'bucket' || type === 'system_bucket') {
        const organization = node.metadata.organization ?? '';
        if (!opened.isBucketOpened(connectionId, organization, node.name)) {
          opened.openBucket(connectionId, organization, node.name);
          notify.success(t('notice.opened_bucket', { name: node.name }));
        }
      } else if (node.nodeType === 'connection' && node.dbType === 'object-storage') {
        if (!opened.isObjectStorageOpened(connectionId)) opened.openObjectStorage(connectionId);
        notify.info(t('notice.opening_object_storage'));
        // The store's own tab, listing its buckets: at once when connected (also after a reload),
        // else once the connection the double-click started is up.
        const open = () => {
          const connection = useConnectionStore.getState().connections.find((entry) => entry.id === connectionId);
          onOpenObjectStorage?.(connectionId, connection?.name ?? node.name, '');
        };
        if (useConnectionStore.getState().isConnectionConnected(connectionId)) open();
        else void whenConnected(connectionId).then((connected) => connected && open());
      }
    },
    [t, onOpenObjectStorage],
  );

  const openTable = useCallback(
    (node: ExplorerNode) => {
      const connectionId = nodeConnectionId(node);
      if (normalizeNodeType(node.nodeType) === 'storage_bucket') {
        const bucket = node.metadata.bucket ?? node.name;
        const connection = useConnectionStore.getState().connections.find((entry) => entry.id === connectionId);
        onOpenObjectStorage?.(connectionId, connection?.name ?? 'S3', bucket);
        return;
      }
      const device = normalizeNodeType(node.nodeType) === 'device';
      const database = (device ? node.metadata.storage_group : node.metadata.database) ?? '';
      const table = (device ? node.metadata.device_path : node.metadata.measurement) ?? node.name;
      if (onCreateDataBrowserTab) {
        notify.info(t('notice.opening_table', { table }));
        onCreateDataBrowserTab(connectionId, database, table);
      }
    },
    [onCreateDataBrowserTab, onOpenObjectStorage, t],
  );
  return { activateNode, openTable };
}

/** The global search hands over the node it found: shown, and opened like a double-click. */
export function useRevealNode(
  tree: Tree,
  openTable: (node: ExplorerNode) => void,
  activateNode: (node: ExplorerNode) => void,
) {
  useEffect(() => {
    const onReveal = (event: Event) => {
      const { nodeId, open } = (event as CustomEvent<{ nodeId: string; open?: boolean }>).detail ?? {};
      const node = nodeId ? tree.current?.getNode(nodeId) : undefined;
      if (!node) return;
      tree.current?.reveal(node.id);
      if (!open) return;
      const type = normalizeNodeType(node.nodeType);
      if (type === 'measurement' || type === 'table' || type === 'device') openTable(node);
      else if (type !== 'connection') activateNode(node);
    };
    document.addEventListener(REVEAL_NODE_EVENT, onReveal);
    return () => document.removeEventListener(REVEAL_NODE_EVENT, onReveal);
  }, [tree, openTable, activateNode]);
}

/** Screens that do not import the explorer ask for its dialogs through in-page events; taking
 * one is signalled with preventDefault. */
export function usePageRequests(
  setEditor: (editor: { open: boolean; connection?: ConnectionConfig }) => void,
  setConfirm: (confirm: Confirm) => void,
  onAction: (action: string, node: ExplorerNode) => Promise<void>,
) {
  useEffect(() => {
    const activeId = (event: Event) => (event as CustomEvent<{ connectionId?: string }>).detail?.connectionId;
    const handlers: Record<string, (event: Event) => void> = {
      'open-connection-dialog': (event) => {
        event.preventDefault();
        setEditor({ open: true });
      },
      'edit-connection': (event) => {
        const record = useConnectionStore.getState().getConnection(activeId(event) ?? '');
        if (!record) return;
        event.preventDefault();
        setEditor({ open: true, connection: record });
      },
      'delete-connection': (event) => {
        const id = activeId(event);
        if (!id || !useConnectionStore.getState().getConnection(id)) return;
        event.preventDefault();
        setConfirm({ kind: 'delete', connectionId: id, name: nameOf(id) });
      },
      'test-connection': (event) => {
        const id = activeId(event);
        if (!id) return;
        event.preventDefault();
        void onAction('test_connection', {
          id: connectionNodeId(id),
          name: nameOf(id),
          nodeType: 'connection',
          dbType: '',
          metadata: { connectionId: id },
          isLoading: false,
          isSystem: false,
        });
      },
    };
    for (const [name, handler] of Object.entries(handlers)) document.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of Object.entries(handlers)) document.removeEventListener(name, handler);
    };
  }, [onAction, setConfirm, setEditor]);
}

export interface NodeActionInput {
  tree: Tree;
  setConfirm: (confirm: Confirm) => void;
  setPanel: (panel: PanelDialog | null) => void;
  setDialogs: (update: (current: Dialogs) => Dialogs) => void;
  setDetail: (detail: { open: boolean; connectionId: string }) => void;
  setEditor: (editor: { open: boolean; connection?: ConnectionConfig }) => void;
  setLoading: (busy: boolean) => void;
  activateNode: (node: ExplorerNode) => void;
  openTable: (node: ExplorerNode) => void;
  handlers: ReturnType<typeof useConnectionHandlers>;
  onCreateQueryTab: ((query: string, database: string, connectionId: string) => void) | undefined;
  onCreateAndExecuteQuery: ((query: string, database: string, connectionId: string) => void) | undefined;
  onOpenObjectStorage: ((connectionId: string, connectionName: string, bucket: string) => void) | undefined;
}

/** The menus' actions with the tree, the dialogs and the page's tabs the explorer lends them. */
export function useNodeActions(input: NodeActionInput) {
  const { t } = useTranslation('databaseExplorer');
  const { tree, setConfirm, setPanel, setDialogs, setDetail, setEditor, setLoading, activateNode, openTable } = input;
  const { toggleConnection, disconnectConnection, deleteConnection } = input.handlers;
  const { onCreateQueryTab, onCreateAndExecuteQuery, onOpenObjectStorage } = input;
  // Refreshes use the node the back end sent, never an id rebuilt from names.
  const parentOf = (node: ExplorerNode): ExplorerNode | undefined => tree.current?.parentOf(node.id);
  const refreshAfter = (node: ExplorerNode | undefined) => {
    if (node) setTimeout(() => tree.current?.refreshNode(node.id), 300);
  };
  const askToDrop = (title: string, message: string, node: ExplorerNode, run: () => Promise<void>) =>
    setConfirm({
      kind: 'drop',
      title,
      message,
      run: async () => {
        await run();
        // What was dropped leaves the favourites, and so does everything below it.
        useFavoritesStore.getState().removeFavoritesUnder(favoritePathOf(node));
        notify.success(t('confirm.dropped', { name: node.name }));
        refreshAfter(parentOf(node));
      },
    });

  const versionOf = useCallback(
    (connectionId: string) => useConnectionStore.getState().getConnection(connectionId)?.version,
    [],
  );

  // The tree's menus run their entries here: the node kind's table names the action, and the
  // explorer lends it the tree, the dialogs and the page's tabs.
  const onAction = useCallback(
    async (action: string, node: ExplorerNode) => {
      // The actions come with the tree's menu, after the first screen: by the time a menu is
      // chosen from they are loaded.
      const { actionContext, findAction } = await import('../actions');
      const connectionId = nodeConnectionId(node);
      const record = useConnectionStore.getState().getConnection(connectionId);
      if (!record && action !== 'refresh' && action !== 'copy_name') {
        notify.error(t('connectionNotExist'));
        return;
      }
      const run = findAction(node, record?.version, action);
      if (!run) {
        logger.warn('未处理的菜单动作: ', action);
        return;
      }
      const host: ActionHost = {
        refreshNode: (id) => tree.current?.refreshNode(id),
        reloadTree: () => setTimeout(() => tree.current?.reload(), 300),
        parentOf,
        askToDrop,
        showPanel: setPanel,
        openDialog: (key, value) => setDialogs((current) => ({ ...current, [key]: value })),
        showDetail: (id) => setDetail({ open: true, connectionId: id }),
        editConnection: (connection) => setEditor({ open: true, connection }),
        setLoading,
        runStatement: (statement, database, id) => {
          if (onCreateAndExecuteQuery) onCreateAndExecuteQuery(statement, database, id);
          else onCreateQueryTab?.(statement, database, id);
        },
        ...(onCreateQueryTab ? { openStatement: onCreateQueryTab } : {}),
        ...(onOpenObjectStorage ? { openObjectStorage: onOpenObjectStorage } : {}),
        activateNode,
        openTable,
        toggleConnection,
        disconnectConnection,
        deleteConnection,
      };
      try {
        await run(actionContext(action, node, record, host));
      } catch (failure) {
        notify.error(t('actionExecutionFailed', { error: explorerError(failure) }));
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [activateNode, openTable, t, onCreateAndExecuteQuery, onCreateQueryTab, onOpenObjectStorage],
  );
  return { onAction, parentOf, refreshAfter, versionOf };
}

/** Runs what the confirmation asked for once the user agreed. */
export async function runConfirmed(confirm: Confirm, handlers: ReturnType<typeof useConnectionHandlers>) {
  if (!confirm) return;
  if (confirm.kind === 'drop') {
    try {
      await confirm.run();
    } catch (failure) {
      notify.error(explorerError(failure));
    }
    return;
  }
  if (confirm.kind === 'disconnect') await handlers.disconnectConnection(confirm.connectionId);
  else await handlers.deleteConnection(confirm.connectionId);
}
