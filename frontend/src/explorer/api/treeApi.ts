// The schema-explorer commands the tree uses.
import { invoke } from '@core';

import type { BackendTreeNode } from '../utils/treeModel';

export const TreeApi = {
  getTreeNodes(connectionId: string): Promise<BackendTreeNode[]> {
    return invoke('get_tree_nodes', { connectionId }) as unknown as Promise<BackendTreeNode[]>;
  },
  getRetentionPolicies(
    connectionId: string,
    database: string,
  ): Promise<{ name: string; duration?: string; shardGroupDuration?: string; default?: boolean }[]> {
    return invoke('get_retention_policies', { connectionId, database }) as unknown as Promise<
      { name: string; duration?: string; shardGroupDuration?: string; default?: boolean }[]
    >;
  },
  getTreeChildren(
    connectionId: string,
    parentNodeId: string,
    nodeType: string,
    metadata: Record<string, unknown> | null,
  ): Promise<BackendTreeNode[]> {
    return invoke('get_tree_children', { connectionId, parentNodeId, nodeType, metadata }) as unknown as Promise<
      BackendTreeNode[]
    >;
  },
};
