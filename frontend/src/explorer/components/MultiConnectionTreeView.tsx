// The one tree over every saved connection. Children load one node at a time on demand; only the
// visible rows are drawn.
import { flushSync } from 'react-dom';
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ForwardedRef,
  type RefObject,
} from 'react';

import { failureText, logger } from '@core';
import { Button } from '@components';
import { useTranslation } from '@i18n';
import { useConnectionStore } from '@connections';
import { useTheme } from '@theme';

import { TreeApi } from '../api/treeApi';
import { publishLoadedTree } from '../state/loadedTree';
import {
  activationKey,
  connectionNode,
  convertTreeNode,
  descendantIds,
  findNode,
  findParent,
  getNodeBehavior,
  isContainerNode,
  backendNodeId,
  isSystemNode,
  nodeDatabase,
  nodeLabel,
  scopeToConnection,
  nodeConnectionId,
  filterBySearch,
  TreeDataLoader,
  updateNodeById,
  VisibleRows,
  type BackendTreeNode,
  type ExplorerConnection,
  type ExplorerNode,
} from '../utils/treeModel';
import { favoritePathOf } from '../utils/favoritePath';
import { TreeNodeRenderer, type RowHandlers } from './TreeNodeRenderer';

const ROW_HEIGHT = 24;
const DOUBLE_CLICK_GUARD_MS = 300;

export interface TreeViewHandle {
  refreshNode(id: string): void;
  reload(): void;
  parentOf(id: string): ExplorerNode | undefined;
  getNode(id: string): ExplorerNode | undefined;
  /** Expands the node's ancestors, selects it and scrolls it into view. */
  reveal(id: string): void;
  /** A loaded node whose favourite path is `path`. */
  findByPath(path: string): ExplorerNode | undefined;
  /** The selected node, if it is still in the tree. */
  selectedNode(): ExplorerNode | undefined;
}

export interface MultiConnectionTreeViewProps {
  connections: ExplorerConnection[];
  connectionStatuses: Record<string, string>;
  connectionErrors: Record<string, string>;
  useVersionAwareFilter: boolean;
  searchValue: string;
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  openedKeys: string[];
  onConnectionToggle: (connectionId: string) => Promise<void>;
  onNodeActivate: (node: ExplorerNode) => void;
  onOpenTable: (node: ExplorerNode) => void;
  onRefresh?: () => void;
}

// A listing this long (in characters) draws its first rows before the rest is parsed, and the rest
// is parsed in the time left between frames.
const SPLIT_FROM = 256 * 1024;
// The first rows, and each run after them, in characters of the answer: a few hundred rows of
// measurements, enough for any view.
const FIRST_CHARS = 48 * 1024;
const CHARS_PER_RUN = 96 * 1024;
// Where the page is never idle, each run is read all the same after this long, and what is left
// is read at once when the rest has taken longer than the second.
const IDLE_WAIT_MS = 100;
const REST_WITHIN_MS = 200;

/** Time the page has to spare, with the time left. */
function idleTime(): Promise<() => number> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === 'function')
      requestIdleCallback((deadline) => resolve(() => deadline.timeRemaining()), { timeout: IDLE_WAIT_MS });
    else setTimeout(() => resolve(() => 0), 0);
  });
}

/** Time to spare once the next frame has been drawn (soon, where no frame comes). */
function afterPaint(): Promise<() => number> {
  return new Promise((resolve) => {
    let started = false;
    const go = () => {
      if (started) return;
      started = true;
      void idleTime().then(resolve);
    };
    requestAnimationFrame(go);
    setTimeout(go, 50);
  });
}

interface FetchedChildren {
  children: ExplorerNode[];
  /** About how many children `all` adds to `children`. */
  toCome?: number;
  /** For a long listing: every child, read after `children` (its first rows) have been drawn. */
  all?: () => Promise<ExplorerNode[]>;
}

/** A node's children as the tree shows them: scoped to their connection, with IoTDB's management
 * containers under a connection and a 1.x database's retention policies. */
