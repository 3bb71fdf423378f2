// What the tree offers its host: refresh, reload, reveal and lookups over the loaded nodes.
import { useImperativeHandle, type ForwardedRef } from 'react';

import { findNode, findParent, nodeConnectionId, type ExplorerNode } from '../../utils/treeModel';
import { favoritePathOf } from '../../utils/favoritePath';
import type { TreeViewHandle } from './types';
import type { TreeState } from './useTreeState';

export function useTreeHandle(
  handle: ForwardedRef<TreeViewHandle>,
  state: TreeState,
  refreshNode: (id: string) => void,
) {
  const { nodesRef, loaded, pendingExpand, setExpandedRaw, setNodes, propsRef, latest, selectedRef } = state;
  const { setExpanded, setSelected, pendingScroll } = state;
  useImperativeHandle(
    handle,
    () => ({
      refreshNode,
      parentOf: (id: string) => findParent(nodesRef.current, id),
      getNode: (id: string) => findNode(nodesRef.current, id),
      reload() {
        // The tree is fetched again, and what was open opens again as its parents arrive.
        const keep = new Set(latest.current.expanded);
        keep.delete('root');
        loaded.current.clear();
        pendingExpand.current = keep;
        setExpandedRaw(new Set(['root']));
        setNodes((list) => list.map((node) => ({ ...node, children: undefined })));
        for (const node of nodesRef.current) {
          if (!keep.delete(node.id)) continue;
          if (propsRef.current.connectionStatuses[nodeConnectionId(node)] !== 'connected') continue;
          setTimeout(() => void latest.current.handleToggle(node.id), 30);
        }
      },
      findByPath(path: string) {
        const walk = (list: readonly ExplorerNode[]): ExplorerNode | undefined => {
          for (const node of list) {
            if (favoritePathOf(node) === path) return node;
            const found = node.children ? walk(node.children) : undefined;
            if (found) return found;
          }
          return undefined;
        };
        return walk(nodesRef.current);
      },
      selectedNode: () => (selectedRef.current ? findNode(nodesRef.current, selectedRef.current) : undefined),
      reveal(id: string) {
        const chain: string[] = [];
        for (let parent = findParent(nodesRef.current, id); parent; parent = findParent(nodesRef.current, parent.id))
          chain.push(parent.id);
        setExpanded((current) => new Set([...current, ...chain]));
        setSelected(id);
        pendingScroll.current = id;
      },
    }),
    [
      refreshNode,
      setExpanded,
      latest,
      loaded,
      nodesRef,
      pendingExpand,
      pendingScroll,
      propsRef,
      selectedRef,
      setExpandedRaw,
      setNodes,
      setSelected,
    ],
  );
}
