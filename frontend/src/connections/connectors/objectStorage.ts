import type { ConnectionConfig, S3Config } from '../types';
import type { SecretPath } from '../utils/secrets';
import { tc } from '../utils/translate';
import { BaseConnector, isBlank, numberOr, text, timeoutField } from './base';
import type { FieldDescriptor, FieldOption, FormSection, FormValues } from './types';

const S3_LIKE = [
  's3',
  'minio',
  'aliyun-oss',
  'tencent-cos',
  'cloudflare-r2',
  'digitalocean-spaces',
  'backblaze-b2',
  'wasabi',
];
const ENDPOINT_REQUIRED = ['minio', 'cloudflare-r2', 'digitalocean-spaces', 'backblaze-b2', 'wasabi'];
const SSL_PROVIDERS = ['s3', 'minio', 'cloudflare-r2', 'digitalocean-spaces', 'backblaze-b2', 'wasabi'];

// Stores that usually run on the user's own machine or network: plain http, path-style addresses.
const LOCAL_PROVIDERS = ['minio'];

// The address each provider's own documentation gives, with its account or region in angle brackets.
const ENDPOINT_EXAMPLES: Record<string, string> = {
  s3: 'https://s3.amazonaws.com',
  minio: 'http://127.0.0.1:9000',
  'aliyun-oss': 'https://oss-cn-hangzhou.aliyuncs.com',
  'tencent-cos': 'https://cos.ap-guangzhou.myqcloud.com',
  'cloudflare-r2': 'https://<account-id>.r2.cloudflarestorage.com',
  'digitalocean-spaces': 'https://nyc3.digitaloceanspaces.com',
  'backblaze-b2': 'https://s3.us-west-004.backblazeb2.com',
  wasabi: 'https://s3.us-east-1.wasabisys.com',
};

const provider = (values: FormValues) => text(values.objectStorageProvider) || 's3';
const oneOf = (list: readonly string[]) => (values: FormValues) => list.includes(provider(values));
const is = (name: string) => (values: FormValues) => provider(values) === name;

function regions(name: string): FieldOption[] {
  switch (name) {
    case 's3':
      return [
        { value: 'us-east-1', label: 'US East (N. Virginia)' },
        { value: 'us-west-2', label: 'US West (Oregon)' },
        { value: 'eu-west-1', label: 'Europe (Ireland)' },
        { value: 'ap-southeast-1', label: 'Asia Pacific (Singapore)' },
        { value: 'ap-northeast-1', label: 'Asia Pacific (Tokyo)' },
      ];
    case 'cloudflare-r2':
      return [{ value: 'auto', label: 'Automatic' }];
    case 'digitalocean-spaces':
      return [
        { value: 'nyc3', label: 'New York 3' },
        { value: 'sfo3', label: 'San Francisco 3' },
        { value: 'sgp1', label: 'Singapore 1' },
        { value: 'fra1', label: 'Frankfurt 1' },
      ];
    case 'backblaze-b2':
      return [
        { value: 'us-west-001', label: 'US West (California)' },
        { value: 'us-west-002', label: 'US West (Arizona)' },
        { value: 'eu-central-003', label: 'EU Central (Amsterdam)' },
      ];
    case 'wasabi':
      return [
        { value: 'us-east-1', label: 'US East 1 (N. Virginia)' },
        { value: 'us-east-2', label: 'US East 2 (N. Virginia)' },
        { value: 'us-west-1', label: 'US West 1 (Oregon)' },
        { value: 'eu-central-1', label: 'EU Central 1 (Amsterdam)' },
        { value: 'ap-northeast-1', label: 'AP Northeast 1 (Tokyo)' },
      ];
    case 'aliyun-oss':
      return [
        { value: 'oss-cn-beijing', label: tc('object_storage.region_beijing') },
        { value: 'oss-cn-shanghai', label: tc('object_storage.region_shanghai') },
        { value: 'oss-cn-shenzhen', label: tc('object_storage.region_shenzhen') },
        { value: 'oss-cn-hangzhou', label: tc('object_storage.region_hangzhou') },
      ];
    case 'tencent-cos':
      return [
        { value: 'ap-beijing', label: tc('object_storage.region_beijing') },
        { value: 'ap-shanghai', label: tc('object_storage.region_shanghai') },
        { value: 'ap-guangzhou', label: tc('object_storage.region_guangzhou') },
      ];
    case 'qiniu-kodo':
      return [
        { value: 'z0', label: tc('object_storage.qiniu_z0') },
        { value: 'z1', label: tc('object_storage.qiniu_z1') },
        { value: 'z2', label: tc('object_storage.qiniu_z2') },
        { value: 'na0', label: tc('object_storage.qiniu_na0') },
        { value: 'as0', label: tc('object_storage.qiniu_as0') },
      ];
    default:
      return [];
  }
}

