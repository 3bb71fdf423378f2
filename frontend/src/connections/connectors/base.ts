// What every connector shares: the common connection, advanced and proxy sections, base
// validation, the default configuration and the test of an unsaved connection.
import { ConnectionApi } from '../api/connectionApi';
import type { ConnectionConfig, ConnectionTestResult, ProxyConfig } from '../types';
import { failedStatus } from '../utils/errors';
import type { SecretPath } from '../utils/secrets';
import { tc } from '../utils/translate';
import { ValidationUtils } from '../utils/validation';
import type {
  Connector,
  FieldDescriptor,
  FieldOption,
  FormSection,
  FormValue,
  FormValues,
  ValidateOptions,
} from './types';

export function isBlank(value: FormValue): boolean {
  return value === undefined || value === null || String(value).trim() === '';
}

export function text(value: FormValue): string {
  return value === undefined || value === null ? '' : String(value);
}

//! A number from the form, or the fallback when it is absent or zero.
export function numberOr(value: FormValue, fallback: number): number {
  const number = typeof value === 'number' ? value : Number(value);
  return value === undefined || value === '' || Number.isNaN(number) || number === 0 ? fallback : number;
}

function isEmptyForRequired(value: FormValue): boolean {
  return value === undefined || value === null || value === '' || value === 0 || value === false;
}

function outside(value: FormValue, min: number, max: number): boolean {
  const number = Number(value);
  return value === undefined || value === '' || Number.isNaN(number) || number < min || number > max;
}

/** The request timeout every kind of connection asks for, in seconds. */
export function timeoutField(): FieldDescriptor {
  return {
    name: 'timeout',
    label: tc('timeout'),
    description: tc('timeout_description'),
    type: 'number',
    defaultValue: 30,
    min: 5,
    max: 300,
    validation: (v) => (outside(v, 5, 300) ? tc('validation.timeout_range') : undefined),
  };
}

export function labelOf(field: FieldDescriptor, values: FormValues): string {
  return typeof field.label === 'function' ? field.label(values) : field.label;
}

export function optionsOf(field: FieldDescriptor, values: FormValues): FieldOption[] {
  return typeof field.options === 'function' ? field.options(values) : (field.options ?? []);
}

export abstract class BaseConnector implements Connector {
  abstract readonly type: string;
  abstract readonly displayName: string;
  abstract readonly icon: string;
  abstract readonly secretFields: ReadonlyArray<{ field: string; path: SecretPath }>;
  abstract getFormSections(): FormSection[];
  abstract getDefaultPort(version?: string): number;
  abstract toConnectionConfig(values: FormValues): ConnectionConfig;
  abstract fromConnectionConfig(config: ConnectionConfig): FormValues;

  protected connectionSection(overrides: { credentialsVisible?: (values: FormValues) => boolean } = {}): FormSection {
    return {
      id: 'connection',
      title: tc('connection_settings'),
      fields: [
        {
          name: 'host',
          label: tc('host'),
          type: 'text',
          required: true,
          placeholder: 'localhost',
          width: 'half',
          validation: (value) => {
            const host = text(value).trim();
            if (host === '') return tc('validation.host_required');
            if (!ValidationUtils.isIpAddress(host) && ValidationUtils.hostname(host) !== null)
              return tc('validation.host_format_invalid');
            return undefined;
          },
        },
        {
          name: 'port',
          label: tc('port'),
          type: 'number',
          required: true,
          defaultValue: this.getDefaultPort(),
          min: 1,
          max: 65535,
          width: 'half',
          validation: (value) => (outside(value, 1, 65535) ? tc('validation.port_range') : undefined),
        },
        {
          name: 'username',
          label: tc('username'),
          type: 'text',
          placeholder: tc('username_placeholder'),
          width: 'half',
          visible: overrides.credentialsVisible,
        },
        {
          name: 'password',
          label: tc('password'),
          type: 'password',
          placeholder: tc('password_placeholder'),
          width: 'half',
          visible: overrides.credentialsVisible,
        },
        { name: 'ssl', label: tc('use_ssl'), type: 'switch', defaultValue: false },
      ],
    };
  }

  protected advancedSection(): FormSection {
    return {
      id: 'advanced',
      title: tc('advanced_settings'),
      fields: [
        { ...timeoutField(), width: 'half' },
        {
          name: 'connectionTimeout',
          label: tc('connection_timeout'),
          description: tc('connection_timeout_description'),
          type: 'number',
          defaultValue: 30,
          min: 5,
          max: 300,
          width: 'half',
          validation: (v) => (outside(v, 5, 300) ? tc('validation.connection_timeout_range') : undefined),
        },
        {
          name: 'queryTimeout',
          label: tc('query_timeout'),
          description: tc('query_timeout_description'),
          type: 'number',
          defaultValue: 300,
          min: 10,
          max: 3600,
          validation: (v) => (outside(v, 10, 3600) ? tc('validation.query_timeout_range') : undefined),
        },
      ],
    };
  }

