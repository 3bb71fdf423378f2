// What the tree view shows and offers its host, shared by its hooks.
import type { ExplorerConnection, ExplorerNode } from '../../utils/treeModel';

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

/** The handlers' view of the latest state, read through a ref. */
export interface Latest {
  onDoubleClick: (node: ExplorerNode) => void;
  handleToggle: (id: string) => Promise<void>;
  toggleExpand: (id: string, expand?: boolean) => void;
  expanded: Set<string>;
}
