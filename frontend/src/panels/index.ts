// The panels area. Other areas import from this file only.
export { RightFunctionPanel, type RightFunctionPanelProps } from './components/RightFunctionPanel';
export {
  notificationKind,
  receiveBackendNotification,
  useBackendNotifications,
  type BackendNotification,
} from './hooks/useBackendNotifications';
export { restoreWorkspaceTabs, type WorkspaceTab } from './workspace/WorkspacePanel';
export { monitoringAvailable } from './monitor/DatasourcePerformanceMonitor';
export { SaveQueryHost } from './history/SaveQueryHost';
