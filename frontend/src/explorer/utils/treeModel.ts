// The explorer's node model over the back end's tree nodes: conversion, behaviour per node type,
// filters, and the flat index the tree view reads.
import { logger, type AnyNodeMetadata } from '@core';

/** What the page adds to a node: its connection, and the back end's id where the tree keys it. */
export interface NodeContextMetadata {
  connectionId?: string;
  connectionType?: string;
  databaseType?: string;
  backend_id?: string;
}

/** A connection's own node, which the page builds. */
export interface ConnectionNodeMetadata {
  connectionName: string;
  host: string;
  port: number;
  isConnected: boolean;
  is_container: boolean;
  version?: string;
}

/** A 1.x retention policy, which the page lists under its database. */
export interface RetentionPolicyNodeMetadata {
  database: string;
  policyName: string;
  duration: string;
  shardGroupDuration: string;
  default: boolean;
}

/** The metadata of any explorer node: the back end's record of its kind, or the page's own. */
export type ExplorerNodeMetadata = NodeContextMetadata &
  AnyNodeMetadata &
  Partial<ConnectionNodeMetadata & RetentionPolicyNodeMetadata>;

export interface BackendTreeNode {
  id: string;
  name: string;
  nodeType?: string;
  node_type?: string;
  children?: BackendTreeNode[];
  isExpandable?: boolean;
  is_expandable?: boolean;
  isSystem?: boolean;
  is_system?: boolean;
  metadata?: ExplorerNodeMetadata | null;
}

export interface ExplorerNode {
  id: string;
  name: string;
  nodeType: string;
  dbType: string;
  description?: string;
  metadata: ExplorerNodeMetadata;
  isLoading: boolean;
  error?: string;
  isConnected?: boolean;
  isSystem: boolean;
  isActivated?: boolean;
  children?: ExplorerNode[];
  /** About how many children of a long listing are still being read: their rows are kept free
   *  after the children read so far, so that the list has its length from the first rows on. */
  childrenToCome?: number;
}

export interface ExplorerConnection {
  id: string;
  name: string;
  dbType: string;
  host: string;
  port: number;
  isConnected: boolean;
  description?: string;
  version?: string;
}

export type DoubleClickAction = 'activate' | 'open_tab' | 'toggle' | 'none';

export interface NodeBehavior {
  canExpand: boolean;
  hasActivationState: boolean;
  doubleClickAction: DoubleClickAction;
}

export const CONNECTION_PREFIX = 'connection-';
export const connectionNodeId = (connectionId: string) => `${CONNECTION_PREFIX}${connectionId}`;

// The tree asks for every row's type on each pass and there are only a few dozen types.
const normalizedTypes = new Map<string, string>();

export function normalizeNodeType(type: string): string {
  let normalized = normalizedTypes.get(type);
  if (normalized === undefined) {
    normalized = type
      .replace(/[A-Z]/g, (capital) => `_${capital}`)
      .toLowerCase()
      .replace(/^_/, '');
    if (normalizedTypes.size < 256) normalizedTypes.set(type, normalized);
  }
  return normalized;
}

const DATABASE_LIKE = ['database', 'system_database', 'database3x', 'storage_group'];

export function getNodeBehavior(nodeType: string, isContainer = false): NodeBehavior {
  const type = normalizeNodeType(nodeType);
  if (
    type === 'connection' ||
    DATABASE_LIKE.includes(type) ||
    type === 'organization' ||
    type === 'bucket' ||
    type === 'system_bucket'
  ) {
    return { canExpand: true, hasActivationState: true, doubleClickAction: 'activate' };
  }
  if (type === 'device' || type === 'measurement' || type === 'table' || type === 'storage_bucket')
    return { canExpand: true, hasActivationState: false, doubleClickAction: 'open_tab' };
  if (type === 'timeseries' || type === 'aligned_timeseries')
    return { canExpand: false, hasActivationState: false, doubleClickAction: 'none' };
  if (['tag_group', 'field_group', 'retention_policy'].includes(type) || isContainer)
    return { canExpand: true, hasActivationState: false, doubleClickAction: 'toggle' };
  return { canExpand: false, hasActivationState: false, doubleClickAction: 'none' };
}

