// The workbench's left panel: the header, the tree over every connection, and the dialogs the
// tree opens.
import { Database, EyeOff, Eye, Loader2, Plus, RefreshCw, Search } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { invoke, logger } from '@core';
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
  copyText,
  errorMessage,
  notify,
  useConnectionStore,
  type ConnectionConfig,
} from '@connections';

import { SchemaApi, type RetentionPolicy } from '../api/schemaApi';
import { REVEAL_NODE_EVENT } from '../state/loadedTree';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { quoteInfluxIdentifier, quoteIotdbPath } from '../utils/statements';
import { CreateDatabaseDialog } from './CreateDatabaseDialog';
import { CreateTemplateDialog, CreateTimeseriesDialog } from './IotdbDialogs';
import { RetentionPolicyDialog } from './RetentionPolicyDialog';
import { TableInfoDialog } from './TableInfoDialog';
import {
  activationKey,
  connectionNodeId,
  nodeConnectionId,
  nodeDatabase,
  normalizeNodeType,
  type ExplorerConnection,
  type ExplorerNode,
} from '../utils/treeModel';
import { MultiConnectionTreeView, type TreeViewHandle } from './MultiConnectionTreeView';
import { TreeContextMenu } from './TreeContextMenu';

export interface DatabaseExplorerProps {
  collapsed?: boolean;
  refreshTrigger?: number;
  onCreateDataBrowserTab?: (connectionId: string, database: string, table: string) => void;
  onCreateQueryTab?: (query: string, database: string, connectionId: string) => void;
  onExpandedDatabasesChange?: (keys: string[]) => void;
}

type Confirm =
  | { kind: 'delete' | 'disconnect'; connectionId: string; name: string }
  | { kind: 'drop'; title: string; message: string; run: () => Promise<void> }
  | null;

type Dialogs = {
  createDatabase?: { connectionId: string; metadata?: Record<string, unknown>; node: ExplorerNode };
  retentionPolicy?: {
    mode: 'create' | 'view' | 'edit';
    connectionId: string;
    database: string;
    policy: RetentionPolicy | null;
    node: ExplorerNode;
  };
  tableInfo?: { connectionId: string; database: string; tableName: string };
  createTimeseries?: { connectionId: string; devicePath: string; node: ExplorerNode };
  createTemplate?: { connectionId: string; node: ExplorerNode };
};

