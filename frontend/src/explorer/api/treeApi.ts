// The schema-explorer commands the tree uses.
import { invoke, invokeParsed, parseAnswer, type AnyNodeMetadata } from '@core';

import type { BackendTreeNode } from '../utils/treeModel';

// A listing is names and ids: a run of 16 digits, the one way a number in it can lose digits, is
// rare in its text, and looking for one there is quicker than walking tens of thousands of parsed
// nodes for it.
const LONG_DIGIT_RUN = /\d{16}/;
export const parseListing = (text: string): BackendTreeNode[] =>
  (LONG_DIGIT_RUN.test(text) ? parseAnswer(text) : JSON.parse(text)) as BackendTreeNode[];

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
    return invokeParsed('get_tree_children', { connectionId, parentNodeId, nodeType, metadata }, parseListing);
  },
};
