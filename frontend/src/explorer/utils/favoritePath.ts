// Where a node sits among the favourites: its connection, database, table and name.
import { nodeConnectionId, normalizeNodeType, type ExplorerNode } from './treeModel';

const IOTDB_PLACED = ['device', 'timeseries', 'aligned_timeseries'];

/** The favourite path of a node: connection id, then database, table and field or tag. */
export function favoritePathOf(node: ExplorerNode): string {
  const connectionId = nodeConnectionId(node);
  const type = normalizeNodeType(node.nodeType);
  const { metadata } = node;
  // A device and its timeseries sit in a storage group as a measurement sits in its database; a
  // timeseries's "table" is its own last node, as favourites saved before recorded it.
  const database = (IOTDB_PLACED.includes(type) ? metadata.storage_group : metadata.database) ?? '';
  const table = (type === 'device' ? metadata.device_path : metadata.measurement) ?? '';
  if (type === 'connection') return connectionId;
  if (['database', 'system_database', 'database3x', 'storage_group', 'bucket', 'system_bucket'].includes(type))
    return `${connectionId}/${database || node.name}`;
  if (type === 'measurement' || type === 'table' || type === 'device')
    return `${connectionId}/${database}/${table || node.name}`;
  return `${connectionId}/${database}/${table}/${node.name}`;
}