const S3_TEXT_MEMBERS = [
  'cosAppId',
  'storagePath',
  'customDomain',
  'urlSuffix',
  'proxyUrl',
  'qiniuAccessUrl',
  'upyunOperator',
  'upyunOperatorPassword',
  'upyunAccelerateUrl',
  'githubRepo',
  'githubBranch',
  'githubToken',
  'smmsToken',
  'smmsBackupDomain',
  'imgurClientId',
] as const;

function firstNonEmpty(...values: unknown[]): string {
  for (const value of values) if (typeof value === 'string' && value !== '') return value;
  return '';
}

function required(field: string, key: string): Pick<FieldDescriptor, 'required' | 'validation'> {
  return { required: true, validation: (value) => (isBlank(value) ? tc(key) : undefined) };
}

// Where the store is: its endpoint, region and bucket.
function addressFields(): FieldDescriptor[] {
  return [
    {
      name: 's3Endpoint',
      label: tc('object_storage.endpoint'),
      description: (values) => tc(`object_storage.endpoint_hint.${provider(values)}`),
      placeholder: (values) => ENDPOINT_EXAMPLES[provider(values)],
      type: 'text',
      visible: oneOf(S3_LIKE),
      validation: (value, values) =>
        ENDPOINT_REQUIRED.includes(provider(values)) && isBlank(value)
          ? tc('object_storage.endpoint_required')
          : undefined,
    },
    {
      name: 's3Region',
      label: tc('object_storage.region'),
      type: 'select',
      required: true,
      visible: (values) =>
        (S3_LIKE.includes(provider(values)) && provider(values) !== 'minio') || provider(values) === 'qiniu-kodo',
      options: (values) => regions(provider(values)),
      validation: (value) => (isBlank(value) ? tc('object_storage.region_required') : undefined),
    },
    {
      name: 'bucket',
      label: (values) =>
        provider(values) === 'upyun' ? tc('object_storage.upyun_service_name') : tc('object_storage.bucket'),
      placeholder: tc('object_storage.bucket_placeholder_optional'),
      description: tc('object_storage.bucket_description_optional'),
      type: 'text',
      visible: oneOf([...S3_LIKE, 'qiniu-kodo', 'upyun']),
    },
  ];
}

// The addresses some providers need besides.
function providerAddressFields(): FieldDescriptor[] {
  return [
    {
      name: 'qiniuAccessUrl',
      label: tc('object_storage.qiniu_access_url'),
      placeholder: tc('object_storage.qiniu_access_url_placeholder'),
      description: tc('object_storage.qiniu_access_url_description'),
      type: 'text',
      visible: is('qiniu-kodo'),
      ...required('qiniuAccessUrl', 'object_storage.qiniu_access_url_required'),
    },
    {
      name: 'upyunAccelerateUrl',
      label: tc('object_storage.upyun_accelerate_url'),
      placeholder: tc('object_storage.upyun_accelerate_url_placeholder'),
      description: tc('object_storage.upyun_accelerate_url_description'),
      type: 'text',
      visible: is('upyun'),
      ...required('upyunAccelerateUrl', 'object_storage.upyun_accelerate_url_required'),
    },
    {
      name: 'githubRepo',
      label: tc('object_storage.github_repo'),
      placeholder: tc('object_storage.github_repo_placeholder'),
      description: tc('object_storage.github_repo_description'),
      type: 'text',
      visible: is('github'),
      ...required('githubRepo', 'object_storage.github_repo_required'),
    },
    {
      name: 'githubBranch',
      label: tc('object_storage.github_branch'),
      placeholder: tc('object_storage.github_branch_placeholder'),
      type: 'text',
      defaultValue: 'main',
      visible: is('github'),
      ...required('githubBranch', 'object_storage.github_branch_required'),
    },
    {
      name: 'smmsBackupDomain',
      label: tc('object_storage.smms_backup_domain'),
      placeholder: tc('object_storage.smms_backup_domain_placeholder'),
      description: tc('object_storage.smms_backup_domain_description'),
      type: 'text',
      visible: is('smms'),
    },
  ];
}