async function fetchChildren(
  node: ExplorerNode,
  connectionId: string,
  connections: ExplorerConnection[],
): Promise<FetchedChildren> {
  // A 1.x database also lists its retention policies, which the server's tree leaves out; both
  // are asked for at once, the listing (the larger answer, and the one waited on) first.
  const listing = TreeApi.getTreeListing(connectionId, backendNodeId(node), node.nodeType, node.metadata);
  const connection = connections.find((entry) => entry.id === connectionId);
  const withPolicies =
    node.nodeType === 'database' && connection?.dbType === 'influxdb' && (connection.version ?? '1.x') === '1.x';
  const database = nodeDatabase(node);
  const policiesAnswer = withPolicies
    ? TreeApi.getRetentionPolicies(connectionId, database).catch((failure: unknown) => {
        logger.warn('[TreeDataLoader] 获取保留策略失败:', failure);
        return [];
      })
    : undefined;
  const reader = await listing;
  // The back end names an object store's buckets and folders alike for every connection
  // ("bucket_reports"): two stores holding one bucket name must stay two nodes.
  const scoped = node.metadata.backend_id !== undefined || node.dbType === 'object-storage';
  const context = { connectionId, dbType: node.dbType, ownsAnswer: true };
  const convert = (answer: BackendTreeNode[], into: ExplorerNode[]) => {
    for (const child of answer)
      into.push(convertTreeNode(scoped ? scopeToConnection(child, connectionId) : child, context));
    return into;
  };
  // What the tree lists after the server's children.
  const addOwnNodes = async (children: ExplorerNode[]) => {
    // IoTDB's management containers (functions, triggers, templates, system and version
    // information) come only with the connection's top-level listing.
    if (node.nodeType === 'connection' && node.dbType === 'iotdb') {
      const top = await TreeApi.getTreeNodes(connectionId).catch((failure: unknown) => {
        logger.warn('[TreeDataLoader] 获取管理节点失败:', failure);
        return [];
      });
      // A container is the program's own node: known by its label key, whatever the page calls it.
      const known = new Set(children.map((child) => child.metadata.label_key).filter(Boolean));
      for (const container of top ?? []) {
        const key = container.metadata?.label_key;
        if (container.metadata?.is_container !== true || !key || known.has(key)) continue;
        children.push(
          convertTreeNode(scopeToConnection(container, connectionId), { connectionId, dbType: node.dbType }),
        );
      }
    }
    if (policiesAnswer) {
      for (const policy of await policiesAnswer) {
        children.push(
          convertTreeNode(
            {
              id: `${node.id}/rp_${encodeURIComponent(policy.name)}`,
              name: policy.name,
              nodeType: 'retention_policy',
              isExpandable: false,
              metadata: {
                database,
                policyName: policy.name,
                duration: policy.duration ?? '',
                shardGroupDuration: policy.shardGroupDuration ?? '',
                default: policy.default === true,
              },
            },
            { connectionId, dbType: node.dbType },
          ),
        );
      }
    }
    return children;
  };
  if (!reader || reader.size < SPLIT_FROM) return { children: await addOwnNodes(convert(reader?.rest() ?? [], [])) };
  const first = convert(reader.next(FIRST_CHARS), []);
  if (reader.done) return { children: await addOwnNodes(first) };
  return {
    children: first,
    toCome: reader.estimateLeft(),
    all: async () => {
      const children = first.slice();
      // A run at least each time, more while the time to spare lasts; on a page that is never
      // idle, the rest at once after a while.
      const begun = performance.now();
      for (let left = await afterPaint(); !reader.done; left = await idleTime()) {
        if (performance.now() - begun > REST_WITHIN_MS) convert(reader.rest(), children);
        else
          do convert(reader.next(CHARS_PER_RUN), children);
          while (!reader.done && left() > 4);
      }
      return addOwnNodes(children);
    },
  };
}

interface Latest {
  onDoubleClick: (node: ExplorerNode) => void;
  handleToggle: (id: string) => Promise<void>;
  toggleExpand: (id: string, expand?: boolean) => void;
  expanded: Set<string>;
}

