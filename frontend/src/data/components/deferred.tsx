// The data area's screens and dialogs, each fetched the first time it is shown: the grid library
// and the browser are not part of the first screen.
import { lazyComponent, PaneLoading } from '@components';

export const GlideDataTable = lazyComponent(
  () => import('./GlideDataTable').then((module) => module.GlideDataTable),
  <PaneLoading />,
);
export const TableDataBrowser = lazyComponent(
  () => import('./TableDataBrowser').then((module) => module.TableDataBrowser),
  <PaneLoading />,
);
export const TableImportDialog = lazyComponent(() =>
  import('./TableImportDialog').then((module) => module.TableImportDialog),
);
export const TableExportDialog = lazyComponent(() =>
  import('./TableExportDialog').then((module) => module.TableExportDialog),
);
export const ExportOptionsDialog = lazyComponent(() =>
  import('./ExportOptionsDialog').then((module) => module.ExportOptionsDialog),
);
