// An IoTDB storage group (database).
import { IotdbApi } from '../api/iotdbApi';
import { dropDatabase, showDatabaseInfo } from './influxDatabase';
import { copyDatabaseName, entry, exportMetadata, favouriteEntries, icons, openingGroup } from './shared';
import type { Action, NodeKindTable } from './types';

const showDevices: Action = async ({ connectionId, names, host }) => {
  const devices = await IotdbApi.devices(connectionId, names.database);
  host.showPanel({ key: 'deviceList', storageGroup: names.database, devices: (devices ?? []).map(String) });
};

export const storageGroupTable: NodeKindTable = {
  kind: 'storage-group',
  matches: (type) => type === 'storage_group',
  groups: [
    openingGroup('storage_group_operations', 'database', 'storage_group'),
    {
      heading: 'device_management',
      entries: [
        entry('create_device', 'create_device', icons.plus, ({ node, connectionId, names, host }) =>
          host.showPanel({ key: 'createDevice', connectionId, storageGroup: names.database, node }),
        ),
        entry('show_devices', 'show_devices', icons.list, showDevices),
      ],
    },
    {
      heading: 'data_management',
      entries: [
        entry('database_info', 'storage_group_info', icons.info, showDatabaseInfo),
        entry('export_metadata', 'export_metadata', icons.download, exportMetadata),
      ],
    },
    {
      entries: [
        entry('copy_database_name', 'copy_storage_group_name', icons.copy, copyDatabaseName),
        ...favouriteEntries,
      ],
    },
    { entries: [entry('delete_database', 'delete_storage_group', icons.trash, dropDatabase, { destructive: true })] },
  ],
};
