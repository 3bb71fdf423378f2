// The IoTDB commands of the explorer's actions and dialogs.
import { invoke, type IotdbTemplateInfo } from '@core';

export const IotdbApi = {
  devices: (connectionId: string, storageGroup: string) => invoke('get_iotdb_devices', { connectionId, storageGroup }),
  deviceInfo: (connectionId: string, devicePath: string) =>
    invoke('get_iotdb_device_info', { connectionId, devicePath }),
  timeseries: (connectionId: string, storageGroup: string, device: string) =>
    invoke('get_iotdb_timeseries', { connectionId, storageGroup, device }),
  timeseriesInfo: (connectionId: string, timeseriesPath: string) =>
    invoke('get_iotdb_timeseries_info', { connectionId, timeseriesPath }),
  timeseriesStatistics: (connectionId: string, timeseriesPath: string) =>
    invoke('get_iotdb_timeseries_statistics', { connectionId, timeseriesPath }),
  createTimeseries: (
    connectionId: string,
    timeseriesPath: string,
    options: { dataType: string; encoding?: string; compression?: string },
  ) => invoke('create_iotdb_timeseries', { connectionId, timeseriesPath, ...options }),
  deleteTimeseries: (connectionId: string, timeseriesPath: string) =>
    invoke('delete_iotdb_timeseries', { connectionId, timeseriesPath }),
  templates: (connectionId: string) => invoke('get_iotdb_templates', { connectionId }),
  templateInfo: (connectionId: string, templateName: string) =>
    invoke('get_iotdb_template_info', { connectionId, templateName }),
  createTemplate: (connectionId: string, templateInfo: IotdbTemplateInfo) =>
    invoke('create_iotdb_template', { connectionId, templateInfo }),
  dropTemplate: (connectionId: string, templateName: string) =>
    invoke('drop_iotdb_template', { connectionId, templateName }),
  mountTemplate: (connectionId: string, templateName: string, path: string) =>
    invoke('mount_iotdb_template', { connectionId, templateName, path }),
  unmountTemplate: (connectionId: string, templateName: string, path: string) =>
    invoke('unmount_iotdb_template', { connectionId, templateName, path }),
};
