// An object store's bucket in the tree: it opens in the store's own tab.
import { requestBucketDialog } from '@object-storage';

import { copyNodeName, entry, icons, openTable, refreshHere } from './shared';
import type { Action, NodeKindTable } from './types';

const bucketPermissions: Action = ({ node, connectionId, record, host }) => {
  const bucket = node.metadata.bucket ?? node.name;
  host.openObjectStorage?.(connectionId, record?.name ?? 'S3', bucket);
  requestBucketDialog(connectionId, bucket, 'permissions');
};

export const storageBucketTable: NodeKindTable = {
  kind: 'storage-bucket',
  matches: (type) => type === 'storage_bucket',
  groups: [
    {
      heading: 'bucket_operations',
      entries: [
        entry('open_storage_bucket', 'open_bucket', icons.open, openTable),
        entry('bucket_permissions', 'bucket_permissions', icons.shield, bucketPermissions),
        entry('refresh', 'refresh', icons.refresh, refreshHere),
      ],
    },
    { entries: [entry('copy_name', 'copy_name', icons.copy, copyNodeName)] },
  ],
};
