// The connections area. Other areas import from this file only.
export { ConnectionApi } from './api/connectionApi';
export { WorkspaceApi, type WorkspaceTabRecord } from './api/workspaceApi';
export { ConnectionDetailPanel, ConnectionEditor } from './components/deferred';
export type { ConnectionEditorProps } from './components/ConnectionEditor';
export type { ConnectionDetailPanelProps } from './components/ConnectionDetailPanel';
export { ConnectorRegistry, connectorRegistry } from './connectors/registry';
export type { Connector, FieldDescriptor, FormSection, FormValues } from './connectors/types';
export { useConnection } from './hooks/useConnection';
export {
  CONNECTION_STORE_KEY,
  connectionUtils,
  useConnectionStore,
  type StoredConnection,
} from './state/useConnectionStore';
export { useOpenedDatabasesStore, type OpenedDatabasesState } from './state/useOpenedDatabasesStore';
export type * from './types';
export { copyText } from './utils/clipboard';
export { notify } from './utils/notify';
export { stripSecrets } from './utils/secrets';
export { classifyServerVersion } from './utils/serverVersion';
export { generateUuid, ValidationUtils } from './utils/validation';