// The key pairs and operators that sign requests.
function keyFields(): FieldDescriptor[] {
  return [
    {
      name: 's3AccessKey',
      label: tc('object_storage.access_key'),
      placeholder: tc('object_storage.access_key_placeholder'),
      type: 'text',
      width: 'half',
      visible: oneOf([...S3_LIKE, 'qiniu-kodo']),
      ...required('s3AccessKey', 'object_storage.access_key_required'),
    },
    {
      name: 's3SecretKey',
      label: tc('object_storage.secret_key'),
      placeholder: tc('object_storage.secret_key_placeholder'),
      type: 'password',
      width: 'half',
      visible: oneOf([...S3_LIKE, 'qiniu-kodo']),
      ...required('s3SecretKey', 'object_storage.secret_key_required'),
    },
    {
      name: 'cosAppId',
      label: tc('object_storage.cos_app_id'),
      placeholder: tc('object_storage.cos_app_id_placeholder'),
      description: tc('object_storage.cos_app_id_description'),
      type: 'text',
      visible: is('tencent-cos'),
      ...required('cosAppId', 'object_storage.cos_app_id_required'),
    },
    {
      name: 'upyunOperator',
      label: tc('object_storage.upyun_operator'),
      placeholder: tc('object_storage.upyun_operator_placeholder'),
      type: 'text',
      width: 'half',
      visible: is('upyun'),
      ...required('upyunOperator', 'object_storage.upyun_operator_required'),
    },
    {
      name: 'upyunOperatorPassword',
      label: tc('object_storage.upyun_operator_password'),
      placeholder: tc('object_storage.upyun_operator_password_placeholder'),
      description: tc('object_storage.upyun_operator_password_description'),
      type: 'password',
      width: 'half',
      visible: is('upyun'),
      ...required('upyunOperatorPassword', 'object_storage.upyun_operator_password_required'),
    },
  ];
}

// The providers' tokens and client ids.
function tokenFields(): FieldDescriptor[] {
  return [
    {
      name: 'githubToken',
      label: tc('object_storage.github_token'),
      placeholder: tc('object_storage.github_token_placeholder'),
      description: tc('object_storage.github_token_description'),
      type: 'password',
      visible: is('github'),
      ...required('githubToken', 'object_storage.github_token_required'),
    },
    {
      name: 'smmsToken',
      label: tc('object_storage.smms_token'),
      placeholder: tc('object_storage.smms_token_placeholder'),
      description: tc('object_storage.smms_token_description'),
      type: 'password',
      visible: is('smms'),
      ...required('smmsToken', 'object_storage.smms_token_required'),
    },
    {
      name: 'imgurClientId',
      label: tc('object_storage.imgur_client_id'),
      placeholder: tc('object_storage.imgur_client_id_placeholder'),
      description: tc('object_storage.imgur_client_id_description'),
      type: 'text',
      visible: is('imgur'),
      ...required('imgurClientId', 'object_storage.imgur_client_id_required'),
    },
    {
      name: 's3SessionToken',
      label: tc('object_storage.session_token'),
      placeholder: tc('object_storage.session_token_placeholder'),
      description: tc('object_storage.session_token_description'),
      type: 'password',
      visible: oneOf(['s3', 'minio']),
    },
  ];
}

