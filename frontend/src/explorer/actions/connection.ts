// A connection's menu: testing, connecting, its databases or buckets, and its own record.
import { notify, useConnectionStore } from '@connections';
import { translate } from '@i18n';

import { explorerError } from '../utils/errors';
import { connectionNodeId, type ExplorerNode } from '../utils/treeModel';
import { connectFirst, copyNodeName, entry, favouriteEntries, icons, isInflux2, MOD, ta } from './shared';
import type { Action, MenuContext, NodeKindTable } from './types';

const tc = (key: string) => translate(`connections:${key}`);

const testConnection: Action = async ({ connectionId }) => {
  const store = useConnectionStore.getState();
  if (await store.testConnection(connectionId)) notify.success(tc('test_success'));
  else
    notify.error(`${tc('test_failed')}: ${explorerError(store.getTableConnectionStatus(connectionId)?.error ?? '')}`);
};

const refreshConnection: Action = ({ node, connectionId, host }) => {
  host.refreshNode(connectionNodeId(connectionId));
  notify.success(ta('refreshed', { name: node.name }));
};

const createDatabase: Action = ({ node, connectionId, record, iotdb, host }) => {
  const version = record?.version ?? '';
  // A 2.x keeps buckets; a 3.x server creates databases through its own API.
  if (!iotdb && version.includes('2')) {
    notify.error(ta('create_database_unsupported'));
    return;
  }
  host.openDialog('createDatabase', { connectionId, metadata: node.metadata, node });
};

/** Also the organization's: the new bucket's parent lists it. */
export const createBucket: Action = ({ node, connectionId, names, host }) => {
  const target = node.nodeType === 'connection' ? node : (host.parentOf(node) ?? node);
  host.openDialog('createDatabase', {
    connectionId,
    metadata: { organization: names.organization || node.name },
    node: target,
  });
};

export const manageTemplates: Action = ({ node, connectionId, host }) =>
  host.showPanel({ key: 'iotdbTemplate', connectionId, mode: 'list', node });

const iotdbNode = (_: MenuContext, node: ExplorerNode) => node.dbType.toLowerCase() === 'iotdb';

export const connectionTable: NodeKindTable = {
  kind: 'connection',
  matches: (type) => type === 'connection',
  groups: [
    {
      heading: 'connection_operations',
      entries: [
        entry('test_connection', 'test_connection', icons.link, testConnection),
        entry('refresh_connection', 'refresh_connection', icons.refresh, refreshConnection, {
          hint: `${MOD}R`,
          disabledBy: connectFirst,
        }),
      ],
    },
    {
      heading: 'manage_buckets',
      when: (context, node) => isInflux2(node, context.version),
      entries: [entry('create_bucket', 'create_bucket', icons.plus, createBucket, { disabledBy: connectFirst })],
    },
    {
      heading: 'database_management',
      when: (context, node) => !isInflux2(node, context.version) && node.dbType !== 'object-storage',
      entries: [
        entry('create_database', 'create_database', icons.database, createDatabase, {
          disabledBy: connectFirst,
          when: (context, node) => !iotdbNode(context, node),
        }),
        entry('create_database', 'create_storage_group', icons.database, createDatabase, {
          disabledBy: connectFirst,
          when: iotdbNode,
        }),
        entry('manage_templates', 'manage_templates', icons.open, manageTemplates, {
          disabledBy: connectFirst,
          when: iotdbNode,
        }),
      ],
    },
    {
      heading: 'connection_management',
      entries: [
        entry('connection_info', 'connection_info', icons.info, ({ connectionId, host }) =>
          host.showDetail(connectionId),
        ),
        entry('connection_properties', 'connection_properties', icons.edit, ({ record, host }) => {
          if (record) host.editConnection(record);
        }),
        entry('copy_connection_name', 'copy_connection_name', icons.copy, copyNodeName),
        ...favouriteEntries,
      ],
    },
    {
      entries: [
        // The menu has confirmed disconnecting and deleting already.
        entry(
          'disconnect',
          'disconnect',
          icons.unplug,
          ({ connectionId, host }) => host.disconnectConnection(connectionId),
          {
            when: (context) => context.connected,
          },
        ),
        entry('connect', 'connect', icons.plug, ({ connectionId, host }) => host.toggleConnection(connectionId), {
          when: (context) => !context.connected,
        }),
        entry(
          'delete_connection',
          'delete_connection',
          icons.trash,
          ({ connectionId, host }) => host.deleteConnection(connectionId),
          {
            destructive: true,
            disabledBy: (context) => (context.connected ? 'reason_disconnect_first' : undefined),
          },
        ),
      ],
    },
  ],
};
