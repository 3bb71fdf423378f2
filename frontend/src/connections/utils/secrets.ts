// The secret members of a connection record. The page never stores them: records are stripped
// before they enter web storage, and once the back end has accepted a record the page keeps only
// the stripped copy.
import type { ConnectionConfig } from '../types';

const S3_SECRETS = ['secretKey', 'sessionToken', 'upyunOperatorPassword', 'githubToken', 'smmsToken'] as const;

export function stripSecrets<T extends ConnectionConfig>(record: T): T {
  const copy: T = { ...record };
  delete copy.password;
  if (copy.v2Config) {
    const v2 = { ...copy.v2Config };
    delete v2.apiToken;
    copy.v2Config = v2;
  }
  if (copy.proxyConfig) {
    const proxy = { ...copy.proxyConfig };
    delete proxy.password;
    copy.proxyConfig = proxy;
  }
  if (copy.driverConfig?.s3) {
    const s3 = { ...copy.driverConfig.s3 };
    for (const key of S3_SECRETS) delete s3[key];
    copy.driverConfig = { ...copy.driverConfig, s3 };
  }
  return copy;
}

//! Secret members of a converted record, by the form field they come from; the connection
//! editor leaves a member out when its field was never touched, so the stored secret stays.
export type SecretPath =
  'password' | 'v2Config.apiToken' | 'proxyConfig.password' | `driverConfig.s3.${(typeof S3_SECRETS)[number]}`;

export function omitSecret(config: ConnectionConfig, path: SecretPath): void {
  if (path === 'password') {
    delete config.password;
  } else if (path === 'v2Config.apiToken') {
    if (config.v2Config) delete config.v2Config.apiToken;
  } else if (path === 'proxyConfig.password') {
    if (config.proxyConfig) delete config.proxyConfig.password;
  } else {
    const key = path.slice('driverConfig.s3.'.length) as (typeof S3_SECRETS)[number];
    if (config.driverConfig?.s3) delete config.driverConfig.s3[key];
  }
}
