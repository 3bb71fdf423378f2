// An InfluxDB 1.x database (and a 3.x one, which offers less).
import { quoteInfluxName } from '@core';
import { SchemaApi } from '../api/schemaApi';
import { useOpenedDatabasesStore } from '../state/useOpenedDatabasesStore';
import { normalizeNodeType, type ExplorerNode } from '../utils/treeModel';
import {
  copyDatabaseName,
  copyText,
  entry,
  exportMetadata,
  favouriteEntries,
  icons,
  openingGroup,
  isInflux2,
  isInfluxV2orV3,
  MOD,
  ta,
  te,
} from './shared';
import type { Action, MenuContext, NodeKindTable } from './types';

const influx1 = (context: MenuContext, node: ExplorerNode) =>
  !isInfluxV2orV3(node, context.version) && normalizeNodeType(node.nodeType) !== 'database3x';
//! Databases of their own, which 2.x does not have (its buckets have menus of their own).
const ownDatabases = (context: MenuContext, node: ExplorerNode) => !isInflux2(node, context.version);

const showTables: Action = async ({ connectionId, names, host }) => {
  const tables = await SchemaApi.listMeasurements(connectionId, names.database);
  host.showPanel({
    key: 'tableList',
    database: names.database,
    tables: Array.isArray(tables) ? tables.map(String) : [],
  });
};

/** Also a storage group's: IoTDB's answer is shown as it stands. */
export const showDatabaseInfo: Action = async ({ connectionId, names, iotdb, host }) => {
  if (iotdb) {
    // The record's measurements are a storage group's devices.
    const { measurements, ...info } = await SchemaApi.databaseInfo(connectionId, names.database);
    const value = { ...info, devices: measurements };
    host.showPanel({ key: 'details', title: ta('storage_group_info_title'), subtitle: names.database, value });
  } else host.showPanel({ key: 'databaseInfo', connectionId, database: names.database });
};

const manageRetentionPolicies: Action = ({ node, connectionId, names, host }) =>
  host.openDialog('retentionPolicies', { connectionId, database: names.database, node });

/** Also a storage group's. */
export const dropDatabase: Action = ({ node, connectionId, names, iotdb, host }) =>
  host.askToDrop(
    te(iotdb ? 'confirm.dropStorageGroupTitle' : 'confirm.dropDatabaseTitle'),
    te(iotdb ? 'confirm.dropStorageGroupMessage' : 'confirm.dropDatabaseMessage', { name: names.database }),
    node,
    async () => {
      await SchemaApi.dropDatabase(connectionId, names.database);
      useOpenedDatabasesStore.getState().closeDatabase(connectionId, names.database);
    },
  );

export const influxDatabaseTable: NodeKindTable = {
  kind: 'influx-database',
  matches: (type) => type === 'database' || type === 'system_database' || type === 'database3x',
  groups: [
    openingGroup('database_operations', 'database', 'database', { hint: `${MOD}R` }),
    { heading: 'query_operations', entries: [entry('show_tables', 'show_tables', icons.list, showTables)] },
    {
      heading: 'data_management',
      entries: [
        entry('database_info', 'database_info', icons.info, showDatabaseInfo, { when: ownDatabases }),
        entry('manage_retention_policies', 'manage_retention_policies', icons.timer, manageRetentionPolicies, {
          when: influx1,
        }),
        entry('export_metadata', 'export_metadata', icons.download, exportMetadata),
      ],
    },
    {
      heading: 'copy_operations',
      entries: [
        entry('copy_database_name', 'copy_database_name', icons.copy, copyDatabaseName, { hint: `${MOD}C` }),
        entry('copy_use_statement', 'copy_use_statement', icons.copy, ({ names }) =>
          copyText(`USE ${quoteInfluxName(names.database)};`, ta('copied_statement')),
        ),
        ...favouriteEntries,
      ],
    },
    {
      when: ownDatabases,
      entries: [entry('delete_database', 'delete_database', icons.trash, dropDatabase, { destructive: true })],
    },
  ],
};
