// The panels area. Other areas import from this file only.
export { RightFunctionPanel } from './components/deferred';
export type { RightFunctionPanelProps } from './components/RightFunctionPanel';
export {
  notificationKind,
  receiveBackendNotification,
  useBackendNotifications,
  type BackendNotification,
} from './hooks/useBackendNotifications';
export { restoreWorkspaceTabs } from './workspace/restoreTabs';
export type { WorkspaceTab } from './workspace/WorkspacePanel';
export { monitoringAvailable } from './monitor/availability';
export { SaveQueryHost } from './history/SaveQueryHost';
export { SaveChartHost } from './components/SaveChartHost';