function DatabaseExplorerImpl({
  collapsed = false,
  refreshTrigger,
  onCreateDataBrowserTab,
  onExpandedDatabasesChange,
}: DatabaseExplorerProps) {
  const { t } = useTranslation('databaseExplorer');
  const { t: tc } = useTranslation('connections');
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
        notify.success(tc('connected_to', { name: nameOf(connectionId) }));
      } catch (failure) {
        const text = errorMessage(failure);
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
        notify.success(tc('disconnected_from', { name: nameOf(connectionId) }));
      } else {
        await store.connectToDatabase(connectionId);
        notify.success(tc('connected_to', { name: nameOf(connectionId) }));
      }
    } catch (failure) {
      const text = errorMessage(failure);
      setConnectionError(connectionId, text);
      notify.error(tc('connection_failed_error', { error: text }));
    }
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
      }
    },
    [t],
  );

  const openTable = useCallback(
    (node: ExplorerNode) => {
      const connectionId = nodeConnectionId(node);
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
    [onCreateDataBrowserTab, t],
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
        notify.success(t('confirm.dropped', { name: node.name }));
        refreshAfter(parentOf(node));
      },
    });

  const onAction = useCallback(
    async (action: string, node: ExplorerNode) => {
      const connectionId = nodeConnectionId(node);
      const store = useConnectionStore.getState();
      switch (action) {
        case 'connect':
        case 'disconnect':
          if (action === 'disconnect') setConfirm({ kind: 'disconnect', connectionId, name: nameOf(connectionId) });
          else await toggleConnection(connectionId);
          return;
        case 'test_connection':
          if (await store.testConnection(connectionId)) notify.success(tc('test_success'));
          else notify.error(`${tc('test_failed')}: ${store.getTableConnectionStatus(connectionId)?.error ?? ''}`);
          return;
        case 'refresh_connection':
          tree.current?.refreshNode(connectionNodeId(connectionId));
          return;
        case 'connection_info':
          setDetail({ open: true, connectionId });
          return;
        case 'connection_properties': {
          const record = store.getConnection(connectionId);
          if (record) setEditor({ open: true, connection: record });
          return;
        }
        case 'copy_connection_name':
          await copyText(node.name, tc('copied'));
          return;
        case 'delete_connection':
          setConfirm({ kind: 'delete', connectionId, name: nameOf(connectionId) });
          return;
        case 'open_database':
          activateNode(node);
          return;
        case 'close_database': {
          const key = activationKey(node);
          if (key) useOpenedDatabasesStore.getState().closeDatabase(connectionId, key);
          return;
        }
        case 'refresh_database':
        case 'refresh_node':
          tree.current?.refreshNode(node.id);
          return;
        case 'copy_database_name':
        case 'copy_name':
        case 'copy_table_name':
        case 'copy_field_name':
        case 'copy_tag_name':
        case 'copy_policy_name':
        case 'copy_device_name':
        case 'copy_template_name':
          await copyText(node.name, tc('copied'));
          return;
        case 'copy_timeseries_name':
          await copyText(String(node.metadata.timeseriesPath ?? node.metadata.path ?? node.name), tc('copied'));
          return;
        case 'copy_use_statement':
          await copyText(`USE ${quoteInfluxIdentifier(nodeDatabase(node))}`, tc('copied'));
          return;
        case 'copy_select_statement': {
          const table = String(node.metadata.measurement ?? node.metadata.tableName ?? node.name);
          await copyText(`SELECT * FROM ${quoteInfluxIdentifier(table)} LIMIT 100`, tc('copied'));
          return;
        }
        case 'create_database':
          setDialogs((current) => ({ ...current, createDatabase: { connectionId, metadata: node.metadata, node } }));
          return;
        case 'manage_templates':
          setDialogs((current) => ({ ...current, createTemplate: { connectionId, node } }));
          return;
        case 'manage_retention_policies':
          setDialogs((current) => ({
            ...current,
            retentionPolicy: { mode: 'create', connectionId, database: nodeDatabase(node), policy: null, node },
          }));
          return;
        case 'view_retention_policy':
        case 'edit_retention_policy': {
          const database = String(node.metadata.database ?? '');
          try {
            const policy = await SchemaApi.getRetentionPolicy(connectionId, database, node.name);
            const parent = parentOf(node);
            setDialogs((current) => ({
              ...current,
              retentionPolicy: {
                mode: action === 'view_retention_policy' ? 'view' : 'edit',
                connectionId,
                database,
                policy,
                node: parent ?? node,
              },
            }));
          } catch (failure) {
            notify.error(errorMessage(failure));
          }
          return;
        }
        case 'table_info':
          setDialogs((current) => ({
            ...current,
            tableInfo: {
              connectionId,
              database: nodeDatabase(node),
              tableName: String(node.metadata.measurement ?? node.metadata.tableName ?? node.name),
            },
          }));
          return;
        case 'view_table_data':
        case 'view_device_data':
          openTable(node);
          return;
        case 'refresh_table':
        case 'refresh_device':
        case 'refresh_template':
        case 'refresh':
          tree.current?.refreshNode(node.id);
          return;
        case 'create_timeseries':
          setDialogs((current) => ({
            ...current,
            createTimeseries: {
              connectionId,
              devicePath: String(node.metadata.devicePath ?? node.metadata.device_path ?? node.name),
              node,
            },
          }));
          return;
        case 'delete_database': {
          const database = nodeDatabase(node);
          askToDrop(
            t('confirm.dropDatabaseTitle'),
            t('confirm.dropDatabaseMessage', { name: database }),
            node,
            async () => {
              await SchemaApi.dropDatabase(connectionId, database);
              useOpenedDatabasesStore.getState().closeDatabase(connectionId, database);
            },
          );
          return;
        }
        case 'delete_table': {
          const database = nodeDatabase(node);
          const measurement = String(node.metadata.measurement ?? node.metadata.tableName ?? node.name);
          askToDrop(
            t('confirm.dropMeasurementTitle'),
            t('confirm.dropMeasurementMessage', { name: measurement, database }),
            node,
            () => SchemaApi.dropMeasurement(connectionId, database, measurement).then(() => undefined),
          );
          return;
        }
        case 'delete_retention_policy': {
          const database = String(node.metadata.database ?? '');
          askToDrop(
            t('confirm.dropPolicyTitle'),
            t('confirm.dropPolicyMessage', { name: node.name, database }),
            node,
            () => SchemaApi.dropRetentionPolicy(connectionId, database, node.name).then(() => undefined),
          );
          return;
        }
        case 'delete_timeseries': {
          const path = quoteIotdbPath(String(node.metadata.timeseriesPath ?? node.metadata.path ?? node.name));
          askToDrop(t('confirm.dropTimeseriesTitle'), t('confirm.dropTimeseriesMessage', { name: path }), node, () =>
            invoke('delete_iotdb_timeseries', { connectionId, timeseriesPath: path } as never).then(() => undefined),
          );
          return;
        }
        case 'delete_template':
          askToDrop(t('confirm.dropTemplateTitle'), t('confirm.dropTemplateMessage', { name: node.name }), node, () =>
            invoke('drop_iotdb_template', { connectionId, templateName: node.name } as never).then(() => undefined),
          );
          return;
        default:
          notify.warning(t('actionUnavailable'));
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [activateNode, t, tc],
  );

  const runConfirmed = async () => {
    if (!confirm) return;
    setConfirm(null);
    if (confirm.kind === 'drop') {
      try {
        await confirm.run();
      } catch (failure) {
        notify.error(errorMessage(failure));
      }
      return;
    }
    const { kind, connectionId, name } = confirm;
    const store = useConnectionStore.getState();
    try {
      if (kind === 'disconnect') {
        await store.disconnectFromDatabase(connectionId);
        useOpenedDatabasesStore.getState().closeAllDatabasesForConnection(connectionId);
        notify.success(tc('disconnected_from', { name }));
      } else {
        if (store.isConnectionConnected(connectionId)) await store.disconnectFromDatabase(connectionId);
        await ConnectionApi.deleteConnection(connectionId);
        useOpenedDatabasesStore.getState().closeAllDatabasesForConnection(connectionId);
        store.removeConnection(connectionId);
        notify.success(tc('deleted', { name }));
      }
    } catch (failure) {
      notify.error(errorMessage(failure));
    }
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
      <div className="min-h-0 flex-1 py-1">
        <TreeContextMenu
          resolveNode={(id) => tree.current?.getNode(id)}
          isConnected={(id) => treeStatuses[id] === 'connected'}
          isDatabaseOpened={isDatabaseOpened}
          onAction={(action, target) => void onAction(action, target)}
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
      <CreateTemplateDialog
        open={!!dialogs.createTemplate}
        connectionId={dialogs.createTemplate?.connectionId ?? ''}
        onClose={() => closeDialog('createTemplate')}
        onSuccess={() => refreshAfter(dialogs.createTemplate?.node)}
      />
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
