// The workbench's left panel: the header, the tree over every connection, and the dialogs the
// tree opens.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';

import { logger } from '@core';
import { useTranslation } from '@i18n';
import {
  ConnectionDetailPanel,
  ConnectionEditor,
  notify,
  useConnectionStore,
  type ConnectionConfig,
} from '@connections';

import { actionContext, findAction } from '../actions';
import type { ActionHost, Dialogs, PanelDialog } from '../actions/types';
import { useFavoritesStore } from '../state/useFavoritesStore';
import { explorerError } from '../utils/errors';
import { REVEAL_NODE_EVENT } from '../state/loadedTree';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { whenConnected } from '../utils/whenConnected';
import { ConnectionErrorTips } from './ConnectionErrorTips';
import { FavoritesSection } from './FavoritesSection';
import { ExplorerConfirm, type Confirm } from './ExplorerConfirm';
import { PanelDialogs } from './PanelDialogs';
import { TreeDialogs, type ExplorerQueryBuilderProps } from './TreeDialogs';
import { CollapsedExplorer, ExplorerHeader } from './ExplorerHeader';
import { nameOf, useConnectionHandlers } from '../hooks/useConnectionHandlers';
import { favoritePathOf } from '../utils/favoritePath';
import {
  connectionNodeId,
  nodeConnectionId,
  nodeDatabase,
  normalizeNodeType,
  type ExplorerConnection,
  type ExplorerNode,
} from '../utils/treeModel';
import { MultiConnectionTreeView, type TreeViewHandle } from './MultiConnectionTreeView';
import { TreeContextMenu } from './TreeMenu';

export interface DatabaseExplorerProps {
  collapsed?: boolean;
  refreshTrigger?: number;
  onCreateDataBrowserTab?: (connectionId: string, database: string, table: string) => void;
  onOpenObjectStorage?: (connectionId: string, connectionName: string, bucket: string) => void;
  onCreateQueryTab?: (query: string, database: string, connectionId: string) => void;
  onCreateAndExecuteQuery?: (query: string, database: string, connectionId: string) => void;
  onExpandedDatabasesChange?: (keys: string[]) => void;
  QueryBuilder?: ComponentType<ExplorerQueryBuilderProps>;
}

