// Where a node sits among the favourites: its connection, database, table and name.
import { nodeConnectionId, normalizeNodeType, type ExplorerNode } from './treeModel';

/** The favourite path of a node: connection id, then database, table and field or tag. */
export function favoritePathOf(node: ExplorerNode): string {
  const connectionId = nodeConnectionId(node);
  const type = normalizeNodeType(node.nodeType);
  const database = String(node.metadata.database ?? node.metadata.databaseName ?? node.metadata.storageGroup ?? '');
  const table = String(node.metadata.measurement ?? node.metadata.tableName ?? node.metadata.devicePath ?? '');
  if (type === 'connection') return connectionId;
  if (['database', 'system_database', 'database3x', 'storage_group', 'bucket', 'system_bucket'].includes(type))
    return `${connectionId}/${database || node.name}`;
  if (type === 'measurement' || type === 'table' || type === 'device')
    return `${connectionId}/${database}/${table || node.name}`;
  return `${connectionId}/${database}/${table}/${node.name}`;
}
