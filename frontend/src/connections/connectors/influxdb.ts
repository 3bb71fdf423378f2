import type { ConnectionConfig } from '../types';
import type { SecretPath } from '../utils/secrets';
import { tc } from '../utils/translate';
import { BaseConnector, isBlank, numberOr, text } from './base';
import type { FieldDescriptor, FieldOption, FormSection, FormValues, ValidateOptions } from './types';

// A 1.x server of 1.8 or later answers Flux too when its configuration turns Flux on.
const LANGUAGES: Record<string, FieldOption[]> = {
  '1.x': [
    { value: 'influxql', label: 'InfluxQL' },
    { value: 'flux', label: 'Flux' },
  ],
  '2.x': [
    { value: 'flux', label: 'Flux' },
    { value: 'influxql', label: 'InfluxQL' },
  ],
  '3.x': [
    { value: 'sql', label: 'SQL' },
    { value: 'influxql', label: 'InfluxQL' },
  ],
};

const DEFAULT_LANGUAGE: Record<string, string> = { '1.x': 'influxql', '2.x': 'flux', '3.x': 'sql' };

export function defaultQueryLanguage(version: string | undefined): string {
  return DEFAULT_LANGUAGE[version ?? ''] ?? 'influxql';
}

const isV1 = (values: FormValues) => values.version === '1.x';
const isV2 = (values: FormValues) => values.version === '2.x';
const isV3 = (values: FormValues) => values.version === '3.x';
const isV2or3 = (values: FormValues) => isV2(values) || isV3(values);

export class InfluxDBConnector extends BaseConnector {
  readonly type = 'influxdb';
  readonly displayName = 'InfluxDB';
  readonly icon = 'influxdb';
  readonly secretFields: ReadonlyArray<{ field: string; path: SecretPath }> = [
    { field: 'password', path: 'password' },
    { field: 'apiToken', path: 'v2Config.apiToken' },
    { field: 'proxyPassword', path: 'proxyConfig.password' },
  ];

  // 3.x serves HTTP and Flight on 8181; 1.x and 2.x on 8086.
  getDefaultPort(version?: string): number {
    return version === '3.x' ? 8181 : 8086;
  }

  getVersionOptions(): FieldOption[] {
    return [
      { value: '1.x', label: 'InfluxDB 1.x' },
      { value: '2.x', label: 'InfluxDB 2.x' },
      { value: '3.x', label: tc('influxdb.version_v3') },
    ];
  }

  getVersionField(): FieldDescriptor {
    return {
      name: 'version',
      label: tc('influxdb.version'),
      description: tc('influxdb.version_description'),
      type: 'select',
      required: true,
      defaultValue: '2.x',
      options: this.getVersionOptions(),
    };
  }

  getQueryLanguageOptions(version?: string): FieldOption[] {
    return LANGUAGES[version ?? ''] ?? [];
  }

