// An IoTDB device.
import { quoteIotdbPath } from '@core';
import { notify } from '@connections';

import { IotdbApi } from '../api/iotdbApi';
import {
  copyText,
  entry,
  favouriteEntries,
  icons,
  importTableData,
  openQueryBuilder,
  openTable,
  refreshHere,
  ta,
  te,
} from './shared';
import type { Action, ActionContext, NodeKindTable } from './types';

const storageGroupOf = ({ names }: ActionContext) => names.deviceGroup;

const showTimeseries: Action = async (context) => {
  const { connectionId, names, host } = context;
  if (names.devicePath.split('.').length < 3) {
    notify.error(ta('invalid_device_path', { path: names.devicePath }));
    return;
  }
  const series = await IotdbApi.timeseries(connectionId, storageGroupOf(context), names.devicePath);
  host.showPanel({ key: 'details', title: ta('timeseries_title'), subtitle: names.devicePath, value: series });
};

const deviceInfo: Action = async ({ connectionId, names: { devicePath }, host }) => {
  const info = await IotdbApi.deviceInfo(connectionId, devicePath);
  host.showPanel({ key: 'deviceInfo', connectionId, devicePath, info });
};

// No command removes a device: removing each of its timeseries does.
const dropDevice: Action = (context) => {
  const { node, connectionId, names, host } = context;
  host.askToDrop(
    te('confirm.dropDeviceTitle'),
    te('confirm.dropDeviceMessage', { name: names.devicePath }),
    node,
    async () => {
      const series = await IotdbApi.timeseries(connectionId, storageGroupOf(context), names.devicePath);
      for (const name of series ?? [])
        await IotdbApi.deleteTimeseries(connectionId, quoteIotdbPath(`${names.devicePath}.${String(name)}`));
    },
  );
};

export const deviceTable: NodeKindTable = {
  kind: 'device',
  matches: (type) => type === 'device',
  groups: [
    {
      heading: 'device_operations',
      entries: [
        entry('view_device_data', 'query_device_data', icons.table, openTable),
        entry('query_builder', 'query_builder', icons.code, openQueryBuilder),
        entry('refresh_device', 'refresh', icons.refresh, refreshHere),
      ],
    },
    {
      heading: 'timeseries_operations',
      entries: [
        entry('create_timeseries', 'create_timeseries', icons.plus, ({ node, connectionId, names, host }) =>
          host.openDialog('createTimeseries', { connectionId, devicePath: names.devicePath, node }),
        ),
        entry('show_timeseries', 'show_timeseries', icons.list, showTimeseries),
      ],
    },
    {
      heading: 'data_operations',
      entries: [entry('import_table_data', 'import_table_data', icons.upload, importTableData)],
    },
    {
      heading: 'device_management',
      entries: [
        entry('device_info', 'device_info', icons.info, deviceInfo),
        entry('mount_template_to_device', 'apply_template', icons.link, ({ node, connectionId, names, host }) =>
          host.showPanel({ key: 'iotdbTemplate', connectionId, mode: 'mount', devicePath: names.devicePath, node }),
        ),
        entry('copy_device_name', 'copy_device_name', icons.copy, ({ names }) =>
          copyText(names.devicePath, ta('copied_name')),
        ),
        ...favouriteEntries,
      ],
    },
    { entries: [entry('delete_device', 'delete_device', icons.trash, dropDevice, { destructive: true })] },
  ],
};
