// The explorer's dialogs, each fetched when it first opens: the tree is what the first screen
// needs of the explorer.
import { lazyDialog } from '@components';

export const TableListDialog = lazyDialog(() =>
  import('./dialogs/TableListDialog').then((module) => module.TableListDialog),
);
export const TableStatisticsDialog = lazyDialog(() =>
  import('./dialogs/TableStatisticsDialog').then((module) => module.TableStatisticsDialog),
);
export const DataPreviewDialog = lazyDialog(() =>
  import('./dialogs/DataPreviewDialog').then((module) => module.DataPreviewDialog),
);
export const TagValuesDialog = lazyDialog(() =>
  import('./dialogs/TagValuesDialog').then((module) => module.TagValuesDialog),
);
export const DeviceListDialog = lazyDialog(() =>
  import('./dialogs/DeviceListDialog').then((module) => module.DeviceListDialog),
);
export const DeviceInfoDialog = lazyDialog(() =>
  import('./dialogs/DeviceInfoDialog').then((module) => module.DeviceInfoDialog),
);
export const TimeseriesInfoDialog = lazyDialog(() =>
  import('./dialogs/TimeseriesInfoDialog').then((module) => module.TimeseriesInfoDialog),
);
export const DetailsDialog = lazyDialog(() => import('./dialogs/DetailsDialog').then((module) => module.DetailsDialog));
export const CreateDeviceDialog = lazyDialog(() =>
  import('./dialogs/CreateDeviceDialog').then((module) => module.CreateDeviceDialog),
);
export const DatabaseInfoDialog = lazyDialog(() =>
  import('./dialogs/DatabaseInfoDialog').then((module) => module.DatabaseInfoDialog),
);
export const TableDesignerDialog = lazyDialog(() =>
  import('./dialogs/TableDesignerDialog').then((module) => module.TableDesignerDialog),
);
export const UpdateBucketRetentionDialog = lazyDialog(() =>
  import('./dialogs/UpdateBucketRetentionDialog').then((module) => module.UpdateBucketRetentionDialog),
);
export const IotdbTemplateDialog = lazyDialog(() =>
  import('./dialogs/IotdbTemplateDialog').then((module) => module.IotdbTemplateDialog),
);
export const IotdbManagementSheet = lazyDialog(() =>
  import('./IotdbManagementSheet').then((module) => module.IotdbManagementSheet),
);
export const CreateDatabaseDialog = lazyDialog(() =>
  import('./CreateDatabaseDialog').then((module) => module.CreateDatabaseDialog),
);
export const CreateTimeseriesDialog = lazyDialog(() =>
  import('./IotdbDialogs').then((module) => module.CreateTimeseriesDialog),
);
export const RetentionPolicyDialog = lazyDialog(
  () => import('./RetentionPolicyDialog').then((module) => module.RetentionPolicyDialog),
  'visible',
);
export const TableInfoDialog = lazyDialog(() => import('./TableInfoDialog').then((module) => module.TableInfoDialog));
export const RetentionPolicyListDialog = lazyDialog(() =>
  import('./RetentionPolicyDialog').then((module) => module.RetentionPolicyListDialog),
);
