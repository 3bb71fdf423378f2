// Expanding a node: its connection connected first, its children fetched once.
import { useCallback } from 'react';
import { flushSync } from 'react-dom';

import { failureText, logger } from '@core';

import { findNode, nodeConnectionId, updateNodeById, type ExplorerNode } from '../../utils/treeModel';
import { fetchChildren } from './treeChildren';
import type { TreeState } from './useTreeState';

type Fetched = Awaited<ReturnType<typeof fetchChildren>>;

/** Puts fetched children under their node and opens it; the rest of a long listing follows. */
type Showing = Pick<TreeState, 'setExpanded' | 'latest' | 'loaded' | 'markLoading' | 'pendingExpand' | 'setNodes'>;

function showFetched(state: Showing, id: string, fetched: Fetched): void {
  const { setExpanded, latest, loaded, markLoading, pendingExpand, setNodes } = state;
  const first = fetched.children;
  // The children are drawn in this task, not one the scheduler picks after what else is
  // queued: the answer has been waited for already.
  flushSync(() => {
    setNodes((list) =>
      updateNodeById(list, id, (found) => ({
        ...found,
        children: first,
        childrenToCome: fetched.toCome,
        isLoading: false,
        error: undefined,
      })),
    );
    loaded.current.add(id);
    setExpanded((set) => new Set(set).add(id));
    markLoading(id, false);
  });
  const openPending = (children: readonly ExplorerNode[]) => {
    if (pendingExpand.current.size === 0) return;
    for (const child of children) {
      if (!pendingExpand.current.delete(child.id)) continue;
      setTimeout(() => void latest.current.handleToggle(child.id), 30);
    }
  };
  if (!fetched.all) {
    openPending(first);
    return;
  }
  // The rest of a long listing is read while the node takes other requests: a refresh in
  // the meantime fetches it again. Unless the node was refreshed or closed meanwhile, its
  // first rows give way to all of them, or to the failure that ended the reading.
  void fetched.all().then(
    (children) => {
      setNodes((list) =>
        updateNodeById(list, id, (found) =>
          found.children === first ? { ...found, children, childrenToCome: undefined } : found,
        ),
      );
      openPending(children);
    },
    (failure: unknown) => {
      const error = failureText(failure);
      setNodes((list) =>
        updateNodeById(list, id, (found) =>
          found.children === first
            ? { ...found, children: [], childrenToCome: undefined, isLoading: false, error }
            : found,
        ),
      );
    },
  );
}

/** Expands a node, connecting its connection first and fetching its children once. */
export function useHandleToggle(state: TreeState) {
  const { loadingIds, setExpanded, latest, loaded, markLoading, nodesRef, pendingExpand, propsRef, setNodes } = state;
  const { setSelected, inFlight } = state;
  const expand = useCallback(
    async (id: string) => {
      const node = findNode(nodesRef.current, id);
      if (!node) {
        logger.debug('[handleToggle] 未知节点:', id);
        return;
      }
      if (loadingIds.has(id) || (node.nodeType === 'connection' && node.isLoading)) {
        logger.warn('[handleToggle] 节点正在加载:', id);
        return;
      }
      const connectionId = nodeConnectionId(node);
      if (node.nodeType === 'connection' && propsRef.current.connectionStatuses[connectionId] !== 'connected') {
        markLoading(id, true);
        try {
          await propsRef.current.onConnectionToggle(connectionId);
        } catch {
          // A failed connect was reported once by the explorer; nothing is fetched behind it.
          markLoading(id, false);
          setSelected(null);
          return;
        }
      }
      const current = findNode(nodesRef.current, id) ?? node;
      if (loaded.current.has(id) || current.children !== undefined) {
        markLoading(id, false);
        setExpanded((set) => new Set(set).add(id));
        return;
      }
      markLoading(id, true);
      try {
        const fetched = await fetchChildren(node, connectionId, propsRef.current.connections);
        showFetched({ setExpanded, latest, loaded, markLoading, pendingExpand, setNodes }, id, fetched);
      } catch (failure) {
        const text = failureText(failure);
        setNodes((list) =>
          updateNodeById(list, id, (found) => ({ ...found, children: [], isLoading: false, error: text })),
        );
      } finally {
        markLoading(id, false);
      }
    },
    [loadingIds, setExpanded, latest, loaded, markLoading, nodesRef, pendingExpand, propsRef, setNodes, setSelected],
  );
  const handleToggle = useCallback(
    async (id: string) => {
      if (inFlight.current.has(id)) return;
      inFlight.current.add(id);
      try {
        await expand(id);
      } finally {
        inFlight.current.delete(id);
      }
    },
    [expand, inFlight],
  );
  return handleToggle;
}
