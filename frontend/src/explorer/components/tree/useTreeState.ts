// The tree's state, and the effects that keep it in step with the connections and opened databases.
import { useCallback, useEffect, useRef, useState } from 'react';

import { useConnectionStore } from '@connections';

import { publishLoadedTree } from '../../state/loadedTree';
import {
  activationKey,
  connectionNode,
  descendantIds,
  findNode,
  nodeConnectionId,
  updateNodeById,
  type ExplorerNode,
} from '../../utils/treeModel';
import type { Latest, MultiConnectionTreeViewProps } from './types';

/** The tree's nodes, what is expanded, loading and selected, and the refs its handlers read. */
export function useTreeState(props: MultiConnectionTreeViewProps) {
  const [nodes, setNodes] = useState<ExplorerNode[]>([]);
  const [expanded, setExpandedRaw] = useState<Set<string>>(() => new Set(['root']));
  const [loadingIds, setLoadingIds] = useState<Set<string>>(() => new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const loaded = useRef(new Set<string>());
  // Nodes whose expansion is under way (connecting, fetching): a second request for one is dropped.
  const inFlight = useRef(new Set<string>());
  const autoExpand = useRef(new Set<string>());
  const lastDoubleClick = useRef<{ id: string; at: number } | null>(null);
  const nodesRef = useRef(nodes);
  nodesRef.current = nodes;
  // Nodes expanded before a reload, opened again as their parents' children arrive.
  const pendingExpand = useRef(new Set<string>());
  const pendingScroll = useRef<string | null>(null);
  useEffect(() => publishLoadedTree(nodes), [nodes]);
  // The selected node's connection is where a new tab opens, and with no tab what the menu acts on.
  useEffect(() => {
    const node = selected ? findNode(nodesRef.current, selected) : undefined;
    useConnectionStore.getState().setTreeConnection(node ? nodeConnectionId(node) || null : null);
  }, [selected]);
  const propsRef = useRef(props);
  propsRef.current = props;

  const setExpanded = useCallback((update: (current: Set<string>) => Set<string>) => {
    setExpandedRaw((current) => {
      const next = update(current);
      if (!next.has('root')) next.add('root');
      return next;
    });
  }, []);
  const markLoading = useCallback(
    (id: string, on: boolean) =>
      setLoadingIds((current) => {
        if (current.has(id) === on) return current;
        const next = new Set(current);
        if (on) next.add(id);
        else next.delete(id);
        return next;
      }),
    [],
  );
  // The handlers read the latest state through this ref.
  const latest = useRef<Latest>(null!);
  return {
    ...{ nodes, setNodes, expanded, setExpandedRaw, loadingIds, selected, setSelected, selectedRef, loaded, inFlight },
    ...{ autoExpand, lastDoubleClick, nodesRef, pendingExpand, pendingScroll, propsRef, setExpanded, markLoading },
    latest,
  };
}

export type TreeState = ReturnType<typeof useTreeState>;

/** Connection nodes follow the connection list; a connection that stops being connected collapses. */
export function useConnectionSync(props: MultiConnectionTreeViewProps, state: TreeState) {
  const { connections, connectionStatuses, connectionErrors } = props;
  const { setNodes, nodesRef, loaded, setExpanded } = state;
  // Connection nodes follow the connection list; loaded children stay.
  useEffect(() => {
    setNodes((current) => {
      const byId = new Map(current.map((node) => [node.id, node]));
      let changed = current.length !== connections.length;
      const next = connections.map((connection, index) => {
        const status = connectionStatuses[connection.id];
        const fresh = connectionNode(connection, status, connectionErrors[connection.id]);
        const existing = byId.get(fresh.id);
        if (!existing) {
          changed = true;
          return fresh;
        }
        const same =
          existing.name === fresh.name &&
          existing.description === fresh.description &&
          existing.isLoading === fresh.isLoading &&
          existing.error === fresh.error &&
          existing.isConnected === fresh.isConnected &&
          existing.metadata.version === fresh.metadata.version &&
          current[index]?.id === fresh.id;
        if (same) return existing;
        changed = true;
        return { ...fresh, children: existing.children };
      });
      return changed ? next : current;
    });
  }, [connections, connectionStatuses, connectionErrors, setNodes]);

  // A connection that stops being connected collapses and forgets what it had loaded.
  const previousStatuses = useRef<Record<string, string>>({});
  useEffect(() => {
    for (const connection of connections) {
      const before = previousStatuses.current[connection.id];
      const now = connectionStatuses[connection.id];
      if (before === 'connected' && now !== 'connected') {
        const id = `connection-${connection.id}`;
        const node = findNode(nodesRef.current, id);
        const gone = new Set(node ? descendantIds(node) : [id]);
        for (const known of gone) loaded.current.delete(known);
        setExpanded((current) => new Set([...current].filter((known) => !gone.has(known))));
        setNodes((current) => updateNodeById(current, id, (found) => ({ ...found, children: undefined })));
      }
    }
    previousStatuses.current = { ...connectionStatuses };
  }, [connections, connectionStatuses, setExpanded, loaded, nodesRef, setNodes]);
}

export function useOpenedSync(
  openedKeys: string[],
  state: TreeState,
  handleToggle: (id: string) => Promise<void>,
  toggleExpand: (id: string, expand?: boolean) => void,
) {
  const { nodesRef, loaded, autoExpand, setExpanded, setNodes } = state;
  // Opened databases expand their node; closed ones collapse and drop their children.
  const previousOpened = useRef<string[]>([]);
  useEffect(() => {
    const before = new Set(previousOpened.current);
    const now = new Set(openedKeys);
    const match = (entry: string): ExplorerNode | undefined => {
      const slash = entry.indexOf('/');
      const connectionId = entry.slice(0, slash);
      const key = entry.slice(slash + 1);
      const search = (list: readonly ExplorerNode[]): ExplorerNode | undefined => {
        for (const node of list) {
          if (nodeConnectionId(node) === connectionId && node.nodeType !== 'connection' && activationKey(node) === key)
            return node;
          const found = node.children ? search(node.children) : undefined;
          if (found) return found;
        }
        return undefined;
      };
      return search(nodesRef.current);
    };
    for (const entry of before) {
      if (now.has(entry)) continue;
      const node = match(entry);
      if (!node) continue;
      const gone = new Set(descendantIds(node));
      for (const known of gone) loaded.current.delete(known);
      setExpanded((current) => new Set([...current].filter((known) => !gone.has(known))));
      setNodes((list) => updateNodeById(list, node.id, (found) => ({ ...found, children: undefined })));
    }
    for (const entry of now) {
      if (before.has(entry)) continue;
      const node = match(entry);
      if (node) autoExpand.current.add(node.id);
    }
    for (const id of [...autoExpand.current]) {
      const node = findNode(nodesRef.current, id);
      if (!node) continue;
      if (node.children !== undefined || loaded.current.has(id)) toggleExpand(id, true);
      else void handleToggle(id);
    }
    autoExpand.current.clear();
    previousOpened.current = openedKeys;
  }, [openedKeys, handleToggle, toggleExpand, setExpanded, autoExpand, loaded, nodesRef, setNodes]);
}
