import { describe, expect, it, vi } from 'vitest';

// Messages are compared by key.
vi.mock('@i18n', async (original) => ({ ...(await original<object>()), translate: (key: string) => key }));
vi.mock('@core/api/shell', async (original) =>
  (await import('../testing/bridgeMock')).shellMock(await original<object>()),
);

import { BackendFailure } from '@core';

import { bridgeTarget } from '../testing/bridgeMock';
import { createFakeBackend } from '../testing/fakeBackend';
import { connectorRegistry } from './registry';
import { omitUntouchedSecrets, secretFieldNames } from './secretFields';
import type { FormValues } from './types';

const influx = connectorRegistry().get('influxdb')!;
const iotdb = connectorRegistry().get('iotdb')!;
const storage = connectorRegistry().get('object-storage')!;

describe('connector validation', () => {
  const rows: Array<{
    name: string;
    connector: typeof influx;
    values: FormValues;
    keptSecrets?: string[];
    expected: Record<string, string>;
  }> = [
    {
      name: '2.x without organization',
      connector: influx,
      values: { ...influx.getDefaultConfig(), host: 'h', apiToken: 't' },
      expected: { organization: 'connections:influxdb.organization_required' },
    },
    {
      name: '2.x without token',
      connector: influx,
      values: { ...influx.getDefaultConfig(), host: 'h', organization: 'o' },
      expected: { apiToken: 'connections:influxdb.api_token_required' },
    },
    {
      name: '2.x edit with the stored token kept',
      connector: influx,
      values: { ...influx.getDefaultConfig(), host: 'h', organization: 'o' },
      keptSecrets: ['apiToken'],
      expected: {},
    },
    {
      name: '3.x without organization passes',
      connector: influx,
      values: { ...influx.getDefaultConfig(), version: '3.x', host: 'h', apiToken: 't' },
      expected: {},
    },
    {
      // A 3.x server started without authentication takes no token and has no organisations.
      name: '3.x without a token or an organization passes',
      connector: influx,
      values: { ...influx.getDefaultConfig(), version: '3.x', host: 'h', apiToken: '', organization: '' },
      expected: {},
    },
    {
      name: '1.x with a bad host',
      connector: influx,
      values: { ...influx.getDefaultConfig(), version: '1.x', host: 'bad host!' },
      expected: { host: 'connections:validation.host_format_invalid' },
    },
    {
      name: 'proxy on without host',
      connector: influx,
      values: {
        ...influx.getDefaultConfig(),
        version: '1.x',
        host: 'h',
        proxyEnabled: true,
        proxyHost: '',
        proxyPort: 3128,
      },
      expected: { proxyHost: 'connections:validation.proxy_host_required' },
    },
    {
      name: 'IoTDB retry count outside',
      connector: iotdb,
      values: { ...iotdb.getDefaultConfig(), host: 'h', maxRetryCount: 11 },
      expected: { maxRetryCount: 'connections:iotdb.max_retry_count_range' },
    },
    {
      name: 'MinIO endpoint never touched',
      connector: storage,
      values: { ...storage.getDefaultConfig(), objectStorageProvider: 'minio', s3AccessKey: 'a', s3SecretKey: 's' },
      expected: {},
    },
    {
      name: 'MinIO endpoint typed and erased',
      connector: storage,
      values: {
        ...storage.getDefaultConfig(),
        objectStorageProvider: 'minio',
        s3Endpoint: '',
        s3AccessKey: 'a',
        s3SecretKey: 's',
      },
      expected: { s3Endpoint: 'connections:object_storage.endpoint_required' },
    },
    {
      name: 'S3 edit with the stored secret kept',
      connector: storage,
      values: { ...storage.getDefaultConfig(), s3Region: 'us-east-1', s3AccessKey: 'a' },
      keptSecrets: ['s3SecretKey'],
      expected: {},
    },
  ];
  for (const row of rows) {
    it(row.name, () => {
      expect(row.connector.validate(row.values, { keptSecrets: new Set(row.keptSecrets ?? []) })).toEqual(row.expected);
    });
  }

  it('GitHub branch starts empty and is required', () => {
    const errors = storage.validate({
      ...storage.getDefaultConfig(),
      objectStorageProvider: 'github',
      githubRepo: 'r',
      githubToken: 't',
    });
    expect(Object.keys(errors)).toEqual(['githubBranch']);
  });
});

describe('connector form defaults and hints', () => {
  it.each([
    ['1.x', 8086],
    ['2.x', 8086],
    ['3.x', 8181],
  ])('InfluxDB %s serves on %i', (version, port) => {
    expect(influx.getDefaultPort(version)).toBe(port);
  });

  it('gives each S3-like provider its own endpoint hint and example', () => {
    const endpoint = storage
      .getFormSections()
      .flatMap((section) => section.fields)
      .find((field) => field.name === 's3Endpoint')!;
    const shown = (provider: string) => {
      const values = { objectStorageProvider: provider };
      const text = (value: typeof endpoint.description | typeof endpoint.placeholder) =>
        typeof value === 'function' ? value(values) : value;
      return [text(endpoint.description), text(endpoint.placeholder)];
    };
    expect(shown('s3')).toEqual(['connections:object_storage.endpoint_hint.s3', 'https://s3.amazonaws.com']);
    expect(shown('minio')).toEqual(['connections:object_storage.endpoint_hint.minio', 'http://127.0.0.1:9000']);
    const providers = ['s3', 'minio', 'aliyun-oss', 'tencent-cos', 'cloudflare-r2', 'digitalocean-spaces'];
    const all = [...providers, 'backblaze-b2', 'wasabi'].map(shown);
    expect(new Set(all.map(([hint]) => hint)).size).toBe(all.length);
    expect(all.every(([, example]) => example)).toBe(true);
  });
});