// Paths, links, transport and proxy.
function advancedFields(): FieldDescriptor[] {
  return [
    {
      name: 'storagePath',
      label: tc('object_storage.storage_path'),
      placeholder: tc('object_storage.storage_path_placeholder'),
      description: tc('object_storage.storage_path_description'),
      type: 'text',
      visible: (values) => !['smms', 'imgur'].includes(provider(values)),
    },
    {
      name: 'customDomain',
      label: tc('object_storage.custom_domain'),
      placeholder: tc('object_storage.custom_domain_placeholder'),
      description: tc('object_storage.custom_domain_description'),
      type: 'text',
      visible: oneOf([...S3_LIKE, 'qiniu-kodo', 'upyun', 'github']),
    },
    {
      name: 'urlSuffix',
      label: tc('object_storage.url_suffix'),
      placeholder: tc('object_storage.url_suffix_placeholder'),
      description: tc('object_storage.url_suffix_description'),
      type: 'text',
      visible: oneOf(['aliyun-oss', 'tencent-cos', 'qiniu-kodo', 'upyun']),
    },
    {
      name: 's3UseSSL',
      label: tc('object_storage.use_ssl'),
      description: tc('object_storage.use_ssl_description'),
      type: 'switch',
      defaultValue: true,
      visible: oneOf(SSL_PROVIDERS),
    },
    {
      name: 's3PathStyle',
      label: tc('object_storage.path_style'),
      description: tc('object_storage.path_style_description'),
      type: 'switch',
      defaultValue: false,
      visible: oneOf(SSL_PROVIDERS),
    },
    {
      name: 'proxyUrl',
      label: tc('object_storage.proxy_url'),
      description: tc('object_storage.proxy_url_description'),
      placeholder: 'http://127.0.0.1:1080',
      type: 'text',
      visible: is('imgur'),
    },
    timeoutField(),
  ];
}

export class ObjectStorageConnector extends BaseConnector {
  readonly type = 'object-storage';
  readonly icon = 'database';
  readonly secretFields: ReadonlyArray<{ field: string; path: SecretPath }> = [
    { field: 's3SecretKey', path: 'driverConfig.s3.secretKey' },
    { field: 's3SessionToken', path: 'driverConfig.s3.sessionToken' },
    { field: 'upyunOperatorPassword', path: 'driverConfig.s3.upyunOperatorPassword' },
    { field: 'githubToken', path: 'driverConfig.s3.githubToken' },
    { field: 'smmsToken', path: 'driverConfig.s3.smmsToken' },
    // The record's password is the first secret that was entered.
    { field: 's3SecretKey', path: 'password' },
    { field: 'upyunOperatorPassword', path: 'password' },
    { field: 'githubToken', path: 'password' },
    { field: 'smmsToken', path: 'password' },
  ];

  get displayName(): string {
    return tc('object_storage.title');
  }

  getDefaultPort(): number {
    return 0;
  }

  getProviderOptions(): FieldOption[] {
    return [
      { value: 's3', label: 'Amazon S3' },
      { value: 'minio', label: 'MinIO' },
      { value: 'cloudflare-r2', label: 'Cloudflare R2' },
      { value: 'digitalocean-spaces', label: 'DigitalOcean Spaces' },
      { value: 'backblaze-b2', label: 'Backblaze B2' },
      { value: 'wasabi', label: 'Wasabi' },
      { value: 'aliyun-oss', label: tc('object_storage.aliyun_oss') },
      { value: 'tencent-cos', label: tc('object_storage.tencent_cos') },
      { value: 'qiniu-kodo', label: tc('object_storage.qiniu_kodo') },
      { value: 'upyun', label: tc('object_storage.upyun') },
      { value: 'github', label: 'GitHub' },
      { value: 'smms', label: 'SM.MS' },
      { value: 'imgur', label: 'Imgur' },
    ];
  }

