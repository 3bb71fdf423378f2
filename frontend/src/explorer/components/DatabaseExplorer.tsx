// The workbench's left panel: the header, the tree over every connection, and the dialogs the
// tree opens.
import {
  memo,
  useCallback,
  useEffect,
  useRef,
  useState,
  type ComponentProps,
  type ComponentType,
  type RefObject,
} from 'react';

import { useTranslation } from '@i18n';
import {
  ConnectionDetailPanel,
  ConnectionEditor,
  notify,
  useConnectionStore,
  type ConnectionConfig,
} from '@connections';

import type { Dialogs, PanelDialog } from '../actions/types';
import { useFavoritesStore } from '../state/useFavoritesStore';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { ConnectionErrorTips } from './ConnectionErrorTips';
import { FavoritesSection } from './FavoritesSection';
import { ExplorerConfirm, type Confirm } from './ExplorerConfirm';
import { PanelDialogs } from './PanelDialogs';
import { TreeDialogs, type ExplorerQueryBuilderProps } from './TreeDialogs';
import { CollapsedExplorer, ExplorerHeader } from './ExplorerHeader';
import { useConnectionHandlers } from '../hooks/useConnectionHandlers';
import {
  runConfirmed,
  useNodeActions,
  useNodeOpeners,
  usePageRequests,
  useRevealNode,
  useTreeConnections,
} from '../hooks/useExplorerState';
import { favoritePathOf } from '../utils/favoritePath';
import type { ExplorerConnection, ExplorerNode } from '../utils/treeModel';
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

type Editor = { open: boolean; connection?: ConnectionConfig };
type Detail = { open: boolean; connectionId: string };

/** The connection editor (a new connection, or one to change) and a connection's details. */
function ConnectionDialogs(props: {
  editor: Editor;
  setEditor: (editor: Editor) => void;
  detail: Detail;
  setDetail: (detail: Detail) => void;
}) {
  const { t } = useTranslation('databaseExplorer');
  const { editor, setEditor, detail, setDetail } = props;
  const onSaved = async (config: ConnectionConfig) => {
    notify.success(
      t(editor.connection ? 'notice.connection_updated' : 'notice.connection_created', { name: config.name }),
    );
    setEditor({ open: false });
  };
  return (
    <>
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
    </>
  );
}

/** The store's figures the tree reads: its connections, their states, what is opened. */
function useExplorerStores() {
  const favorites = useFavoritesStore((state) => state.favorites);
  const connections = useConnectionStore((state) => state.connections);
  const statuses = useConnectionStore((state) => state.connectionStatuses);
  const openedKeys = useOpenedDatabasesStore((state) => state.openedDatabasesList);
  const openedSet = useOpenedDatabasesStore((state) => state.openedDatabases);
  const isDatabaseOpened = useCallback(
    (connectionId: string, key: string) => openedSet.has(`${connectionId}/${key}`),
    [openedSet],
  );
  return { favorites, connections, statuses, openedKeys, isDatabaseOpened };
}

/** The tree over every connection, inside the menu its rows open. */
function ExplorerTree(props: {
  tree: RefObject<TreeViewHandle | null>;
  treeStatuses: Record<string, string>;
  treeConnections: ExplorerConnection[];
  connectionErrors: Record<string, string>;
  hideSystemNodes: boolean;
  searchValue: string;
  openedKeys: string[];
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  connectForTree: ComponentProps<typeof MultiConnectionTreeView>['onConnectionToggle'];
  activateNode: (node: ExplorerNode) => void;
  openTable: (node: ExplorerNode) => void;
  refreshTree: () => Promise<void>;
  onAction: (action: string, node: ExplorerNode) => Promise<void>;
  versionOf: (connectionId: string) => string | undefined;
  favorites: { path: string }[];
}) {
  const { tree, treeStatuses, treeConnections, connectionErrors, hideSystemNodes, searchValue, openedKeys } = props;
  const { isDatabaseOpened, connectForTree, activateNode, openTable, refreshTree, onAction, versionOf } = props;
  const favorites = props.favorites;
  return (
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
  );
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
  const { favorites, connections, statuses, openedKeys, isDatabaseOpened } = useExplorerStores();
  const [searchValue, setSearchValue] = useState('');
  const [hideSystemNodes, setHideSystemNodes] = useState(true);
  const [loading, setLoading] = useState(false);
  const [editor, setEditor] = useState<Editor>({ open: false });
  const [detail, setDetail] = useState<Detail>({ open: false, connectionId: '' });
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [dialogs, setDialogs] = useState<Dialogs>({});
  const closeDialog = (key: keyof Dialogs) => setDialogs((current) => ({ ...current, [key]: undefined }));
  const tree = useRef<TreeViewHandle>(null);
  const { treeStatuses, treeConnections } = useTreeConnections(connections, statuses);
  useEffect(() => onExpandedDatabasesChange?.(openedKeys), [openedKeys, onExpandedDatabasesChange]);
  const handlers = useConnectionHandlers(tree, setLoading);
  const { connectionErrors, setConnectionError, connectForTree, refreshTree } = handlers;
  useEffect(() => {
    if (refreshTrigger) tree.current?.reload();
  }, [refreshTrigger]);
  const { activateNode, openTable } = useNodeOpeners(onOpenObjectStorage, onCreateDataBrowserTab);
  const { onAction, parentOf, refreshAfter, versionOf } = useNodeActions({
    ...{ tree, setConfirm, setPanel, setDialogs, setDetail, setEditor, setLoading, activateNode, openTable },
    ...{ handlers, onCreateQueryTab, onCreateAndExecuteQuery, onOpenObjectStorage },
  });
  useRevealNode(tree, openTable, activateNode);
  usePageRequests(setEditor, setConfirm, onAction);
  const confirmed = () => {
    setConfirm(null);
    void runConfirmed(confirm, handlers);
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
      <ExplorerTree
        {...{ tree, treeStatuses, treeConnections, connectionErrors, hideSystemNodes, searchValue, openedKeys }}
        {...{ isDatabaseOpened, connectForTree, activateNode, openTable, refreshTree, onAction, versionOf, favorites }}
      />
      <ConnectionDialogs editor={editor} setEditor={setEditor} detail={detail} setDetail={setDetail} />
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
      <ExplorerConfirm confirm={confirm} onCancel={() => setConfirm(null)} onConfirm={confirmed} />
    </div>
  );
}

export const DatabaseExplorer = memo(DatabaseExplorerImpl);
