// What the explorer tree has loaded, for screens that search it (the global search): the tree
// publishes its nodes here, and a found node is revealed through the "explorer-reveal-node" event.
import { normalizeNodeType, type ExplorerNode } from '../utils/treeModel';

export const REVEAL_NODE_EVENT = 'explorer-reveal-node';

export interface LoadedTreeMatch {
  node: ExplorerNode;
  /** The names of the node's ancestors, outermost first (the connection's name first). */
  path: string[];
  kind: 'connection' | 'database' | 'bucket' | 'organization' | 'measurement' | 'device' | 'tag' | 'field' | 'other';
}

let published: readonly ExplorerNode[] = [];

export function publishLoadedTree(nodes: readonly ExplorerNode[]): void {
  published = nodes;
}

const KINDS: Record<string, LoadedTreeMatch['kind']> = {
  connection: 'connection',
  database: 'database',
  system_database: 'database',
  database3x: 'database',
  storage_group: 'database',
  bucket: 'bucket',
  system_bucket: 'bucket',
  storage_bucket: 'bucket',
  organization: 'organization',
  measurement: 'measurement',
  table: 'measurement',
  device: 'device',
  tag: 'tag',
  field: 'field',
};

/** Loaded nodes whose name contains the keyword (any case), in tree order. */
export function searchLoadedTree(keyword: string, limit = 50): LoadedTreeMatch[] {
  const needle = keyword.trim().toLowerCase();
  if (needle === '') return [];
  const found: LoadedTreeMatch[] = [];
  const walk = (nodes: readonly ExplorerNode[], path: string[]): void => {
    for (const node of nodes) {
      if (found.length >= limit) return;
      if (node.name.toLowerCase().includes(needle)) {
        found.push({ node, path, kind: KINDS[normalizeNodeType(node.nodeType)] ?? 'other' });
      }
      if (node.children) walk(node.children, [...path, node.name]);
    }
  };
  walk(published, []);
  return found;
}

/** Asks the explorer to select, scroll to and open a node. */
export function revealNode(nodeId: string, open = true): void {
  document.dispatchEvent(new CustomEvent(REVEAL_NODE_EVENT, { detail: { nodeId, open } }));
}
