// Connections: life cycle, tests, statuses and detection, with the back end's connection records
// as the page sends and receives them.
import type { FailureRecord } from '../failure';

export type DbType = 'influxdb' | 'iotdb' | 'prometheus' | 'elasticsearch' | 'object-storage';

export interface ProxyConfig {
  enabled: boolean;
  host: string;
  port: number;
  username?: string;
  password?: string;
  proxyType: 'http' | 'https' | 'socks5' | string;
}

export interface InfluxDBV2Config {
  apiToken?: string;
  organization: string;
  bucket?: string;
  v1CompatibilityApi: boolean;
}

export interface IoTDBConfig {
  sessionPoolSize?: number;
  enableCompression?: boolean;
  timeZone?: string;
  fetchSize?: number;
  enableRedirection?: boolean;
  maxRetryCount?: number;
  retryIntervalMs?: number;
}

export interface S3Config {
  provider?: string;
  endpoint?: string;
  region?: string;
  accessKey?: string;
  secretKey?: string;
  useSSL?: boolean;
  pathStyle?: boolean;
  sessionToken?: string;
  cosAppId?: string;
  storagePath?: string;
  customDomain?: string;
  urlSuffix?: string;
  proxyUrl?: string;
  qiniuAccessUrl?: string;
  upyunOperator?: string;
  upyunOperatorPassword?: string;
  upyunServiceName?: string;
  upyunAccelerateUrl?: string;
  githubRepo?: string;
  githubBranch?: string;
  githubToken?: string;
  smmsToken?: string;
  smmsBackupDomain?: string;
  imgurClientId?: string;
}

export interface DatabaseDriverConfig {
  iotdb?: IoTDBConfig;
  s3?: S3Config;
}

export interface ConnectionConfig {
  id?: string;
  name: string;
  description?: string;
  dbType?: DbType | string;
  version?: string;
  host: string;
  port: number;
  username?: string;
  password?: string;
  database?: string;
  ssl: boolean;
  timeout: number;
  connectionTimeout?: number;
  queryTimeout?: number;
  defaultQueryLanguage?: string;
  proxyConfig?: ProxyConfig;
  retentionPolicy?: string;
  v2Config?: InfluxDBV2Config;
  driverConfig?: DatabaseDriverConfig;
  created_at?: string;
  updated_at?: string;
  // Page-side timestamps.
  createdAt?: Date | string;
  updatedAt?: Date | string;
}

export type ConnectionState = 'connected' | 'connecting' | 'disconnected' | 'error';

/** The page's status of a connection; error, latency and version come from the back end's records. */
export interface ConnectionStatusEntry {
  id: string;
  status: ConnectionState;
  error?: string | null;
  /** The failure `error` is the text of, as a record, where it came with one. */
  failure?: FailureRecord;
  latency?: number | null;
  lastConnected?: Date;
  serverVersion?: string | null;
}

/** The back end's status record; every key is written, an absent value as null. */
export interface BackendConnectionStatus {
  id: string;
  status: ConnectionState;
  last_connected: string | null;
  error: string | null;
  /** Milliseconds. */
  latency: number | null;
}

/** Every key is written by the back end; a page-side fake may leave the absent ones out. */
export interface ConnectionTestResult {
  success: boolean;
  /** Milliseconds. */
  latency?: number | null;
  error?: string | null;
  server_version?: string | null;
  /** A failed test's error as a record: its kind, texts and what the server said. */
  failure?: FailureRecord;
}

export interface ConnectionPoolStats {
  connection_id: string;
  total_connections: number;
  active_connections: number;
  idle_connections: number;
  available_permits: number;
  max_connections: number;
}

/** A connection with its live status; `serverInfo` only while it is connected. */
export interface ConnectionInfo {
  id: string;
  name: string;
  dbType: string;
  host: string;
  port: number;
  username: string | null;
  /** Not written by the back end; the detail panel falls back to the stored record's version. */
  version?: string;
  status: (BackendConnectionStatus & { message?: string; lastChecked?: string }) | null;
  serverInfo: { type?: string; version?: string; [key: string]: unknown } | null;
  createdAt: string | null;
  updatedAt: string | null;
}

