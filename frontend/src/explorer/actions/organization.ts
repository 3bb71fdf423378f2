// An InfluxDB 2.x organization.
import { notify } from '@connections';

import { SchemaApi } from '../api/schemaApi';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { createBucket } from './connection';
import { copyNodeName, entry, icons, refreshHere, ta, te, whenClosed, whenOpened } from './shared';
import type { Action, NodeKindTable } from './types';

const organizationInfo: Action = async ({ node, connectionId, host }) => {
  const info = await SchemaApi.organizationInfo(connectionId, node.name);
  host.showPanel({ key: 'details', title: ta('organization_info_title'), subtitle: node.name, value: info });
};

const closeOrganization: Action = ({ node, connectionId }) => {
  useOpenedDatabasesStore.getState().closeOrganization(connectionId, node.name);
  notify.success(te('notice.closed_organization', { name: node.name }));
};

export const organizationTable: NodeKindTable = {
  kind: 'organization',
  matches: (type) => type === 'organization',
  groups: [
    {
      heading: 'organization_operations',
      entries: [
        entry('close_organization', 'close_organization', icons.close, closeOrganization, { when: whenOpened }),
        entry('open_organization', 'open_organization', icons.open, ({ node, host }) => host.activateNode(node), {
          when: whenClosed,
        }),
        entry('refresh_organization', 'refresh', icons.refresh, refreshHere),
        entry('organization_info', 'organization_info', icons.info, organizationInfo),
      ],
    },
    { heading: 'manage_buckets', entries: [entry('create_bucket', 'create_bucket', icons.plus, createBucket)] },
    { entries: [entry('copy_organization_name', 'copy_organization_name', icons.copy, copyNodeName)] },
  ],
};