describe('connector conversions', () => {
  it('sends 1.x without v2Config and 2.x with empty texts for missing members', () => {
    const v1 = influx.toConnectionConfig({ ...influx.getDefaultConfig(), version: '1.x', host: 'h', name: 'n' });
    expect(v1.v2Config).toBeUndefined();
    expect(v1).toMatchObject({
      dbType: 'influxdb',
      retentionPolicy: 'autogen',
      defaultQueryLanguage: 'flux',
      password: '',
    });
    const v2 = influx.toConnectionConfig({ ...influx.getDefaultConfig(), host: 'h', apiToken: 't' });
    expect(v2.v2Config).toEqual({ apiToken: 't', organization: '', bucket: '', v1CompatibilityApi: false });
  });

  it('drops the proxy when switched off and round-trips it when on', () => {
    const off = influx.toConnectionConfig({
      ...influx.getDefaultConfig(),
      host: 'h',
      proxyEnabled: false,
      proxyHost: 'p',
    });
    expect(off.proxyConfig).toBeUndefined();
    const on = influx.toConnectionConfig({
      ...influx.getDefaultConfig(),
      host: 'h',
      proxyEnabled: true,
      proxyHost: 'p',
      proxyPort: 8,
      proxyType: 'socks5',
    });
    expect(influx.fromConnectionConfig(on)).toMatchObject({
      proxyEnabled: true,
      proxyHost: 'p',
      proxyPort: 8,
      proxyType: 'socks5',
    });
  });

  it('IoTDB keeps a retry count of 0, defaults a cleared pool size and offers no proxy it would drop', () => {
    const config = iotdb.toConnectionConfig({
      ...iotdb.getDefaultConfig(),
      host: 'h',
      maxRetryCount: 0,
      sessionPoolSize: '',
    });
    expect(config.driverConfig?.iotdb).toMatchObject({ maxRetryCount: 0, sessionPoolSize: 5 });
    expect(iotdb.getFormSections().map((section) => section.id)).not.toContain('proxy');
  });

  it('object storage: SSL off reaches both members, upyun names its service', () => {
    const config = storage.toConnectionConfig({
      ...storage.getDefaultConfig(),
      s3UseSSL: false,
      s3Endpoint: 'http://127.0.0.1:9000',
    });
    expect(config).toMatchObject({
      ssl: false,
      host: 'http://127.0.0.1:9000',
      port: 0,
      driverConfig: { s3: { useSSL: false } },
    });
    const upyun = storage.toConnectionConfig({
      ...storage.getDefaultConfig(),
      objectStorageProvider: 'upyun',
      bucket: 'svc',
      upyunOperator: 'op',
      upyunOperatorPassword: 'pw',
    });
    expect(upyun).toMatchObject({
      database: 'svc',
      username: 'op',
      password: 'pw',
      driverConfig: { s3: { upyunServiceName: 'svc' } },
    });
    expect(storage.fromConnectionConfig(upyun).bucket).toBe('svc');
  });

  it('editing leaves untouched secrets out and sends a cleared one as empty', () => {
    const stored = influx.toConnectionConfig({
      ...influx.getDefaultConfig(),
      id: 'x',
      host: 'h',
      apiToken: 'tok',
      proxyEnabled: true,
      proxyHost: 'p',
      proxyPort: 1,
    });
    const fromServer = structuredClone(stored);
    delete fromServer.password;
    fromServer.v2Config!.apiToken = '';
    delete fromServer.proxyConfig!.password;
    const values = influx.fromConnectionConfig(fromServer);
    expect(values.apiToken).toBeUndefined();
    const untouched = omitUntouchedSecrets(influx, influx.toConnectionConfig(values), new Set());
    expect('password' in untouched).toBe(false);
    expect('apiToken' in untouched.v2Config!).toBe(false);
    expect('password' in untouched.proxyConfig!).toBe(false);
    const cleared = omitUntouchedSecrets(
      influx,
      influx.toConnectionConfig({ ...values, apiToken: '' }),
      new Set(['apiToken']),
    );
    expect(cleared.v2Config!.apiToken).toBe('');
    expect(secretFieldNames(storage)).toEqual(
      new Set(['s3SecretKey', 's3SessionToken', 'upyunOperatorPassword', 'githubToken', 'smmsToken']),
    );
  });

  it('tests an unsaved connection and reports the page-measured latency', async () => {
    const backend = createFakeBackend();
    backend.testResult = { success: true, latency: 99_999, server_version: '1.8' };
    bridgeTarget.backend = backend;
    const result = await influx.testConnection({ ...influx.getDefaultConfig(), version: '1.x', host: 'h' });
    expect(result.success).toBe(true);
    expect(result.latency).toBeLessThan(99_999);
    backend.failures.set('test_new_connection', '测试新连接失败: refused');
    expect(await influx.testConnection({ host: 'h' })).toEqual({
      success: false,
      error: '测试新连接失败: refused',
      latency: 0,
    });
    // A failure with its record keeps the record, which the editor words the failure from.
    const refused = new BackendFailure('测试新连接失败: refused', {
      kind: 'network',
      text: '测试新连接失败',
      message: '测试新连接失败: refused',
      causes: [{ kind: 'network', text: 'refused', message: 'refused', reason: 'refused' }],
    });
    backend.failures.set('test_new_connection', refused);
    expect(await influx.testConnection({ host: 'h' })).toEqual({
      success: false,
      error: '测试新连接失败: refused',
      failure: refused.record,
      latency: 0,
    });
  });
});
