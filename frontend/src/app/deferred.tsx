// The main window's dialogs and the detached-tab window, each fetched when first shown.
import { lazyComponent, lazyDialog, PaneLoading } from '@components';

export const UserGuideDialog = lazyDialog(
  () => import('./markdown/UserGuideDialog').then((module) => module.UserGuideDialog),
  'isOpen',
);
export const GlobalSearch = lazyDialog(
  () => import('./dialogs/GlobalSearch').then((module) => module.GlobalSearch),
  'isOpen',
);
export const AboutDialog = lazyDialog(
  () => import('./dialogs/AboutDialog').then((module) => module.AboutDialog),
  'visible',
);
export const QueryExamplesDialog = lazyDialog(
  () => import('./dialogs/QueryExamplesDialog').then((module) => module.QueryExamplesDialog),
  'visible',
);
export const UpdateDialog = lazyDialog(() => import('./updater/UpdateDialog').then((module) => module.UpdateDialog));
export const UpdateSettingsTab = lazyComponent(
  () => import('./updater/UpdateSettingsTab').then((module) => module.UpdateSettingsTab),
  <PaneLoading />,
);
export const DetachedTabWindow = lazyComponent(
  () => import('./workbench/DetachedTabWindow').then((module) => module.DetachedTabWindow),
  <PaneLoading />,
);
