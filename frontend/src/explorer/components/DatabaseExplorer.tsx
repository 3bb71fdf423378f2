// The workbench's left panel: the header, the tree over every connection, and the dialogs the
// tree opens.
import { Database, EyeOff, Eye, Loader2, Plus, RefreshCw, Search } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';

import { logger, showNotice } from '@core';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '@components';
import { useTranslation } from '@i18n';
import {
  ConnectionApi,
  ConnectionDetailPanel,
  ConnectionEditor,
  notify,
  useConnectionStore,
  type ConnectionConfig,
} from '@connections';

import type { ActionHost, Dialogs, PanelDialog } from '../actions/types';
import { useFavoritesStore } from '../state/useFavoritesStore';
import { explorerError } from '../utils/errors';
import { REVEAL_NODE_EVENT } from '../state/loadedTree';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { whenConnected } from '../utils/whenConnected';
import { ConnectionErrorTips } from './ConnectionErrorTips';
import {
  CreateDatabaseDialog,
  CreateDeviceDialog,
  CreateTimeseriesDialog,
  DataPreviewDialog,
  DatabaseInfoDialog,
  DetailsDialog,
  DeviceInfoDialog,
  DeviceListDialog,
  IotdbManagementSheet,
  IotdbTemplateDialog,
  RetentionPolicyDialog,
  RetentionPolicyListDialog,
  TableDesignerDialog,
  TableInfoDialog,
  TableListDialog,
  TableStatisticsDialog,
  TagValuesDialog,
  TimeseriesInfoDialog,
  UpdateBucketRetentionDialog,
} from './deferred';
import { FavoritesSection } from './FavoritesSection';
import { favoritePathOf } from '../utils/favoritePath';
import type { TableStats } from './dialogs/TableStatisticsDialog';
import {
  backendNodeId,
  connectionNodeId,
  nodeConnectionId,
  nodeDatabase,
  normalizeNodeType,
  type ExplorerConnection,
  type ExplorerNode,
} from '../utils/treeModel';
import { MultiConnectionTreeView, type TreeViewHandle } from './MultiConnectionTreeView';
import { TreeContextMenu } from './TreeMenu';

/** The query builder the page lends the explorer (it lives with the query tabs it fills). */
export interface ExplorerQueryBuilderProps {
  open: boolean;
  onClose(): void;
  connectionId: string;
  database: string;
  table: string;
  onExecute(statement: string): void;
}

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

