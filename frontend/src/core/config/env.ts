// Build-time values and the defaults new connections and the application start with. The shipped
// build sets no DEFAULT_* variable, so the defaults below are what runs.
const env: Record<string, string | undefined> = (import.meta.env ?? {}) as Record<string, string | undefined>;

/** A build-time variable: missing or empty gives `fallback`; a failing parser warns and gives it too. */
export function readEnv(name: string, fallback: string): string;
export function readEnv<T>(name: string, fallback: T, parse: (value: string) => T): T;
export function readEnv<T>(name: string, fallback: T | string, parse?: (value: string) => T): T | string {
  const value = env[`VITE_${name}`];
  if (value === undefined || value === '') return fallback;
  if (!parse) return value;
  try {
    return parse(value);
  } catch {
    console.warn(`Failed to parse environment variable ${name}: ${value}, using default`);
    return fallback;
  }
}

const integer = (value: string): number => {
  const parsed = Number.parseInt(value, 10);
  if (Number.isNaN(parsed)) throw new Error('not an integer');
  return parsed;
};
const flag = (value: string): boolean => value.toLowerCase() === 'true';

const LOOPBACK_HOST = 'localhost';

export const DATABASE_DEFAULTS = {
  influxdb: {
    host: readEnv('DEFAULT_INFLUXDB_HOST', LOOPBACK_HOST),
    port: readEnv('DEFAULT_INFLUXDB_PORT', 8086, integer),
    version: readEnv('DEFAULT_INFLUXDB_VERSION', '1.x'),
    defaultQueryLanguage: readEnv('DEFAULT_INFLUXDB_QUERY_LANGUAGE', 'InfluxQL'),
  },
  iotdb: {
    host: readEnv('DEFAULT_IOTDB_HOST', LOOPBACK_HOST),
    port: readEnv('DEFAULT_IOTDB_PORT', 6667, integer),
    version: readEnv('DEFAULT_IOTDB_VERSION', '1.2.x'),
    defaultQueryLanguage: readEnv('DEFAULT_IOTDB_QUERY_LANGUAGE', 'SQL'),
    sessionPoolSize: readEnv('DEFAULT_IOTDB_SESSION_POOL_SIZE', 5, integer),
    enableCompression: readEnv('DEFAULT_IOTDB_ENABLE_COMPRESSION', true, flag),
    timeZone: readEnv('DEFAULT_IOTDB_TIME_ZONE', 'Asia/Shanghai'),
    fetchSize: readEnv('DEFAULT_IOTDB_FETCH_SIZE', 10000, integer),
    enableRedirection: readEnv('DEFAULT_IOTDB_ENABLE_REDIRECTION', true, flag),
    maxRetryCount: readEnv('DEFAULT_IOTDB_MAX_RETRY_COUNT', 3, integer),
    retryIntervalMs: readEnv('DEFAULT_IOTDB_RETRY_INTERVAL_MS', 1000, integer),
  },
} as const;

export const CONNECTION_DEFAULTS = {
  username: readEnv('DEFAULT_USERNAME', ''),
  password: readEnv('DEFAULT_PASSWORD', ''),
  ssl: readEnv('DEFAULT_SSL', false, flag),
  timeout: readEnv('DEFAULT_TIMEOUT', 60, integer),
  connectionTimeout: readEnv('DEFAULT_CONNECTION_TIMEOUT', 30, integer),
  queryTimeout: readEnv('DEFAULT_QUERY_TIMEOUT', 60, integer),
} as const;

const LOG_LEVELS = ['debug', 'info', 'warn', 'error'] as const;
export type AppLogLevel = (typeof LOG_LEVELS)[number];

export const APP_DEFAULTS = {
  // Milliseconds here, seconds for connections: the same variable, another unit.
  queryTimeout: readEnv('DEFAULT_QUERY_TIMEOUT', 30000, integer),
  maxQueryResults: readEnv('DEFAULT_MAX_QUERY_RESULTS', 10000, integer),
  maxQueryLength: readEnv('DEFAULT_MAX_QUERY_LENGTH', 50000, integer),
  logLevel: ((): AppLogLevel => {
    const level = readEnv('DEFAULT_LOG_LEVEL', 'info');
    return (LOG_LEVELS as readonly string[]).includes(level) ? (level as AppLogLevel) : 'info';
  })(),
} as const;

export type SupportedDbType = 'influxdb' | 'iotdb';

export function isSupportedDbType(dbType: string): dbType is SupportedDbType {
  return dbType === 'influxdb' || dbType === 'iotdb';
}

export interface DefaultConnectionDraft {
  name: string;
  description: string;
  dbType: SupportedDbType;
  version: string;
  host: string;
  port: number;
  defaultQueryLanguage: string;
  username: string;
  password: string;
  ssl: boolean;
  timeout: number;
  connectionTimeout: number;
  queryTimeout: number;
  driverConfig?: {
    iotdb: {
      sessionPoolSize: number;
      enableCompression: boolean;
      timeZone: string;
      fetchSize: number;
      enableRedirection: boolean;
      maxRetryCount: number;
      retryIntervalMs: number;
    };
  };
}

export function createDefaultConnectionConfig(dbType: string = 'influxdb'): DefaultConnectionDraft {
  let kind: SupportedDbType = 'influxdb';
  if (isSupportedDbType(dbType)) kind = dbType;
  else console.warn(`Unsupported database type: ${dbType}, falling back to influxdb`);
  const defaults = DATABASE_DEFAULTS[kind];
  const draft: DefaultConnectionDraft = {
    name: '',
    description: '',
    dbType: kind,
    version: defaults.version,
    host: defaults.host,
    port: defaults.port,
    defaultQueryLanguage: defaults.defaultQueryLanguage,
    ...CONNECTION_DEFAULTS,
  };
  if (kind === 'iotdb') {
    const iotdb = DATABASE_DEFAULTS.iotdb;
    draft.driverConfig = {
      iotdb: {
        sessionPoolSize: iotdb.sessionPoolSize,
        enableCompression: iotdb.enableCompression,
        timeZone: iotdb.timeZone,
        fetchSize: iotdb.fetchSize,
        enableRedirection: iotdb.enableRedirection,
        maxRetryCount: iotdb.maxRetryCount,
        retryIntervalMs: iotdb.retryIntervalMs,
      },
    };
  }
  return draft;
}