const FOLDER_TYPES = [
  'connection',
  'database',
  'system_database',
  'bucket',
  'system_bucket',
  'database3x',
  'storage_group',
  'device',
  'measurement',
  'tag_group',
  'field_group',
];

export function isContainerNode(node: Pick<ExplorerNode, 'metadata'>): boolean {
  return node.metadata?.is_container === true;
}

export function isFolder(node: Pick<ExplorerNode, 'nodeType' | 'metadata'>): boolean {
  return FOLDER_TYPES.includes(normalizeNodeType(node.nodeType)) || isContainerNode(node);
}

//! The key under which the opened-databases store records a node, or undefined for nodes it
//! does not record.
export function activationKey(node: Pick<ExplorerNode, 'nodeType' | 'name' | 'metadata'>): string | undefined {
  const type = normalizeNodeType(node.nodeType);
  if (DATABASE_LIKE.includes(type)) return node.name;
  if (type === 'organization') return `org:${node.name}`;
  if (type === 'bucket' || type === 'system_bucket') return `bucket:${node.metadata.organization ?? ''}/${node.name}`;
  return undefined;
}

//! The database a node belongs to: its record's, else the node's own name (a database, a bucket).
export function nodeDatabase(node: Pick<ExplorerNode, 'name' | 'metadata'>): string {
  return node.metadata.database ?? node.name;
}

export interface ConversionContext {
  connectionId: string;
  dbType: string;
  databaseLoadingStates?: Record<string, boolean>;
  databaseErrors?: Record<string, string>;
  /** The nodes come from an answer nothing else holds, so their records may be reused. */
  ownsAnswer?: boolean;
}

export function convertTreeNode(node: BackendTreeNode, context: ConversionContext): ExplorerNode {
  const nodeType = node.nodeType ?? node.node_type ?? 'unknown';
  const isSystem = (node.isSystem ?? node.is_system) === true;
  const children = node.children;
  let converted: ExplorerNode;
  if (context.ownsAnswer === true) {
    // A freshly parsed answer's nodes are the tree's own: each takes the page's fields in place
    // instead of being copied, once for each of tens of thousands of children.
    // Set one by one: a record made to copy them from would be one more allocation per child.
    const metadata: ExplorerNodeMetadata = node.metadata ?? {};
    metadata.connectionId = context.connectionId;
    metadata.connectionType = context.dbType;
    metadata.databaseType = context.dbType;
    const adopted = node as Omit<BackendTreeNode, 'children' | 'metadata'> & Partial<ExplorerNode>;
    adopted.nodeType = nodeType;
    adopted.dbType = context.dbType;
    adopted.metadata = metadata;
    adopted.isSystem = isSystem;
    adopted.isLoading = false;
    adopted.children = undefined;
    converted = adopted as ExplorerNode;
  } else {
    converted = {
      id: node.id,
      name: node.name,
      nodeType,
      dbType: context.dbType,
      metadata: {
        ...(node.metadata ?? {}),
        connectionId: context.connectionId,
        connectionType: context.dbType,
        databaseType: context.dbType,
      },
      isSystem,
      isLoading: false,
    };
  }
  const expandable = (node.isExpandable ?? node.is_expandable) === true || converted.metadata.is_container === true;
  if (nodeType.includes('database')) {
    const key = `${context.connectionId}/${nodeDatabase(converted)}`;
    converted.isLoading = context.databaseLoadingStates?.[key] === true;
    const error = context.databaseErrors?.[key];
    if (error) converted.error = error;
  }
  if (children && children.length > 0) converted.children = children.map((child) => convertTreeNode(child, context));
  else if (!expandable) converted.children = [];
  return converted;
}