  getFormSections(): FormSection[] {
    return [
      this.connectionSection({ credentialsVisible: isV1 }),
      {
        id: 'influxdb',
        title: tc('influxdb.settings'),
        fields: [
          {
            name: 'database',
            label: tc('influxdb.database'),
            placeholder: tc('influxdb.database_placeholder'),
            description: (values) =>
              isV3(values) ? tc('influxdb.database_v3_description') : tc('influxdb.database_optional_description'),
            type: 'text',
            visible: (values) => isV1(values) || isV3(values),
          },
          {
            name: 'retentionPolicy',
            label: tc('influxdb.retention_policy'),
            placeholder: 'autogen',
            description: tc('influxdb.retention_policy_description'),
            type: 'text',
            defaultValue: 'autogen',
            visible: isV1,
          },
          {
            name: 'apiToken',
            label: tc('influxdb.api_token'),
            placeholder: tc('influxdb.api_token_placeholder'),
            type: 'password',
            // A 3.x server started without authentication takes no token.
            description: (values) => (isV3(values) ? tc('influxdb.api_token_v3_description') : undefined),
            visible: isV2or3,
            validation: (value, values) =>
              isV2(values) && isBlank(value) ? tc('influxdb.api_token_required') : undefined,
          },
          {
            name: 'organization',
            label: tc('influxdb.organization'),
            placeholder: tc('influxdb.organization_placeholder'),
            description: tc('influxdb.organization_description'),
            type: 'text',
            width: 'half',
            visible: isV2,
            validation: (value, values) =>
              isV2(values) && isBlank(value) ? tc('influxdb.organization_required') : undefined,
          },
          {
            name: 'bucket',
            label: tc('influxdb.bucket'),
            placeholder: tc('influxdb.bucket_placeholder'),
            description: tc('influxdb.bucket_description'),
            type: 'text',
            width: 'half',
            visible: isV2,
          },
          {
            name: 'v1CompatibilityApi',
            label: tc('influxdb.v1_compatibility'),
            description: tc('influxdb.v1_compatibility_description'),
            type: 'switch',
            defaultValue: false,
            visible: (values) => values.version === '2.x',
          },
          {
            name: 'defaultQueryLanguage',
            label: tc('influxdb.query_language'),
            description: tc('influxdb.query_language_description'),
            type: 'select',
            defaultValue: 'flux',
            visible: (values) => !isBlank(values.version),
            options: (values) => this.getQueryLanguageOptions(text(values.version) || '2.x'),
          },
        ],
      },
      this.advancedSection(),
      this.proxySection('enableProxyHintInfluxdb'),
    ];
  }

  override validate(values: FormValues, options: ValidateOptions = {}): Record<string, string> {
    const errors = this.validateBase(values, options);
    const tokenKept = options.keptSecrets?.has('apiToken') && isBlank(values.apiToken);
    if (isV2(values) && !tokenKept && isBlank(values.apiToken)) errors.apiToken = tc('influxdb.api_token_required');
    if (values.version === '2.x' && isBlank(values.organization))
      errors.organization = tc('influxdb.organization_required');
    return errors;
  }

  override getDefaultConfig(): FormValues {
    return {
      ...super.getDefaultConfig(),
      dbType: 'influxdb',
      version: '2.x',
      port: 8086,
      retentionPolicy: 'autogen',
      defaultQueryLanguage: 'flux',
      v1CompatibilityApi: false,
      ssl: false,
      timeout: 30,
      connectionTimeout: 30,
      queryTimeout: 300,
      proxyEnabled: false,
      proxyType: 'http',
    };
  }

  toConnectionConfig(values: FormValues): ConnectionConfig {
    const version = text(values.version) || '2.x';
    const config: ConnectionConfig = {
      ...this.commonToConfig(values),
      dbType: 'influxdb',
      version,
      host: text(values.host),
      port: numberOr(values.port, 0),
      username: text(values.username),
      password: values.password === undefined ? undefined : text(values.password),
      database: text(values.database),
      retentionPolicy: text(values.retentionPolicy) || 'autogen',
      defaultQueryLanguage: text(values.defaultQueryLanguage) || defaultQueryLanguage(version),
    };
    if (config.password === undefined) config.password = '';
    if (version !== '1.x') {
      config.v2Config = {
        apiToken: text(values.apiToken),
        organization: text(values.organization),
        bucket: text(values.bucket),
        v1CompatibilityApi: values.v1CompatibilityApi === true,
      };
    }
    const proxy = this.proxyFromValues(values);
    if (proxy) config.proxyConfig = { ...proxy, password: text(proxy.password) };
    return config;
  }

  fromConnectionConfig(config: ConnectionConfig): FormValues {
    const version = config.version || '2.x';
    return {
      ...this.commonFromConfig(config),
      version,
      retentionPolicy: config.retentionPolicy,
      apiToken: config.v2Config?.apiToken || undefined,
      organization: config.v2Config?.organization,
      bucket: config.v2Config?.bucket,
      v1CompatibilityApi: config.v2Config?.v1CompatibilityApi ?? false,
      ...this.proxyToValues(config.proxyConfig),
      defaultQueryLanguage: config.defaultQueryLanguage || defaultQueryLanguage(version),
    };
  }
}
