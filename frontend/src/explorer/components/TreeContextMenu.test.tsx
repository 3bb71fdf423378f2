import { describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({ ...(await original<object>()) }));

import type { ExplorerNode } from '../utils/treeModel';
import { buildMenu } from './TreeContextMenu';

function node(
  nodeType: string,
  extra: Partial<ExplorerNode> = {},
  metadata: Record<string, unknown> = {},
): ExplorerNode {
  return {
    id: 'n',
    name: 'n',
    nodeType,
    dbType: 'influxdb',
    metadata: { connectionId: 'c', ...metadata },
    isLoading: false,
    isSystem: false,
    ...extra,
  };
}

const ids = (groups: ReturnType<typeof buildMenu>) =>
  groups.flatMap((group) => group.items.map((item) => `${item.id}${item.disabled ? '(disabled)' : ''}`));

describe('tree context menu', () => {
  const rows = [
    {
      name: 'connected 1.x',
      node: node('connection', {}, { version: '1.x' }),
      connected: true,
      has: ['disconnect', 'delete_connection(disabled)', 'create_database'],
      lacks: ['connect'],
    },
    {
      name: 'disconnected 1.x',
      node: node('connection', {}, { version: '1.x' }),
      connected: false,
      has: ['connect', 'delete_connection'],
      lacks: ['disconnect'],
    },
    {
      name: '2.x offers no database creation',
      node: node('connection', {}, { version: '2.x' }),
      connected: true,
      has: ['connection_info'],
      lacks: ['create_database'],
    },
    {
      name: '3.x offers no database creation',
      node: node('connection', {}, { version: '3.x' }),
      connected: true,
      has: ['connection_info'],
      lacks: ['create_database'],
    },
    {
      name: 'IoTDB manages templates',
      node: node('connection', { dbType: 'iotdb' }),
      connected: true,
      has: ['create_database', 'manage_templates'],
      lacks: [],
    },
    {
      name: '1.x database may be dropped',
      node: node('database', {}, { version: '1.x' }),
      connected: true,
      has: ['open_database', 'manage_retention_policies', 'delete_database'],
      lacks: [],
    },
    {
      name: '3.x database cannot be dropped',
      node: node('database3x'),
      connected: true,
      has: ['open_database'],
      lacks: ['delete_database', 'manage_retention_policies'],
    },
    {
      name: 'default policy has no delete',
      node: node('retention_policy', {}, { default: true }),
      connected: true,
      has: ['edit_retention_policy'],
      lacks: ['delete_retention_policy'],
    },
    {
      name: 'other policy may be deleted',
      node: node('retention_policy', {}, { default: false }),
      connected: true,
      has: ['delete_retention_policy'],
      lacks: [],
    },
    {
      name: 'measurement',
      node: node('measurement'),
      connected: true,
      has: ['table_info', 'copy_select_statement', 'delete_table'],
      lacks: [],
    },
  ];
  for (const row of rows) {
    it(row.name, () => {
      const items = ids(buildMenu(row.node, { connected: row.connected, opened: false }));
      for (const id of row.has) expect(items).toContain(id);
      for (const id of row.lacks) expect(items.filter((item) => item.replace('(disabled)', '') === id)).toEqual([]);
    });
  }
});
