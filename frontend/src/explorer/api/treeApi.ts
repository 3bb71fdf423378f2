// The schema-explorer commands the tree uses.
import { invoke } from '@core';

import type { BackendTreeNode } from '../utils/treeModel';

export const TreeApi = {
  getTreeNodes(connectionId: string): Promise<BackendTreeNode[]> {
    return invoke('get_tree_nodes', { connectionId }) as unknown as Promise<BackendTreeNode[]>;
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
