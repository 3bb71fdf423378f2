// What a double-click on a row does, by the node's kind.
import { useCallback } from 'react';

import {
  activationKey,
  getNodeBehavior,
  isContainerNode,
  nodeConnectionId,
  type ExplorerNode,
} from '../../utils/treeModel';
import type { TreeState } from './useTreeState';

const DOUBLE_CLICK_GUARD_MS = 300;

/** A double-click opens a table, activates a database or connection, or expands the node. */
export function useDoubleClick(
  state: TreeState,
  handleToggle: (id: string) => Promise<void>,
  toggleExpand: (id: string, expand?: boolean) => void,
) {
  const { expanded, loadingIds, autoExpand, lastDoubleClick, loaded, propsRef, setSelected } = state;
  const onDoubleClick = useCallback(
    (node: ExplorerNode) => {
      setSelected(node.id);
      if ((node.nodeType === 'connection' && node.isLoading) || loadingIds.has(node.id)) return;
      const now = Date.now();
      const last = lastDoubleClick.current;
      if (last && last.id === node.id && now - last.at < DOUBLE_CLICK_GUARD_MS && !node.error) return;
      lastDoubleClick.current = { id: node.id, at: now };
      const behaviour = getNodeBehavior(node.nodeType, isContainerNode(node));
      const childrenLoaded = node.children !== undefined || loaded.current.has(node.id);
      const connectionId = nodeConnectionId(node);
      switch (behaviour.doubleClickAction) {
        case 'open_tab':
          if (node.nodeType === 'timeseries') return;
          propsRef.current.onOpenTable(node);
          return;
        case 'activate':
          if (node.nodeType === 'connection') {
            const connected = propsRef.current.connectionStatuses[connectionId] === 'connected';
            if (node.error || !connected) {
              void handleToggle(node.id);
              if (node.dbType === 'object-storage') propsRef.current.onNodeActivate(node);
            } else if (node.dbType === 'object-storage') {
              // A connected store (after a reload too) opens as on first load: its buckets in
              // the tree and its tab.
              if (!expanded.has(node.id)) {
                if (childrenLoaded) toggleExpand(node.id, true);
                else void handleToggle(node.id);
              }
              propsRef.current.onNodeActivate(node);
            } else if (childrenLoaded) toggleExpand(node.id);
            else void handleToggle(node.id);
            return;
          }
          {
            const key = activationKey(node);
            if (key && !propsRef.current.isDatabaseOpened(connectionId, key)) {
              // The children are asked for ahead of the activation's own work, which the answer's
              // wait then covers; the opened list's expansion finds the request under way.
              if (!childrenLoaded) void handleToggle(node.id);
              autoExpand.current.add(node.id);
              propsRef.current.onNodeActivate(node);
            } else if (expanded.has(node.id)) toggleExpand(node.id, false);
            else if (!childrenLoaded) void handleToggle(node.id);
            else toggleExpand(node.id, true);
          }
          return;
        case 'toggle':
          if (childrenLoaded) toggleExpand(node.id);
          else void handleToggle(node.id);
          return;
        default:
      }
    },
    [expanded, handleToggle, loadingIds, toggleExpand, autoExpand, lastDoubleClick, loaded, propsRef, setSelected],
  );
  return onDoubleClick;
}