function DatabaseExplorerImpl({
  collapsed = false,
  refreshTrigger,
  onCreateDataBrowserTab,
  onOpenObjectStorage,
  onCreateQueryTab,
  onCreateAndExecuteQuery,
  onExpandedDatabasesChange,
  QueryBuilder,
}: DatabaseExplorerProps) {
  const { t } = useTranslation('databaseExplorer');
  const [panel, setPanel] = useState<PanelDialog | null>(null);
  const favorites = useFavoritesStore((state) => state.favorites);
  const connections = useConnectionStore((state) => state.connections);
  const statuses = useConnectionStore((state) => state.connectionStatuses);
  const openedKeys = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  const openedSet = useOpenedDatabasesStore((state) => state.openedDatabases);
  const [searchValue, setSearchValue] = useState('');
  const [hideSystemNodes, setHideSystemNodes] = useState(true);
  const [loading, setLoading] = useState(false);
  const [editor, setEditor] = useState<{ open: boolean; connection?: ConnectionConfig }>({ open: false });
  const [detail, setDetail] = useState<{ open: boolean; connectionId: string }>({ open: false, connectionId: '' });
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [dialogs, setDialogs] = useState<Dialogs>({});
  const closeDialog = (key: keyof Dialogs) => setDialogs((current) => ({ ...current, [key]: undefined }));
  const tree = useRef<TreeViewHandle>(null);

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

  const isDatabaseOpened = useCallback(
    (connectionId: string, key: string) => openedSet.has(`${connectionId}/${key}`),
    [openedSet],
  );

  useEffect(() => onExpandedDatabasesChange?.(openedKeys), [openedKeys, onExpandedDatabasesChange]);

  const {
    connectionErrors,
    setConnectionError,
    connectForTree,
    toggleConnection,
    disconnectConnection,
    deleteConnection,
    refreshTree,
  } = useConnectionHandlers(tree, setLoading);

  useEffect(() => {
    if (refreshTrigger) tree.current?.reload();
  }, [refreshTrigger]);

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

  const runConfirmed = async () => {
    if (!confirm) return;
    setConfirm(null);
    if (confirm.kind === 'drop') {
      try {
        await confirm.run();
      } catch (failure) {
        notify.error(explorerError(failure));
      }
      return;
    }
    if (confirm.kind === 'disconnect') await disconnectConnection(confirm.connectionId);
    else await deleteConnection(confirm.connectionId);
  };

  // The global search hands over the node it found: shown, and opened like a double-click.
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
  }, [openTable, activateNode]);

  // Screens that do not import the explorer ask for its dialogs through in-page events; taking
  // one is signalled with preventDefault.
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
  }, [onAction]);

  const onSaved = async (config: ConnectionConfig) => {
    notify.success(
      t(editor.connection ? 'notice.connection_updated' : 'notice.connection_created', { name: config.name }),
    );
    setEditor({ open: false });
  };

  if (collapsed) return <CollapsedExplorer loading={loading} onRefresh={() => void refreshTree()} />;

  return (
    <div className="flex h-full min-w-0 flex-col bg-background" data-testid="database-explorer">
      <ExplorerHeader
        loading={loading}
        hideSystemNodes={hideSystemNodes}
        onToggleSystemNodes={() => setHideSystemNodes((value) => !value)}
        onRefresh={() => void refreshTree()}
        onAdd={() => setEditor({ open: true })}
        searchValue={searchValue}
        onSearch={setSearchValue}
      />
      <FavoritesSection
        onOpen={(favorite) => {
          const node = tree.current?.findByPath(favorite.path);
          if (node) tree.current?.reveal(node.id);
          else notify.info(t('favorites.notLoaded', { name: favorite.name }));
        }}
      />
      <div className="min-h-0 flex-1 py-1">
        <TreeContextMenu
          resolveNode={(id) => tree.current?.getNode(id)}
          selectedNode={() => tree.current?.selectedNode()}
          isConnected={(id) => treeStatuses[id] === 'connected'}
          isDatabaseOpened={isDatabaseOpened}
          onAction={(action, target) => onAction(action, target)}
          versionOf={versionOf}
          isFavorite={(target) => favorites.some((entry) => entry.path === favoritePathOf(target))}
        >
          <MultiConnectionTreeView
            ref={tree}
            connections={treeConnections}
            connectionStatuses={treeStatuses}
            connectionErrors={connectionErrors}
            useVersionAwareFilter={hideSystemNodes}
            searchValue={searchValue}
            isDatabaseOpened={isDatabaseOpened}
            openedKeys={openedKeys}
            onConnectionToggle={connectForTree}
            onNodeActivate={activateNode}
            onOpenTable={openTable}
            onRefresh={() => void refreshTree()}
          />
        </TreeContextMenu>
      </div>
      <ConnectionEditor
        visible={editor.open}
        connection={editor.connection}
        onCancel={() => setEditor({ open: false })}
        onSuccess={onSaved}
      />
      <ConnectionDetailPanel
        open={detail.open}
        connectionId={detail.connectionId}
        onClose={() => setDetail({ open: false, connectionId: '' })}
      />
      <TreeDialogs
        dialogs={dialogs}
        onClose={closeDialog}
        refreshAfter={refreshAfter}
        {...(QueryBuilder ? { QueryBuilder } : {})}
        runBuilt={(statement, target) => {
          if (onCreateAndExecuteQuery) onCreateAndExecuteQuery(statement, target.database, target.connectionId);
          else onCreateQueryTab?.(statement, target.database, target.connectionId);
        }}
      />
      <PanelDialogs panel={panel} onClose={() => setPanel(null)} refreshAfter={refreshAfter} parentOf={parentOf} />
      <ConnectionErrorTips errors={connectionErrors} onExpire={(id) => setConnectionError(id, null)} />
      <ExplorerConfirm confirm={confirm} onCancel={() => setConfirm(null)} onConfirm={() => void runConfirmed()} />
    </div>
  );
}

export const DatabaseExplorer = memo(DatabaseExplorerImpl);