/** The tree's nodes, what is expanded, loading and selected, and the refs its handlers read. */
function useTreeState(props: MultiConnectionTreeViewProps) {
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

type TreeState = ReturnType<typeof useTreeState>;

/** Connection nodes follow the connection list; a connection that stops being connected collapses. */
function useConnectionSync(props: MultiConnectionTreeViewProps, state: TreeState) {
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

function useOpenedSync(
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

function useTreeHandle(handle: ForwardedRef<TreeViewHandle>, state: TreeState, refreshNode: (id: string) => void) {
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

/** Expands a node, connecting its connection first and fetching its children once. */
function useHandleToggle(state: TreeState) {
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
        // The rest of a long listing is read while the node takes other requests: a refresh in
        // the meantime fetches it again. Unless the node was refreshed or closed meanwhile, its
        // first rows give way to all of them, or to the failure that ended the reading.
        if (fetched.all)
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
        else openPending(first);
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

/** A double-click opens a table, activates a database or connection, or expands the node. */
function useDoubleClick(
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

// The filters of the system-node switch, the same functions each time, so that each list's
// filtered children are worked out once.
const hideSystemNodes = (node: ExplorerNode) => !isSystemNode(node);
const showEveryNode = () => true;

// Rows drawn beyond each edge of the view, so that a small scroll shows drawn rows at once.
const OVERSCAN = 4;

/** Which rows of equal height a scrolling element shows: it follows the element's scroll position
 * and height. Every row has the same height, so the window is worked out from the position alone,
 * whatever the number of rows. */
function useRowWindow(scrollRef: RefObject<HTMLDivElement | null>, count: number) {
  const [view, setView] = useState({ top: 0, height: 0 });
  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return undefined;
    const read = () =>
      setView((current) =>
        current.top === element.scrollTop && current.height === element.clientHeight
          ? current
          : { top: element.scrollTop, height: element.clientHeight },
      );
    read();
    element.addEventListener('scroll', read, { passive: true });
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(read) : undefined;
    resized?.observe(element);
    return () => {
      element.removeEventListener('scroll', read);
      resized?.disconnect();
    };
  }, [scrollRef]);
  const first = Math.min(count, Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN));
  const end = Math.min(count, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const scrollToIndex = useCallback(
    (index: number) => {
      const element = scrollRef.current;
      if (!element) return;
      // The row's middle at the view's middle, within the list's extent.
      const wanted = index * ROW_HEIGHT + ROW_HEIGHT / 2 - element.clientHeight / 2;
      element.scrollTop = Math.max(0, Math.min(wanted, count * ROW_HEIGHT - element.clientHeight));
    },
    [scrollRef, count],
  );
  return { first, end, scrollToIndex };
}

/** Only the visible rows are drawn; a revealed node scrolls into view once its row exists. */
function VirtualRows(props: {
  rows: VisibleRows;
  loader: TreeDataLoader;
  state: TreeState;
  handlers: RowHandlers;
  isDatabaseOpened: (connectionId: string, key: string) => boolean;
  onRefresh?: () => void;
}) {
  const { t: translate, ready } = useTranslation('databaseExplorer');
  // A new text function once the texts have loaded too, so that rows and the labels kept per
  // text function are made again.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const t = useMemo(() => (key: string) => translate(key), [translate, ready]);
  const dark = useTheme().resolvedTheme === 'dark';
  const { rows, loader, state, handlers } = props;
  const { pendingScroll, selected, expanded, loadingIds, loaded } = state;
  const scrollRef = useRef<HTMLDivElement>(null);
  const { first, end, scrollToIndex } = useRowWindow(scrollRef, rows.length);
  const shown = end - first;

  useEffect(() => {
    const id = pendingScroll.current;
    if (!id) return;
    const index = rows.indexOf(id);
    if (index < 0) return;
    pendingScroll.current = null;
    scrollToIndex(index);
  }, [rows, scrollToIndex, pendingScroll]);
  return (
    <div ref={scrollRef} className="h-full overflow-auto" data-testid="explorer-tree" role="tree" tabIndex={-1}>
      <div style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
        {Array.from({ length: Math.max(0, end - first) }, (_, offset) => {
          const index = first + offset;
          const row = rows.at(index);
          // The room kept for rows still being read stays empty.
          if (!row) return null;
          const key = activationKey(row.node);
          return (
            <div
              // The shown rows are consecutive, so this is unique among them; a row scrolled in
              // takes over the element of one scrolled out instead of building a new one.
              key={index % shown}
              style={{
                position: 'absolute',
                top: 0,
                left: 0,
                right: 0,
                height: ROW_HEIGHT,
                transform: `translateY(${index * ROW_HEIGHT}px)`,
                // A row's contents never change the size or paint of anything else.
                contain: 'strict',
              }}
            >
              <TreeNodeRenderer
                node={row.node}
                level={row.level}
                selected={selected === row.id}
                expanded={expanded.has(row.id)}
                loading={loadingIds.has(row.id) || row.node.isLoading}
                childrenLoaded={row.node.children !== undefined || loaded.current.has(row.id)}
                hasVisibleChildren={loader.shownChildren(row.node).length > 0}
                opened={key ? props.isDatabaseOpened(nodeConnectionId(row.node), key) : false}
                handlers={handlers}
                t={t}
                dark={dark}
              />
            </div>
          );
        })}
      </div>
      {rows.length === 0 && (
        <div className="p-4 text-center text-xs text-muted-foreground">
          <Button size="sm" variant="outline" onClick={props.onRefresh}>
            {t('retry')}
          </Button>
        </div>
      )}
    </div>
  );
}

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
