import type { ConnectionConfig, IoTDBConfig } from '../types';
import type { SecretPath } from '../utils/secrets';
import { tc } from '../utils/translate';
import { BaseConnector, numberOr, text } from './base';
import type { FormSection, FormValue, FormValues, ValidateOptions } from './types';

export function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

const RANGES: ReadonlyArray<{ name: keyof IoTDBConfig; min: number; max: number; key: string }> = [
  { name: 'sessionPoolSize', min: 1, max: 50, key: 'iotdb.session_pool_size_range' },
  { name: 'fetchSize', min: 100, max: 100000, key: 'iotdb.fetch_size_range' },
  { name: 'maxRetryCount', min: 0, max: 10, key: 'iotdb.max_retry_count_range' },
  { name: 'retryIntervalMs', min: 100, max: 10000, key: 'iotdb.retry_interval_range' },
];

function present(value: FormValue): boolean {
  return value !== undefined && value !== null && value !== '';
}

// The session's own settings: the database, the pool, the fetch size, compression and the zone.
function iotdbSection(): FormSection {
  return {
    id: 'iotdb',
    title: tc('iotdb.settings'),
    fields: [
      {
        name: 'database',
        label: tc('iotdb.database'),
        description: tc('iotdb.database_description'),
        placeholder: 'root',
        type: 'text',
        defaultValue: 'root',
      },
      {
        name: 'sessionPoolSize',
        label: tc('iotdb.session_pool_size'),
        description: tc('iotdb.session_pool_size_description'),
        type: 'number',
        defaultValue: 5,
        min: 1,
        max: 50,
        width: 'half',
      },
      {
        name: 'fetchSize',
        label: tc('iotdb.fetch_size'),
        description: tc('iotdb.fetch_size_description'),
        type: 'number',
        defaultValue: 5000,
        min: 100,
        max: 100000,
        step: 100,
        width: 'half',
      },
      {
        name: 'enableCompression',
        label: tc('iotdb.enable_compression'),
        description: tc('iotdb.enable_compression_description'),
        type: 'switch',
        defaultValue: false,
      },
      {
        name: 'timeZone',
        label: tc('iotdb.timezone'),
        description: tc('iotdb.timezone_description'),
        type: 'select',
        defaultValue: 'Asia/Shanghai',
        options: (values) => {
          const options = [
            { value: 'Asia/Shanghai', label: tc('iotdb.timezone_shanghai') },
            { value: 'Asia/Tokyo', label: tc('iotdb.timezone_tokyo') },
            { value: 'Europe/London', label: tc('iotdb.timezone_london') },
            { value: 'America/New_York', label: tc('iotdb.timezone_newyork') },
            { value: 'UTC', label: 'UTC' },
          ];
          const current = text(values.timeZone);
          // The system's own zone is the default; it must be selectable to be shown.
          if (current && !options.some((option) => option.value === current))
            options.push({ value: current, label: current });
          return options;
        },
      },
    ],
  };
}

// How the session follows redirections and retries.
function iotdbRetrySection(): FormSection {
  return {
    id: 'iotdb-advanced',
    title: tc('iotdb.advanced_settings'),
    fields: [
      {
        name: 'enableRedirection',
        label: tc('iotdb.enable_redirection'),
        description: tc('iotdb.enable_redirection_description'),
        type: 'switch',
        defaultValue: false,
      },
      {
        name: 'maxRetryCount',
        label: tc('iotdb.max_retry_count'),
        description: tc('iotdb.max_retry_count_description'),
        type: 'number',
        defaultValue: 3,
        min: 0,
        max: 10,
        width: 'half',
      },
      {
        name: 'retryIntervalMs',
        label: tc('iotdb.retry_interval'),
        description: tc('iotdb.retry_interval_description'),
        type: 'number',
        defaultValue: 1000,
        min: 100,
        max: 10000,
        step: 100,
        width: 'half',
      },
    ],
  };
}

export class IoTDBConnector extends BaseConnector {
  readonly type = 'iotdb';
  readonly displayName = 'Apache IoTDB';
  readonly icon = 'iotdb';
  readonly secretFields: ReadonlyArray<{ field: string; path: SecretPath }> = [{ field: 'password', path: 'password' }];

  getDefaultPort(): number {
    return 6667;
  }

  // The IoTDB conversion carries no proxy, so the form offers none: values entered there would
  // be dropped without a word.
  getFormSections(): FormSection[] {
    return [this.connectionSection(), iotdbSection(), iotdbRetrySection(), this.advancedSection()];
  }

  override validate(values: FormValues, options?: ValidateOptions): Record<string, string> {
    const errors = this.validateBase(values, options);
    for (const range of RANGES) {
      const value = values[range.name];
      if (!present(value)) continue;
      const number = Number(value);
      if (Number.isNaN(number) || number < range.min || number > range.max) errors[range.name] = tc(range.key);
    }
    return errors;
  }

  override getDefaultConfig(): FormValues {
    return {
      ...super.getDefaultConfig(),
      dbType: 'iotdb',
      port: 6667,
      database: 'root',
      username: 'root',
      password: '',
      sessionPoolSize: 5,
      enableCompression: false,
      timeZone: systemTimeZone(),
      fetchSize: 5000,
      enableRedirection: false,
      maxRetryCount: 3,
      retryIntervalMs: 1000,
      ssl: false,
      timeout: 30,
      connectionTimeout: 30,
      queryTimeout: 300,
    };
  }

  toConnectionConfig(values: FormValues): ConnectionConfig {
    const retry = values.maxRetryCount;
    return {
      ...this.commonToConfig(values),
      dbType: 'iotdb',
      host: text(values.host),
      port: numberOr(values.port, 0),
      username: text(values.username) || 'root',
      password: values.password === undefined ? '' : text(values.password),
      database: text(values.database) || 'root',
      driverConfig: {
        iotdb: {
          sessionPoolSize: numberOr(values.sessionPoolSize, 5),
          enableCompression: values.enableCompression === true,
          timeZone: text(values.timeZone) || systemTimeZone(),
          fetchSize: numberOr(values.fetchSize, 5000),
          enableRedirection: values.enableRedirection === true,
          maxRetryCount: present(retry) && !Number.isNaN(Number(retry)) ? Number(retry) : 3,
          retryIntervalMs: numberOr(values.retryIntervalMs, 1000),
        },
      },
    };
  }

  fromConnectionConfig(config: ConnectionConfig): FormValues {
    return { ...this.commonFromConfig(config), ...(config.driverConfig?.iotdb ?? {}) };
  }
}