/** Where a detection looks and with what. */
export interface DetectionRequest {
  host: string;
  port: number;
  username?: string | null;
  password?: string | null;
  token?: string | null;
  /** true: HTTPS only; false: plain HTTP only; absent: plain HTTP until the server speaks TLS. */
  ssl?: boolean | null;
}

export interface DatabaseVersionInfo {
  database_type: string;
  version: string;
  major_version: number;
  minor_version: number;
  patch_version: number;
  detected_type: string;
  api_endpoints: string[];
  supported_features: string[];
}

/** `version_info` exactly on success, `error_message` otherwise. */
export interface VersionDetectionResult {
  success: boolean;
  version_info: DatabaseVersionInfo | null;
  error_message: string | null;
  detection_time_ms: number;
  tried_methods: string[];
}

/** What a detected server's connection should hold; the defaults and required fields where its kind has them. */
export interface ConnectionSuggestions {
  detected_type: string;
  version: string;
  query_language: string;
  auth_method: string;
  performance_tips: string[];
  required_fields?: string[];
  /** IoTDB and InfluxDB 1.x. */
  default_database?: string;
  /** InfluxDB 2.x. */
  default_bucket?: string;
  default_org?: string;
}

export interface ConnectionCommands {
  connect_to_database: { args: { connectionId: string }; result: null };
  create_connection: { args: { config: ConnectionConfig }; result: string };
  debug_connection_manager: {
    args: undefined;
    result: {
      connection_count: number;
      connections: ConnectionConfig[];
      statuses: Record<string, BackendConnectionStatus>;
      timestamp: string;
    };
  };
  delete_connection: { args: { connectionId: string }; result: null };
  detect_database_version: {
    args: { request: DetectionRequest };
    result: { success: boolean; result: VersionDetectionResult; error: string | null };
  };
  disconnect_from_database: { args: { connectionId: string }; result: null };
  establish_connection: { args: { connectionId: string }; result: boolean };
  generate_connection_config_suggestions: {
    args: { detectionResult: VersionDetectionResult };
    result: ConnectionSuggestions;
  };
  get_all_connection_statuses: { args: undefined; result: Record<string, BackendConnectionStatus> };
  get_connection: { args: { connectionId: string }; result: ConnectionConfig | null };
  get_connection_count: { args: undefined; result: number };
  get_connection_info: { args: { connectionId: string }; result: ConnectionInfo };
  get_connection_pool_stats: { args: { connectionId: string }; result: ConnectionPoolStats };
  get_connection_safe: { args: { connectionId: string }; result: ConnectionConfig | null };
  get_connection_status: { args: { connectionId: string }; result: BackendConnectionStatus | null };
  get_connections: { args: undefined; result: ConnectionConfig[] };
  get_supported_database_types: { args: undefined; result: string[] };
  health_check: {
    args: { connectionId: string };
    result: {
      status: 'healthy' | 'unhealthy';
      latency: number | null;
      error: string | null;
      server_version: string | null;
      timestamp: string;
    };
  };
  health_check_all_connections: { args: undefined; result: Record<string, ConnectionTestResult> };
  initialize_connections: { args: undefined; result: null };
  /** The detected type, or "unknown". */
  quick_detect_database_type: { args: { host: string; port: number }; result: string };
  start_connection_monitoring: { args: { intervalSeconds?: number }; result: null };
  stop_connection_monitoring: { args: undefined; result: null };
  /** The stored ids. */
  sync_connections: { args: { configs: ConnectionConfig[] }; result: string[] };
  test_connection: { args: { connectionId: string }; result: ConnectionTestResult };
  test_new_connection: { args: { config: ConnectionConfig }; result: ConnectionTestResult };
  /** The organisations the token of a connection being edited sees. */
  get_influxdb2_orgs_of_config: { args: { config: ConnectionConfig }; result: string[] };
  /** The buckets of one organisation, for a connection being edited. */
  get_influxdb2_buckets_of_config: { args: { config: ConnectionConfig; orgName: string }; result: string[] };
  update_connection: { args: { config: ConnectionConfig }; result: null };
  validate_connection_exists: { args: { connectionId: string }; result: boolean };
  validate_detected_connection: { args: { request: DetectionRequest }; result: boolean };
}