export function connectionNode(
  connection: ExplorerConnection,
  status: string | undefined,
  error?: string,
): ExplorerNode {
  return {
    id: connectionNodeId(connection.id),
    name: connection.name,
    nodeType: 'connection',
    dbType: connection.dbType,
    description: connection.description,
    metadata: {
      connectionId: connection.id,
      connectionName: connection.name,
      connectionType: connection.dbType,
      host: connection.host,
      port: connection.port,
      isConnected: status === 'connected',
      is_container: true,
      // Lets menus tell the InfluxDB generations apart; the node type alone does not.
      version: connection.version,
    },
    isLoading: status === 'connecting',
    error,
    isConnected: status === 'connected',
    isSystem: false,
  };
}

export function nodeConnectionId(node: Pick<ExplorerNode, 'metadata'>): string {
  return node.metadata.connectionId ?? '';
}

//! The back end names IoTDB's management nodes alike for every connection ("Functions"); the tree
//! keys them by connection and keeps the back end's id for asking about them.
export function scopeToConnection(node: BackendTreeNode, connectionId: string): BackendTreeNode {
  return {
    ...node,
    id: `${connectionId}/${node.id}`,
    metadata: { ...(node.metadata ?? {}), backend_id: node.id },
  };
}

/** The id the back end knows a node by. */
export function backendNodeId(node: ExplorerNode): string {
  const id = node.metadata.backend_id;
  return typeof id === 'string' ? id : node.id;
}

// System-node filter of the explorer's switch. A database's retention policies are the user's
// own and stay in view (the default one marked).
const SYSTEM_TYPES = [
  'system_database',
  'system_bucket',
  'system_info',
  'version_info',
  'schema_template',
  'function',
  'trigger',
];
// Whether a node type is a system one, per type as the server spells it: the filter asks it of
// every child of a database.
const systemTypes = new Map<string, boolean>();

// The last type asked about and its answer: a database's children are mostly of one type, and
// comparing a short text is quicker than hashing each child's own copy of it for the map.
let lastType = '';
let lastSystemType = false;

export function isSystemNode(node: ExplorerNode): boolean {
  const type = node.nodeType;
  if (type === 'connection') return false;
  let systemType: boolean | undefined = type === lastType ? lastSystemType : systemTypes.get(type);
  if (systemType === undefined) {
    systemType = SYSTEM_TYPES.includes(normalizeNodeType(type));
    if (systemTypes.size < 256) systemTypes.set(type, systemType);
  }
  lastType = type;
  lastSystemType = systemType;
  return systemType || node.name.charCodeAt(0) === 95; // '_'
}

/**
 * What the tree shows for a node: a node the program names itself (an IoTDB management container)
 * in the page's words from its label key, any other by the name the server gave it.
 */
export function nodeLabel(
  node: { name: string; metadata: Pick<ExplorerNodeMetadata, 'label_key' | 'label_value'> },
  t: (key: string, options?: { value: string }) => string,
): string {
  const key = node.metadata.label_key;
  return key ? t(`programNodes.${key}`, { value: node.metadata.label_value ?? '' }) : node.name;
}

//! A copy that keeps the nodes whose shown name (`label`) contains the text, and their ancestors.
//! Only loaded nodes take part.
export function filterBySearch(
  nodes: readonly ExplorerNode[],
  search: string,
  label: (node: ExplorerNode) => string = (node) => node.name,
): ExplorerNode[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return nodes as ExplorerNode[];
  const visit = (node: ExplorerNode): ExplorerNode | null => {
    const keptChildren = (node.children ?? []).map(visit).filter((child): child is ExplorerNode => child !== null);
    if (label(node).toLowerCase().includes(needle) || keptChildren.length > 0)
      // Rows still being read are not found yet: no room is kept for them.
      return { ...node, children: keptChildren, childrenToCome: undefined };
    return null;
  };
  return nodes.map(visit).filter((node): node is ExplorerNode => node !== null);
}

