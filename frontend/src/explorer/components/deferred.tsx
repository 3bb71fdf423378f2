// The explorer's dialogs, each fetched when it first opens: the tree is what the first screen
// needs of the explorer.
import { lazyDialog } from '@components';

const schemaDialogs = () => import('./SchemaObjectDialogs');
const panels = () => import('./ExplorerPanels');

export const TableListDialog = lazyDialog(() => schemaDialogs().then((module) => module.TableListDialog));
export const TableStatisticsDialog = lazyDialog(() => schemaDialogs().then((module) => module.TableStatisticsDialog));
export const DataPreviewDialog = lazyDialog(() => schemaDialogs().then((module) => module.DataPreviewDialog));
export const TagValuesDialog = lazyDialog(() => schemaDialogs().then((module) => module.TagValuesDialog));
export const DeviceListDialog = lazyDialog(() => schemaDialogs().then((module) => module.DeviceListDialog));
export const DeviceInfoDialog = lazyDialog(() => schemaDialogs().then((module) => module.DeviceInfoDialog));
export const TimeseriesInfoDialog = lazyDialog(() => schemaDialogs().then((module) => module.TimeseriesInfoDialog));
export const DetailsDialog = lazyDialog(() => schemaDialogs().then((module) => module.DetailsDialog));
export const CreateDeviceDialog = lazyDialog(() => schemaDialogs().then((module) => module.CreateDeviceDialog));
export const DatabaseInfoDialog = lazyDialog(() => panels().then((module) => module.DatabaseInfoDialog));
export const TableDesignerDialog = lazyDialog(() => panels().then((module) => module.TableDesignerDialog));
export const UpdateBucketRetentionDialog = lazyDialog(() =>
  panels().then((module) => module.UpdateBucketRetentionDialog),
);
export const IotdbTemplateDialog = lazyDialog(() => panels().then((module) => module.IotdbTemplateDialog));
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
