// The back end's connection records as the page sends and receives them.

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

export interface ConnectionStatusEntry {
  id: string;
  status: ConnectionState;
  error?: string;
  latency?: number;
  lastConnected?: Date;
  serverVersion?: string;
}

//! The back end's status record.
export interface BackendConnectionStatus {
  id?: string;
  status?: string;
  connected?: boolean;
  last_connected?: string;
  error?: string;
  latency?: number;
}

export interface ConnectionTestResult {
  success: boolean;
  latency?: number;
  error?: string;
  server_version?: string;
}

export interface ConnectionPoolStats {
  connection_id: string;
  total_connections: number;
  active_connections: number;
  idle_connections: number;
  available_permits: number;
  max_connections: number;
}

export interface ConnectionInfo {
  id: string;
  name: string;
  dbType: string;
  host: string;
  port: number;
  username?: string;
  version?: string;
  status?: BackendConnectionStatus & { message?: string; lastChecked?: string };
  serverInfo?: { type?: string; version?: string; [key: string]: unknown };
  createdAt?: string;
  updatedAt?: string;
}
