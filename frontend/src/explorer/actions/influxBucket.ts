// An InfluxDB 2.x bucket; the databases a 2.x connection lists are its buckets too.
import { SchemaApi } from '../api/schemaApi';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import {
  copyDatabaseName,
  entry,
  exportMetadata,
  favouriteEntries,
  icons,
  openingGroup,
  isInflux2,
  ta,
  te,
} from './shared';
import type { Action, NodeKindTable } from './types';

const bucketInfo: Action = async ({ node, connectionId, host }) => {
  const info = await SchemaApi.bucketInfo(connectionId, node.name);
  host.showPanel({ key: 'details', title: ta('bucket_info_title'), subtitle: node.name, value: info });
};

const updateRetention: Action = async ({ node, connectionId, host }) => {
  const info = await SchemaApi.bucketInfo(connectionId, node.name);
  host.showPanel({
    key: 'updateBucketRetention',
    connectionId,
    bucket: node.name,
    retentionPeriod: Number(info?.retentionPeriod ?? 0),
    node,
  });
};

const deleteBucket: Action = ({ node, connectionId, host }) =>
  host.askToDrop(
    te('confirm.dropBucketTitle'),
    te('confirm.dropBucketMessage', { name: node.name }),
    node,
    async () => {
      await SchemaApi.bucketInfo(connectionId, node.name);
      await SchemaApi.deleteBucket(connectionId, node.name);
      useOpenedDatabasesStore.getState().closeDatabase(connectionId, node.name);
    },
  );

export const influxBucketTable: NodeKindTable = {
  kind: 'influx-bucket',
  matches: (type, node, version) =>
    type === 'bucket' ||
    type === 'system_bucket' ||
    ((type === 'database' || type === 'system_database') && isInflux2(node, version)),
  groups: [
    openingGroup('bucket_operations', 'bucket'),
    {
      heading: 'data_management',
      entries: [
        entry('bucket_info', 'bucket_info', icons.info, bucketInfo),
        entry('update_bucket_retention', 'update_bucket_retention', icons.timer, updateRetention),
        entry('export_metadata', 'export_metadata', icons.download, exportMetadata),
      ],
    },
    { entries: [entry('copy_bucket_name', 'copy_bucket_name', icons.copy, copyDatabaseName), ...favouriteEntries] },
    { entries: [entry('delete_bucket', 'delete_bucket', icons.trash, deleteBucket, { destructive: true })] },
  ],
};
