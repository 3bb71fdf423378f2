import { describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({ ...(await original<object>()) }));

import type { ExplorerNode } from '../utils/treeModel';
import { buildMenu, confirmPlacement } from './TreeContextMenu';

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
  groups.flatMap((group) =>
    group.items.flatMap((item) =>
      [item, ...(item.submenu ?? [])].map((entry) => `${entry.id}${entry.disabled ? '(disabled)' : ''}`),
    ),
  );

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
      // A 3.x server creates and drops databases through its own API; a 2.x keeps buckets instead.
      name: '3.x offers database creation',
      node: node('connection', {}, { version: '3.x' }),
      connected: true,
      has: ['connection_info', 'create_database'],
      lacks: ['create_bucket'],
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
      name: '3.x database may be dropped, it has no retention policies',
      node: node('database3x'),
      connected: true,
      has: ['open_database', 'delete_database'],
      lacks: ['manage_retention_policies'],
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
    {
      name: '2.x connection creates buckets',
      node: node('connection', {}, { version: '2.x' }),
      connected: true,
      has: ['create_bucket', 'disconnect'],
      lacks: ['create_database', 'manage_templates'],
    },
    {
      name: 'database of a 2.x connection is a bucket',
      node: node('database', {}, { version: '2.x' }),
      connected: true,
      has: [
        'open_bucket',
        'bucket_info',
        'update_bucket_retention',
        'export_metadata',
        'copy_bucket_name',
        'delete_bucket',
      ],
      lacks: ['delete_database', 'manage_retention_policies', 'copy_use_statement'],
    },
    {
      name: 'organization',
      node: node('organization'),
      connected: true,
      has: [
        'open_organization',
        'refresh_organization',
        'organization_info',
        'create_bucket',
        'copy_organization_name',
      ],
      lacks: [],
    },
    {
      name: 'measurement offers every table action with a command',
      node: node('measurement'),
      connected: true,
      has: [
        'view_table_data',
        'query_table',
        'query_builder',
        'refresh_table',
        'generate_select_query',
        'generate_count_query',
        'generate_recent_query',
        'generate_aggregate_query',
        'table_statistics',
        'data_preview',
        'export_table_data',
        'import_table_data',
        'table_designer',
        'copy_table_name',
        'add_favorite',
      ],
      lacks: [],
    },
    {
      name: 'field',
      node: node('field'),
      connected: true,
      has: ['query_field', 'field_max', 'field_min', 'field_avg', 'field_sum', 'field_count', 'copy_field_name'],
      lacks: [],
    },
    {
      name: 'tag',
      node: node('tag'),
      connected: true,
      has: ['query_tag', 'tag_values', 'generate_filter_query', 'copy_tag_name'],
      lacks: [],
    },
    {
      name: 'storage group',
      node: node('storage_group', { dbType: 'iotdb' }),
      connected: true,
      has: ['open_database', 'create_device', 'show_devices', 'database_info', 'export_metadata', 'delete_database'],
      lacks: [],
    },
    {
      name: 'device',
      node: node('device', { dbType: 'iotdb' }),
      connected: true,
      has: [
        'view_device_data',
        'query_builder',
        'refresh_device',
        'create_timeseries',
        'show_timeseries',
        'import_table_data',
        'device_info',
        'mount_template_to_device',
        'copy_device_name',
        'delete_device',
      ],
      lacks: [],
    },
    {
      name: 'timeseries',
      node: node('timeseries', { dbType: 'iotdb' }),
      connected: true,
      has: ['query_timeseries', 'timeseries_info', 'timeseries_stats', 'copy_timeseries_name', 'delete_timeseries'],
      lacks: [],
    },
    {
      name: 'template item',
      node: node('schema_template', { dbType: 'iotdb' }, { is_container: false }),
      connected: true,
      has: [
        'view_template',
        'edit_template',
        'mount_template',
        'unmount_template',
        'copy_template_name',
        'delete_template',
      ],
      lacks: [],
    },
    {
      name: 'templates container manages templates',
      node: node('schema_template', { dbType: 'iotdb' }, { is_container: true }),
      connected: true,
      has: ['refresh', 'manage_templates', 'management_details'],
      lacks: ['delete_template'],
    },
    {
      name: 'a disconnected connection is refreshed only after connecting',
      node: node('connection', {}, { version: '1.x' }),
      connected: false,
      has: ['refresh_connection(disabled)', 'create_database(disabled)'],
      lacks: [],
    },
  ];
  it('says why an item is disabled and shows Ctrl shortcuts', () => {
    const items = buildMenu(node('connection', {}, { version: '1.x' }), { connected: true, opened: false }).flatMap(
      (group) => group.items,
    );
    expect(items.find((item) => item.id === 'delete_connection')?.reason).toBe('context_menu.reason_disconnect_first');
    expect(items.find((item) => item.id === 'refresh_connection')?.hint).toBe('Ctrl+R');
  });
  for (const row of rows) {
    it(row.name, () => {
      const items = ids(buildMenu(row.node, { connected: row.connected, opened: false }));
      for (const id of row.has) expect(items).toContain(id);
      for (const id of row.lacks) expect(items.filter((item) => item.replace('(disabled)', '') === id)).toEqual([]);
    });
  }
});

describe('inline confirmation placement', () => {
  const viewport = { width: 1400, height: 900 };
  it.each([
    // Above and left of the pointer in the middle of the window.
    { name: 'middle', point: { x: 700, y: 450 }, want: { left: 402, top: 290 } },
    // Near the top-left corner it goes below and right of the pointer.
    { name: 'top left', point: { x: 30, y: 20 }, want: { left: 40, top: 30 } },
    // Near the bottom-right corner it stays 16 px inside the window.
    { name: 'bottom right', point: { x: 1395, y: 895 }, want: { left: 1096, top: 734 } },
    // Near the right edge only: left of the pointer, which keeps it inside.
    { name: 'right edge', point: { x: 1390, y: 400 }, want: { left: 1092, top: 240 } },
  ])('$name', ({ point, want }) => {
    expect(confirmPlacement(point, viewport)).toEqual(want);
  });
});
