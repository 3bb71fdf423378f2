// The one tree over every saved connection. Children load one node at a time on demand; only the
// visible rows are drawn.
import { forwardRef, useCallback, useMemo } from 'react';

import { useTranslation } from '@i18n';

import {
  descendantIds,
  findNode,
  isSystemNode,
  nodeLabel,
  filterBySearch,
  TreeDataLoader,
  updateNodeById,
  VisibleRows,
  type ExplorerNode,
} from '../utils/treeModel';
import type { RowHandlers } from './TreeNodeRenderer';
import type { MultiConnectionTreeViewProps, TreeViewHandle } from './tree/types';
import { useDoubleClick } from './tree/useDoubleClick';
import { useHandleToggle } from './tree/useHandleToggle';
import { useTreeHandle } from './tree/useTreeHandle';
import { useConnectionSync, useOpenedSync, useTreeState } from './tree/useTreeState';
import { VirtualRows } from './tree/VirtualRows';

export type { MultiConnectionTreeViewProps, TreeViewHandle } from './tree/types';

// The filters of the system-node switch, the same functions each time, so that each list's
// filtered children are worked out once.
const hideSystemNodes = (node: ExplorerNode) => !isSystemNode(node);
const showEveryNode = () => true;

export const MultiConnectionTreeView = forwardRef<TreeViewHandle, MultiConnectionTreeViewProps>(
  function MultiConnectionTreeView(props, handle) {
    const { connections, useVersionAwareFilter, searchValue, openedKeys } = props;
    const { t } = useTranslation('databaseExplorer');
    const state = useTreeState(props);
    const { nodes, setNodes, expanded, setSelected, loaded, nodesRef, setExpanded, latest } = state;
    useConnectionSync(props, state);

    const handleToggle = useHandleToggle(state);

    const toggleExpand = useCallback(
      (id: string, expand?: boolean) =>
        setExpanded((current) => {
          const next = new Set(current);
          const open = expand ?? !next.has(id);
          if (open) next.add(id);
          else next.delete(id);
          return next;
        }),
      [setExpanded],
    );

    const refreshNode = useCallback(
      (id: string) => {
        const node = findNode(nodesRef.current, id);
        if (!node) return;
        for (const known of descendantIds(node)) loaded.current.delete(known);
        setNodes((list) => updateNodeById(list, id, (found) => ({ ...found, children: undefined, error: undefined })));
        if (expanded.has(id)) setTimeout(() => void handleToggle(id), 50);
      },
      [expanded, handleToggle, loaded, nodesRef, setNodes],
    );

    useTreeHandle(handle, state, refreshNode);

    useOpenedSync(openedKeys, state, handleToggle, toggleExpand);

    const onDoubleClick = useDoubleClick(state, handleToggle, toggleExpand);

    // One handler object for all rows; it reads the latest state through a ref.
    latest.current = { onDoubleClick, handleToggle, toggleExpand, expanded };
    const handlers = useMemo<RowHandlers>(
      () => ({
        select: (id) => setSelected(id),
        doubleClick: (node) => latest.current.onDoubleClick(node),
        chevron: (node) => {
          const current = latest.current;
          if (!current.expanded.has(node.id) && node.children === undefined) void current.handleToggle(node.id);
          else current.toggleExpand(node.id);
        },
      }),
      [latest, setSelected],
    );

    const displayed = useMemo(
      () => filterBySearch(nodes, searchValue, (node) => nodeLabel(node, t)),
      [nodes, searchValue, t],
    );
    const loader = useMemo(
      () => new TreeDataLoader(displayed, useVersionAwareFilter ? hideSystemNodes : showEveryNode),
      [displayed, useVersionAwareFilter],
    );
    const rows = useMemo(() => new VisibleRows(loader, expanded), [loader, expanded]);

    if (connections.length === 0) {
      return <div className="px-3 py-6 text-center text-xs text-muted-foreground">{t('noConnections')}</div>;
    }

    return (
      <VirtualRows
        {...{ rows, loader, state, handlers }}
        isDatabaseOpened={props.isDatabaseOpened}
        {...(props.onRefresh ? { onRefresh: props.onRefresh } : {})}
      />
    );
  },
);