  getProviderDefaults(name: string): FormValues {
    const local = LOCAL_PROVIDERS.includes(name);
    return { s3UseSSL: !local, s3PathStyle: local };
  }

  getProviderField(): FieldDescriptor {
    return {
      name: 'objectStorageProvider',
      label: tc('object_storage.provider'),
      description: tc('object_storage.provider_description'),
      type: 'select',
      required: true,
      defaultValue: 's3',
      options: this.getProviderOptions(),
    };
  }

  getRegionOptions(name?: string): FieldOption[] {
    return regions(name ?? 's3');
  }

  getFormSections(): FormSection[] {
    return [
      { id: 'storage', title: tc('object_storage.settings'), fields: [...addressFields(), ...providerAddressFields()] },
      { id: 'auth', title: tc('object_storage.auth_settings'), fields: [...keyFields(), ...tokenFields()] },
      { id: 'advanced', title: tc('advanced_settings'), fields: advancedFields() },
    ];
  }

  override getDefaultConfig(): FormValues {
    return {
      dbType: 'object-storage',
      objectStorageProvider: 's3',
      s3UseSSL: true,
      s3PathStyle: false,
      timeout: 30,
      connectionTimeout: 30,
      queryTimeout: 300,
    };
  }

  toConnectionConfig(values: FormValues): ConnectionConfig {
    const name = provider(values);
    const useSSL = values.s3UseSSL === undefined ? true : values.s3UseSSL === true;
    // The upyun form names its service in the bucket field.
    const upyunServiceName = name === 'upyun' ? text(values.bucket) : text(values.upyunServiceName);
    const s3: S3Config = {
      provider: name,
      endpoint: text(values.s3Endpoint),
      region: text(values.s3Region),
      accessKey: text(values.s3AccessKey),
      secretKey: text(values.s3SecretKey),
      useSSL,
      pathStyle: values.s3PathStyle === true,
      sessionToken: text(values.s3SessionToken),
      upyunServiceName,
    };
    for (const member of S3_TEXT_MEMBERS) s3[member] = text(values[member]);
    return {
      ...this.commonToConfig(values),
      dbType: 'object-storage',
      host: firstNonEmpty(values.s3Endpoint, values.qiniuAccessUrl, values.upyunAccelerateUrl),
      port: 0,
      username: firstNonEmpty(values.s3AccessKey, values.upyunOperator),
      password: firstNonEmpty(
        values.s3SecretKey,
        values.upyunOperatorPassword,
        values.githubToken,
        values.smmsToken,
        values.imgurClientId,
      ),
      database: firstNonEmpty(name === 'upyun' ? '' : values.bucket, upyunServiceName, values.githubRepo),
      ssl: useSSL,
      timeout: numberOr(values.timeout, 30),
      driverConfig: { s3 },
    };
  }

  fromConnectionConfig(config: ConnectionConfig): FormValues {
    const s3: S3Config = config.driverConfig?.s3 ?? {};
    const values: FormValues = {
      ...this.commonFromConfig(config),
      host: s3.endpoint || config.host,
      port: 0,
      username: s3.accessKey || config.username,
      password: s3.secretKey || config.password,
      ssl: s3.useSSL ?? config.ssl,
      objectStorageProvider: s3.provider || 's3',
      s3Endpoint: s3.endpoint,
      s3Region: s3.region,
      s3AccessKey: s3.accessKey,
      s3SecretKey: s3.secretKey || undefined,
      s3UseSSL: s3.useSSL,
      s3PathStyle: s3.pathStyle,
      s3SessionToken: s3.sessionToken || undefined,
      bucket: config.database,
    };
    for (const member of S3_TEXT_MEMBERS) if (s3[member] !== undefined) values[member] = s3[member];
    if ((s3.provider || 's3') === 'upyun') values.bucket = s3.upyunServiceName || config.database;
    for (const secret of ['upyunOperatorPassword', 'githubToken', 'smmsToken'] as const)
      if (!values[secret]) values[secret] = undefined;
    return values;
  }
}
