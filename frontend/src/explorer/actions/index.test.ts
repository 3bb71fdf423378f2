import { describe, expect, it, vi } from 'vitest';

vi.mock('@i18n', async (original) => ({ ...(await original<object>()) }));

import type { ExplorerNode } from '../utils/treeModel';
import { buildMenu, findAction, tableFor } from './index';

const node = (nodeType: string, dbType: string, metadata: Record<string, unknown> = {}): ExplorerNode => ({
  id: 'n',
  name: 'n',
  nodeType,
  dbType,
  metadata: { connectionId: 'c', ...metadata },
  isLoading: false,
  isSystem: false,
});

// Every entry a menu shows runs something: a chosen entry without an action would do nothing.
describe('node kind tables', () => {
  const rows = [
    { name: 'connection 1.x', node: node('connection', 'influxdb'), version: '1.x', kind: 'connection' },
    { name: 'connection 2.x', node: node('connection', 'influxdb2'), version: '2.x', kind: 'connection' },
    { name: 'IoTDB connection', node: node('connection', 'iotdb'), kind: 'connection' },
    { name: '1.x database', node: node('database', 'influxdb'), version: '1.x', kind: 'influx-database' },
    { name: '2.x database is a bucket', node: node('database', 'influxdb2'), version: '2.x', kind: 'influx-bucket' },
    { name: '2.x bucket', node: node('bucket', 'influxdb2'), kind: 'influx-bucket' },
    { name: 'organization', node: node('organization', 'influxdb2'), kind: 'organization' },
    { name: 'measurement', node: node('measurement', 'influxdb'), kind: 'measurement' },
    { name: 'field', node: node('field', 'influxdb'), kind: 'field' },
    { name: 'tag', node: node('tag', 'influxdb'), kind: 'tag' },
    { name: 'field group', node: node('field_group', 'influxdb'), kind: 'field-group' },
    { name: 'tag group', node: node('tag_group', 'influxdb'), kind: 'tag-group' },
    { name: 'retention policy', node: node('retention_policy', 'influxdb'), kind: 'retention-policy' },
    { name: 'storage group', node: node('storage_group', 'iotdb'), kind: 'storage-group' },
    { name: 'device', node: node('device', 'iotdb'), kind: 'device' },
    { name: 'timeseries', node: node('timeseries', 'iotdb'), kind: 'timeseries' },
    { name: 'template', node: node('schema_template', 'iotdb'), kind: 'template' },
    {
      name: 'templates container',
      node: node('schema_template', 'iotdb', { is_container: true }),
      kind: 'other',
    },
    { name: 'object store bucket', node: node('storage_bucket', 'object-storage'), kind: 'storage-bucket' },
  ];
  for (const row of rows) {
    it(row.name, () => {
      expect(tableFor(row.node, row.version).kind).toBe(row.kind);
      for (const connected of [true, false])
        for (const opened of [true, false])
          for (const favorite of [true, false]) {
            const groups = buildMenu(row.node, { connected, opened, favorite, version: row.version });
            const ids = groups.flatMap((group) => group.items.flatMap((item) => item.submenu ?? [item]));
            expect(ids.length).toBeGreaterThan(0);
            for (const item of ids) expect(findAction(row.node, row.version, item.id), item.id).toBeTypeOf('function');
          }
    });
  }
});