//! Replaces the node with the given id by `update(node)`, copying only the path from the root.
export function updateNodeById(
  nodes: readonly ExplorerNode[],
  id: string,
  update: (node: ExplorerNode) => ExplorerNode,
): ExplorerNode[] {
  let changed = false;
  const next = nodes.map((node) => {
    if (node.id === id) {
      changed = true;
      return update(node);
    }
    if (!node.children || node.children.length === 0) return node;
    const children = updateNodeById(node.children, id, update);
    if (children === node.children) return node;
    changed = true;
    return { ...node, children };
  });
  return changed ? next : (nodes as ExplorerNode[]);
}

export function findNode(nodes: readonly ExplorerNode[], id: string): ExplorerNode | undefined {
  for (const node of nodes) {
    if (node.id === id) return node;
    const found = node.children ? findNode(node.children, id) : undefined;
    if (found) return found;
  }
  return undefined;
}

export function findParent(
  nodes: readonly ExplorerNode[],
  id: string,
  parent?: ExplorerNode,
): ExplorerNode | undefined {
  for (const node of nodes) {
    if (node.id === id) return parent;
    const found = node.children ? findParent(node.children, id, node) : undefined;
    if (found) return found;
  }
  return undefined;
}

export function descendantIds(node: ExplorerNode): string[] {
  const ids: string[] = [];
  const walk = (current: ExplorerNode) => {
    ids.push(current.id);
    for (const child of current.children ?? []) walk(child);
  };
  walk(node);
  return ids;
}

const NO_CHILDREN: readonly string[] = Object.freeze([]);
const NO_NODES: readonly ExplorerNode[] = Object.freeze([]);

//! The tree's nodes under the filter. The rows are read by walking the nodes themselves; the index
//! by id is built only when something asks a node by its id (a database may hold tens of
//! thousands of children, and the tree is read again whenever one node changes).
export class TreeDataLoader {
  private roots: readonly ExplorerNode[] = [];
  private rootChildrenIds: string[] = [];
  private dataMap: Map<string, ExplorerNode> | undefined;
  private childrenMap: Map<string, string[]> | undefined;
  // Each node's children after the filter, worked out once per list and filter: the tree reads
  // its nodes again whenever one of them changes, and a database's list stays the same.
  private static shown = new WeakMap<
    readonly ExplorerNode[],
    { filter: (node: ExplorerNode) => boolean; kept: readonly ExplorerNode[] }
  >();
  private filterFn: ((node: ExplorerNode) => boolean) | undefined;

  constructor(nodes: readonly ExplorerNode[] = [], filter?: (node: ExplorerNode) => boolean) {
    this.updateData(nodes, filter);
  }

  updateData(nodes: readonly ExplorerNode[], filter?: (node: ExplorerNode) => boolean): void {
    this.roots = nodes;
    this.rootChildrenIds = nodes.map((node) => node.id);
    this.dataMap = undefined;
    this.childrenMap = undefined;
    if (filter !== undefined) this.filterFn = filter;
  }

  setFilter(filter: ((node: ExplorerNode) => boolean) | undefined): void {
    this.filterFn = filter;
  }

  rootNodes(): readonly ExplorerNode[] {
    return this.roots;
  }

  /** A node's children that pass the filter. */
  shownChildren(node: ExplorerNode): readonly ExplorerNode[] {
    const children = node.children;
    if (!children || children.length === 0) return NO_NODES;
    const filter = this.filterFn;
    if (!filter) return children;
    const known = TreeDataLoader.shown.get(children);
    if (known && known.filter === filter) return known.kept;
    const filtered = children.filter(filter);
    const kept = filtered.length === children.length ? children : filtered;
    TreeDataLoader.shown.set(children, { filter, kept });
    return kept;
  }