  protected proxySection(hintKey: string): FormSection {
    const enabled = (values: FormValues) => values.proxyEnabled === true;
    return {
      id: 'proxy',
      title: tc('proxy_config'),
      fields: [
        {
          name: 'proxyEnabled',
          label: tc('enableProxy'),
          description: tc(hintKey),
          type: 'switch',
          defaultValue: false,
        },
        {
          name: 'proxyType',
          label: tc('proxyType'),
          description: tc('selectProxyType'),
          type: 'select',
          defaultValue: 'http',
          visible: enabled,
          options: [
            { value: 'http', label: 'HTTP' },
            { value: 'https', label: 'HTTPS' },
            { value: 'socks5', label: 'SOCKS5' },
          ],
        },
        {
          name: 'proxyHost',
          label: tc('proxyHost'),
          placeholder: tc('proxy_host_placeholder'),
          type: 'text',
          width: 'half',
          visible: enabled,
          validation: (v, values) => (enabled(values) && isBlank(v) ? tc('validation.proxy_host_required') : undefined),
        },
        {
          name: 'proxyPort',
          label: tc('proxyPort'),
          placeholder: tc('proxy_port_placeholder'),
          type: 'number',
          min: 1,
          max: 65535,
          width: 'half',
          visible: enabled,
          validation: (v, values) =>
            enabled(values) && outside(v, 1, 65535) ? tc('validation.proxy_port_range') : undefined,
        },
        {
          name: 'proxyUsername',
          label: tc('proxyUsername'),
          placeholder: tc('proxy_username_placeholder'),
          type: 'text',
          width: 'half',
          visible: enabled,
        },
        {
          name: 'proxyPassword',
          label: tc('proxyPassword'),
          placeholder: tc('proxy_password_placeholder'),
          type: 'password',
          width: 'half',
          visible: enabled,
        },
      ],
    };
  }

  //! Required rules first, then each field's own rule on a present value; the last message of a
  //! field wins. Kept secrets (edit mode, never touched) are not required.
  protected validateBase(values: FormValues, options: ValidateOptions = {}): Record<string, string> {
    const errors: Record<string, string> = {};
    for (const section of this.getFormSections()) {
      for (const field of section.fields) {
        if (field.visible && !field.visible(values)) continue;
        const value = values[field.name];
        const kept = options.keptSecrets?.has(field.name) ?? false;
        if (field.required && !kept && isEmptyForRequired(value)) {
          errors[field.name] = tc('field_required', { field: labelOf(field, values) });
        }
        if (field.validation && value !== undefined && value !== null && !(kept && isBlank(value))) {
          const message = field.validation(value, values);
          if (message) errors[field.name] = message;
        }
      }
    }
    return errors;
  }

  validate(values: FormValues, options?: ValidateOptions): Record<string, string> {
    return this.validateBase(values, options);
  }

  getDefaultConfig(): FormValues {
    const values: FormValues = {};
    for (const section of this.getFormSections()) {
      for (const field of section.fields) if (field.defaultValue !== undefined) values[field.name] = field.defaultValue;
    }
    values.port = this.getDefaultPort();
    return values;
  }

  testConnection(values: FormValues): Promise<ConnectionTestResult> {
    return this.testConfig(this.toConnectionConfig(values));
  }

  //! Tests a converted record as it would be saved; the latency is the page's own measurement.
  async testConfig(config: ConnectionConfig): Promise<ConnectionTestResult> {
    const started = performance.now();
    try {
      const result = await ConnectionApi.testNewConnection(config);
      return { ...result, latency: Math.round(performance.now() - started) };
    } catch (error) {
      // The failure's record travels with its text, so the editor words it from the record.
      const { error: text, failure } = failedStatus(error);
      return { success: false, error: text || tc('test_failed'), ...(failure ? { failure } : {}), latency: 0 };
    }
  }

  renderCustomField(): null {
    return null;
  }

  protected proxyFromValues(values: FormValues): ProxyConfig | undefined {
    if (values.proxyEnabled !== true) return undefined;
    return {
      enabled: true,
      proxyType: text(values.proxyType) || 'http',
      host: text(values.proxyHost),
      port: numberOr(values.proxyPort, 0),
      username: text(values.proxyUsername),
      password: values.proxyPassword === undefined ? undefined : text(values.proxyPassword),
    };
  }

  protected proxyToValues(proxy: ProxyConfig | undefined): FormValues {
    if (!proxy) return { proxyEnabled: false, proxyType: 'http' };
    return {
      proxyEnabled: proxy.enabled,
      proxyType: proxy.proxyType || 'http',
      proxyHost: proxy.host,
      proxyPort: proxy.port,
      proxyUsername: proxy.username,
      proxyPassword: proxy.password,
    };
  }

  protected commonToConfig(
    values: FormValues,
  ): Pick<
    ConnectionConfig,
    'id' | 'name' | 'description' | 'ssl' | 'timeout' | 'connectionTimeout' | 'queryTimeout' | 'createdAt' | 'updatedAt'
  > {
    const now = new Date();
    return {
      id: values.id === undefined ? undefined : text(values.id),
      name: text(values.name),
      description: text(values.description),
      ssl: values.ssl === true,
      timeout: numberOr(values.timeout, 30),
      connectionTimeout: numberOr(values.connectionTimeout, 30),
      queryTimeout: numberOr(values.queryTimeout, 300),
      createdAt: now,
      updatedAt: now,
    };
  }

  protected commonFromConfig(config: ConnectionConfig): FormValues {
    return {
      id: config.id,
      name: config.name,
      description: config.description ?? '',
      dbType: config.dbType,
      host: config.host,
      port: config.port,
      username: config.username,
      // A record from the back end carries no secret; absent means "keep the stored one".
      password: config.password,
      database: config.database,
      ssl: config.ssl,
      timeout: config.timeout,
      connectionTimeout: config.connectionTimeout,
      queryTimeout: config.queryTimeout,
    };
  }
}
