// The panels area. Other areas import from this file only.
export { RightFunctionPanel, type RightFunctionPanelProps } from './components/RightFunctionPanel';
export {
  notificationKind,
  receiveBackendNotification,
  useBackendNotifications,
  type BackendNotification,
} from './hooks/useBackendNotifications';