  private byId(): Map<string, ExplorerNode> {
    if (!this.dataMap) {
      const dataMap = new Map<string, ExplorerNode>();
      const childrenMap = new Map<string, string[]>();
      const walk = (list: readonly ExplorerNode[]) => {
        for (const node of list) {
          dataMap.set(node.id, node);
          if (!node.children || node.children.length === 0) continue;
          childrenMap.set(
            node.id,
            node.children.map((child) => child.id),
          );
          walk(node.children);
        }
      };
      walk(this.roots);
      this.dataMap = dataMap;
      this.childrenMap = childrenMap;
    }
    return this.dataMap;
  }

  getItem(id: string): ExplorerNode | undefined {
    const node = this.byId().get(id);
    if (!node && id !== 'root') logger.debug(`[TreeDataLoader] 未找到节点: ${id}`);
    return node;
  }

  getChildren(id: string): readonly string[] {
    if (id === 'root') return this.rootChildrenIds;
    const node = this.byId().get(id);
    if (!node) return NO_CHILDREN;
    if (!this.filterFn) return this.childrenMap?.get(id) ?? NO_CHILDREN;
    return this.shownChildren(node).map((child) => child.id);
  }

  hasNode(id: string): boolean {
    return this.byId().has(id);
  }

  getNodeCount(): number {
    return this.byId().size;
  }

  getAllNodes(): ExplorerNode[] {
    return [...this.byId().values()];
  }

  clear(): void {
    this.updateData([]);
  }
}

export interface VisibleRow {
  id: string;
  node: ExplorerNode;
  level: number;
}

/** A run of consecutive siblings among the shown rows, from the row at `start` on. */
interface RowRun {
  nodes: readonly ExplorerNode[];
  from: number;
  to: number;
  level: number;
  start: number;
}

//! The rows the tree shows, read by position: every top-level node, and the children of expanded
//! nodes. A database's tens of thousands of children stay in their list as runs; a row is made
//! only when it is read.
export class VisibleRows {
  readonly length: number;
  private readonly runs: RowRun[] = [];

  constructor(loader: TreeDataLoader, expanded: ReadonlySet<string>) {
    let count = 0;
    const walk = (nodes: readonly ExplorerNode[], level: number) => {
      let from = 0;
      for (let index = 0; index < nodes.length; index += 1) {
        const node = nodes[index]!;
        // Only an expanded node with children starts a new run; most of a database's children
        // have none loaded, and are passed over without looking their ids up.
        if (!node.children || node.children.length === 0 || !expanded.has(node.id)) continue;
        this.runs.push({ nodes, from, to: index + 1, level, start: count });
        count += index + 1 - from;
        from = index + 1;
        walk(loader.shownChildren(node), level + 1);
        const toCome = node.childrenToCome ?? 0;
        if (toCome > 0) {
          this.runs.push({ nodes: NO_NODES, from: 0, to: 0, level: level + 1, start: count });
          count += toCome;
        }
      }
      if (from < nodes.length) {
        this.runs.push({ nodes, from, to: nodes.length, level, start: count });
        count += nodes.length - from;
      }
    };
    walk(loader.rootNodes(), 0);
    this.length = count;
  }

  /** The row at `index`; undefined outside the list, and for the room kept for rows still to come. */
  at(index: number): VisibleRow | undefined {
    if (index < 0 || index >= this.length) return undefined;
    let low = 0;
    let high = this.runs.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.runs[middle]!.start <= index) low = middle;
      else high = middle - 1;
    }
    const run = this.runs[low]!;
    const node = run.nodes[run.from + index - run.start];
    return node ? { id: node.id, node, level: run.level } : undefined;
  }

  indexOf(id: string): number {
    for (const run of this.runs) {
      for (let index = run.from; index < run.to; index += 1)
        if (run.nodes[index]!.id === id) return run.start + index - run.from;
    }
    return -1;
  }

  slice(first: number, end: number): VisibleRow[] {
    const rows: VisibleRow[] = [];
    for (let index = Math.max(0, first); index < Math.min(end, this.length); index += 1) {
      const row = this.at(index);
      if (row) rows.push(row);
    }
    return rows;
  }
}
