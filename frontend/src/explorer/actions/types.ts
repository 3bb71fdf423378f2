// What a tree node's menu entry is: its label, when it shows, and the action it runs.
import type { ReactNode } from 'react';

import type { ConnectionConfig } from '@connections';

import type { RetentionPolicy } from '../api/schemaApi';
import type { ExplorerNode, ExplorerNodeMetadata } from '../utils/treeModel';

export interface MenuContext {
  connected: boolean;
  opened: boolean;
  /** Whether the node is among the favourites. */
  favorite?: boolean;
  /** The InfluxDB generation of the node's connection ("1.x", "2.x", "3.x"), when known. */
  version?: string;
}

/** One dialog of the explorer's panel host at a time: its key and what the action fetched for it. */
export type PanelDialog = { key: string } & Record<string, unknown>;

/** The explorer's own dialogs, each open while its entry is set. */
export type Dialogs = {
  createDatabase?: { connectionId: string; metadata?: ExplorerNodeMetadata; node: ExplorerNode };
  retentionPolicy?: {
    mode: 'create' | 'view' | 'edit';
    connectionId: string;
    database: string;
    policy: RetentionPolicy | null;
    node: ExplorerNode;
  };
  retentionPolicies?: { connectionId: string; database: string; node: ExplorerNode };
  tableInfo?: { connectionId: string; database: string; tableName: string };
  createTimeseries?: { connectionId: string; devicePath: string; node: ExplorerNode };
  queryBuilder?: { connectionId: string; database: string; table: string };
};

/** What the explorer lends its actions: the tree, its dialogs and the page's tabs. */
export interface ActionHost {
  refreshNode: (nodeId: string) => void;
  /** Fetches the whole tree again shortly (what was open opens again). */
  reloadTree: () => void;
  parentOf: (node: ExplorerNode) => ExplorerNode | undefined;
  askToDrop: (title: string, message: string, node: ExplorerNode, run: () => Promise<void>) => void;
  showPanel: (record: PanelDialog) => void;
  openDialog: <K extends keyof Dialogs>(key: K, value: NonNullable<Dialogs[K]>) => void;
  showDetail: (connectionId: string) => void;
  editConnection: (record: ConnectionConfig) => void;
  setLoading: (busy: boolean) => void;
  /** Runs a statement in a new tab (or opens it there when the page runs nothing itself). */
  runStatement: (statement: string, database: string, connectionId: string) => void;
  /** Opens a statement in a new tab without running it; absent when the page has no tabs. */
  openStatement?: (statement: string, database: string, connectionId: string) => void;
  openObjectStorage?: (connectionId: string, connectionName: string, bucket: string) => void;
  activateNode: (node: ExplorerNode) => void;
  openTable: (node: ExplorerNode) => void;
  toggleConnection: (connectionId: string) => Promise<void>;
  disconnectConnection: (connectionId: string) => Promise<void>;
  deleteConnection: (connectionId: string) => Promise<void>;
}

/** The names an action reads off its node. */
export interface NodeNames {
  database: string;
  table: string;
  devicePath: string;
  /** The storage group of a device. */
  deviceGroup: string;
  seriesPath: string;
  templateName: string;
  organization: string;
}

export interface ActionContext {
  node: ExplorerNode;
  connectionId: string;
  record: ConnectionConfig | undefined;
  names: NodeNames;
  iotdb: boolean;
  host: ActionHost;
  /** The id of the entry chosen (entries that share an action tell themselves apart by it). */
  action: string;
}

export type Action = (context: ActionContext) => void | Promise<void>;

export type MenuCondition = (context: MenuContext, node: ExplorerNode) => boolean;

export interface ActionEntry {
  id: string;
  /** A key under "context_menu." of the "menu" namespace. */
  label: string;
  icon: ReactNode;
  hint?: string;
  destructive?: boolean;
  /** Whether the entry shows; always when absent. */
  when?: MenuCondition;
  /** Why the entry cannot be chosen now (a key under "context_menu."), else nothing. */
  disabledBy?: (context: MenuContext) => string | undefined;
  submenu?: ActionEntry[];
  run?: Action;
}

export interface ActionGroup {
  heading?: string;
  when?: MenuCondition;
  entries: ActionEntry[];
}

export interface NodeKindTable {
  kind: string;
  /** Whether a node of this (normalised) type belongs to the table. */
  matches: (type: string, node: ExplorerNode, version?: string) => boolean;
  groups: ActionGroup[];
}
