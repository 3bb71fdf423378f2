// The back end's connection records live beside the connection commands in core.
export type {
  BackendConnectionStatus,
  ConnectionConfig,
  ConnectionInfo,
  ConnectionPoolStats,
  ConnectionState,
  ConnectionStatusEntry,
  ConnectionTestResult,
  DatabaseDriverConfig,
  DbType,
  InfluxDBV2Config,
  IoTDBConfig,
  ProxyConfig,
  S3Config,
} from '@core';
