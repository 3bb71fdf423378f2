// The schema-explorer commands the tree uses.
import { invoke, type AnyNodeMetadata } from '@core';

import type { BackendTreeNode } from '../utils/treeModel';

export const TreeApi = {
  getTreeNodes(connectionId: string): Promise<BackendTreeNode[]> {
    return invoke('get_tree_nodes', { connectionId });
  },
  getRetentionPolicies(
    connectionId: string,
    database: string,
  ): Promise<{ name: string; duration?: string; shardGroupDuration?: string; default?: boolean }[]> {
    return invoke('get_retention_policies', { connectionId, database });
  },
  getTreeChildren(
    connectionId: string,
    parentNodeId: string,
    nodeType: string,
    metadata: AnyNodeMetadata | null,
  ): Promise<BackendTreeNode[]> {
    return invoke('get_tree_children', { connectionId, parentNodeId, nodeType, metadata });
  },
};