type Confirm =
  | { kind: 'delete' | 'disconnect'; connectionId: string; name: string }
  | { kind: 'drop'; title: string; message: string; run: () => Promise<void> }
  | null;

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
  const { t: tc } = useTranslation('connections');
  const [panel, setPanel] = useState<PanelDialog | null>(null);
  const favorites = useFavoritesStore((state) => state.favorites);
  const connections = useConnectionStore((state) => state.connections);
  const statuses = useConnectionStore((state) => state.connectionStatuses);
  const openedKeys = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  const openedSet = useOpenedDatabasesStore((state) => state.openedDatabases);
  const [searchValue, setSearchValue] = useState('');
  const [hideSystemNodes, setHideSystemNodes] = useState(true);
  const [loading, setLoading] = useState(false);
  const [connectionErrors, setConnectionErrors] = useState<Record<string, string>>({});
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

  const setConnectionError = (id: string, text: string | null) =>
    setConnectionErrors((current) => {
      const next = { ...current };
      if (text) next[id] = text;
      else delete next[id];
      return next;
    });

  const nameOf = (id: string) => useConnectionStore.getState().getConnection(id)?.name ?? id;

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

  const disconnectConnection = async (connectionId: string) => {
    const name = nameOf(connectionId);
    try {
      await useConnectionStore.getState().disconnectFromDatabase(connectionId);
      useOpenedDatabasesStore.getState().closeAllDatabasesForConnection(connectionId);
      showNotice('connection_status', 'success', tc('disconnected_from', { name }));
    } catch (failure) {
      notify.error(explorerError(failure));
    }
  };

  const deleteConnection = async (connectionId: string) => {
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
  };

  const refreshTree = useCallback(async () => {
    setLoading(true);
    try {
      tree.current?.reload();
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
    } finally {
      setLoading(false);
    }
  }, []);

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
        const organization = String(node.metadata.organization ?? '');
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
        const bucket = String(node.metadata.bucket_name ?? node.name);
        const connection = useConnectionStore.getState().connections.find((entry) => entry.id === connectionId);
        onOpenObjectStorage?.(connectionId, connection?.name ?? 'S3', bucket);
        return;
      }
      const device = normalizeNodeType(node.nodeType) === 'device';
      const database = String(
        device
          ? (node.metadata.storageGroup ?? node.metadata.storage_group ?? '')
          : (node.metadata.database ?? node.metadata.databaseName ?? ''),
      );
      const table = String(
        device
          ? (node.metadata.devicePath ?? node.metadata.device_path ?? node.name)
          : (node.metadata.table ?? node.metadata.tableName ?? node.name),
      );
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
      const { actionContext, findAction } = await import('../actions');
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

  const closePanel = () => setPanel(null);
  const str = (key: string): string => String(panel?.[key] ?? '');
  const refreshPanelNode = () => refreshAfter((panel?.node as ExplorerNode | undefined) ?? undefined);
  const panelNode = panel?.node as ExplorerNode | undefined;
  const panelDialogs = () => (
    <>
      <TableListDialog
        open={panel?.key === 'tableList'}
        onClose={closePanel}
        database={str('database')}
        tables={(panel?.tables as string[]) ?? []}
      />
      <TableStatisticsDialog
        open={panel?.key === 'tableStatistics'}
        onClose={closePanel}
        database={str('database')}
        table={str('table')}
        stats={(panel?.stats as TableStats) ?? null}
      />
      <DataPreviewDialog
        open={panel?.key === 'dataPreview'}
        onClose={closePanel}
        database={str('database')}
        table={str('table')}
        data={(panel?.data as { columns: string[]; data: unknown[][] }) ?? null}
      />
      <TagValuesDialog
        open={panel?.key === 'tagValues'}
        onClose={closePanel}
        database={str('database')}
        table={str('table')}
        tag={str('tag')}
        values={(panel?.values as string[]) ?? []}
      />
      <DeviceListDialog
        open={panel?.key === 'deviceList'}
        onClose={closePanel}
        storageGroup={str('storageGroup')}
        devices={(panel?.devices as string[]) ?? []}
      />
      <DeviceInfoDialog
        open={panel?.key === 'deviceInfo'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        devicePath={str('devicePath')}
        info={(panel?.info as Record<string, unknown>) ?? null}
      />
      <TimeseriesInfoDialog
        open={panel?.key === 'timeseriesInfo'}
        onClose={closePanel}
        timeseriesPath={str('timeseriesPath')}
        info={(panel?.info as Record<string, unknown>) ?? null}
      />
      <DetailsDialog
        open={panel?.key === 'details'}
        onClose={closePanel}
        title={str('title')}
        subtitle={str('subtitle')}
        value={panel?.value}
      />
      <IotdbManagementSheet
        open={panel?.key === 'management'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        nodeType={panelNode?.nodeType ?? ''}
        nodeName={panelNode?.name ?? ''}
        nodeId={panelNode ? backendNodeId(panelNode) : ''}
        nodeMetadata={panelNode?.metadata ?? null}
      />
      <CreateDeviceDialog
        open={panel?.key === 'createDevice'}
        onClose={closePanel}
        onSuccess={refreshPanelNode}
        connectionId={str('connectionId')}
        storageGroup={str('storageGroup')}
      />
      <DatabaseInfoDialog
        open={panel?.key === 'databaseInfo'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        database={str('database')}
      />
      <TableDesignerDialog
        open={panel?.key === 'tableDesigner'}
        onClose={closePanel}
        connectionId={str('connectionId')}
        database={str('database')}
        tableName={str('table')}
      />
      <UpdateBucketRetentionDialog
        open={panel?.key === 'updateBucketRetention'}
        onClose={closePanel}
        onSuccess={() => {
          // The bucket's row shows its retention: its parent lists it anew.
          const node = panel?.node as ExplorerNode | undefined;
          if (node) refreshAfter(parentOf(node) ?? node);
        }}
        connectionId={str('connectionId')}
        bucket={str('bucket')}
        retentionPeriod={Number(panel?.retentionPeriod ?? 0)}
      />
      <IotdbTemplateDialog
        open={panel?.key === 'iotdbTemplate'}
        onClose={() => {
          const node = panel?.node as ExplorerNode | undefined;
          closePanel();
          if (node && node.nodeType !== 'connection') refreshAfter(parentOf(node) ?? node);
        }}
        connectionId={str('connectionId')}
        mode={(panel?.mode as 'list' | 'mount') ?? 'list'}
        {...(panel?.devicePath ? { devicePath: str('devicePath') } : {})}
        {...(panel?.templateName ? { templateName: str('templateName') } : {})}
      />
    </>
  );

  if (collapsed) {
    return (
      <div className="flex h-full flex-col items-center gap-1 py-2" data-testid="explorer-collapsed">
        <Tooltip>
          <TooltipTrigger asChild>
            <Button variant="ghost" size="icon" className="h-7 w-7">
              <Database className="h-4 w-4" />
            </Button>
          </TooltipTrigger>
          <TooltipContent side="right">{t('collapsed.title')}</TooltipContent>
        </Tooltip>
        <Tooltip>
          <TooltipTrigger asChild>
            <Button
              variant="ghost"
              size="icon"
              className="h-7 w-7"
              disabled={loading}
              onClick={() => void refreshTree()}
            >
              <RefreshCw className="h-4 w-4" />
            </Button>
          </TooltipTrigger>
          <TooltipContent side="right">{t('collapsed.refresh')}</TooltipContent>
        </Tooltip>
      </div>
    );
  }

  return (
    <div className="flex h-full min-w-0 flex-col bg-background" data-testid="database-explorer">
      <div className="flex h-10 shrink-0 items-center gap-1 border-b px-2">
        <span className="mr-auto truncate text-sm font-semibold">{t('header.title')}</span>
        <IconButton
          label={hideSystemNodes ? t('header.showSystemNodes') : t('header.hideSystemNodes')}
          active={hideSystemNodes}
          onClick={() => setHideSystemNodes((value) => !value)}
        >
          {hideSystemNodes ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
        </IconButton>
        <IconButton label={t('header.refresh')} disabled={loading} onClick={() => void refreshTree()}>
          {loading ? <Loader2 className="h-4 w-4 animate-spin" /> : <RefreshCw className="h-4 w-4" />}
        </IconButton>
        <IconButton label={t('header.add')} onClick={() => setEditor({ open: true })} testId="explorer-add-connection">
          <Plus className="h-4 w-4" />
        </IconButton>
      </div>
      <div className="shrink-0 border-b px-2 py-1.5">
        <div className="relative">
          <Search className="pointer-events-none absolute left-2 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" />
          <Input
            value={searchValue}
            onChange={(event) => setSearchValue(event.target.value)}
            placeholder={t('header.search')}
            className="h-7 pl-7 text-xs"
          />
        </div>
      </div>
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
      <CreateDatabaseDialog
        open={!!dialogs.createDatabase}
        connectionId={dialogs.createDatabase?.connectionId}
        metadata={dialogs.createDatabase?.metadata}
        onClose={() => closeDialog('createDatabase')}
        onSuccess={() => refreshAfter(dialogs.createDatabase?.node)}
      />
      <RetentionPolicyDialog
        visible={!!dialogs.retentionPolicy}
        mode={dialogs.retentionPolicy?.mode ?? 'create'}
        policy={dialogs.retentionPolicy?.policy}
        database={dialogs.retentionPolicy?.database ?? ''}
        connectionId={dialogs.retentionPolicy?.connectionId ?? ''}
        onClose={() => closeDialog('retentionPolicy')}
        onSuccess={() => refreshAfter(dialogs.retentionPolicy?.node)}
      />
      <RetentionPolicyListDialog
        open={!!dialogs.retentionPolicies}
        connectionId={dialogs.retentionPolicies?.connectionId ?? ''}
        database={dialogs.retentionPolicies?.database ?? ''}
        onClose={() => closeDialog('retentionPolicies')}
        onChanged={() => refreshAfter(dialogs.retentionPolicies?.node)}
      />
      <TableInfoDialog
        open={!!dialogs.tableInfo}
        connectionId={dialogs.tableInfo?.connectionId ?? ''}
        database={dialogs.tableInfo?.database ?? ''}
        tableName={dialogs.tableInfo?.tableName ?? ''}
        onClose={() => closeDialog('tableInfo')}
      />
      <CreateTimeseriesDialog
        open={!!dialogs.createTimeseries}
        connectionId={dialogs.createTimeseries?.connectionId ?? ''}
        devicePath={dialogs.createTimeseries?.devicePath ?? ''}
        onClose={() => closeDialog('createTimeseries')}
        onSuccess={() => refreshAfter(dialogs.createTimeseries?.node)}
      />
      {QueryBuilder && (
        <QueryBuilder
          open={!!dialogs.queryBuilder}
          connectionId={dialogs.queryBuilder?.connectionId ?? ''}
          database={dialogs.queryBuilder?.database ?? ''}
          table={dialogs.queryBuilder?.table ?? ''}
          onClose={() => closeDialog('queryBuilder')}
          onExecute={(statement) => {
            const target = dialogs.queryBuilder;
            if (!target) return;
            if (onCreateAndExecuteQuery) onCreateAndExecuteQuery(statement, target.database, target.connectionId);
            else onCreateQueryTab?.(statement, target.database, target.connectionId);
          }}
        />
      )}
      {panelDialogs()}
      <ConnectionErrorTips errors={connectionErrors} onExpire={(id) => setConnectionError(id, null)} />
      <Dialog open={confirm !== null} onOpenChange={(open) => !open && setConfirm(null)}>
        <DialogContent data-testid="explorer-confirm" className="max-w-sm">
          <DialogHeader>
            <DialogTitle>
              {confirm?.kind === 'drop'
                ? confirm.title
                : confirm?.kind === 'delete'
                  ? t('confirm.deleteTitle')
                  : t('confirm.disconnectTitle')}
            </DialogTitle>
            <DialogDescription>
              {confirm?.kind === 'drop'
                ? confirm.message
                : confirm
                  ? t(confirm.kind === 'delete' ? 'confirm.deleteMessage' : 'confirm.disconnectMessage', {
                      name: confirm.name,
                    })
                  : ''}
            </DialogDescription>
            {confirm?.kind === 'drop' && (
              <p className="text-xs text-muted-foreground" data-testid="explorer-confirm-policy">
                {t('confirm.notGoverned')}
              </p>
            )}
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirm(null)}>
              {t('confirm.cancel')}
            </Button>
            <Button
              variant={confirm?.kind === 'disconnect' ? 'default' : 'destructive'}
              onClick={() => void runConfirmed()}
              data-testid="explorer-confirm-ok"
            >
              {confirm?.kind === 'disconnect' ? t('confirm.disconnect') : t('confirm.delete')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

function IconButton({
  label,
  onClick,
  disabled,
  active,
  children,
  testId,
}: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  active?: boolean;
  children: React.ReactNode;
  testId?: string;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          variant={active ? 'secondary' : 'ghost'}
          size="icon"
          className="h-7 w-7"
          aria-label={label}
          disabled={disabled}
          onClick={onClick}
          data-testid={testId}
        >
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

export const DatabaseExplorer = memo(DatabaseExplorerImpl);
