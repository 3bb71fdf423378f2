// Which secret members of a converted record to leave out when editing: a member is sent only
// when one of the form fields it comes from was touched. Absent means "keep the stored one"; a
// field that was touched and left empty is sent as empty, which clears it.
import type { ConnectionConfig } from '../types';
import { omitSecret, type SecretPath } from '../utils/secrets';
import type { Connector } from './types';

export function secretFieldNames(connector: Connector): Set<string> {
  return new Set(connector.secretFields.map((entry) => entry.field));
}

export function omitUntouchedSecrets(
  connector: Connector,
  config: ConnectionConfig,
  touched: ReadonlySet<string>,
): ConnectionConfig {
  const byPath = new Map<SecretPath, string[]>();
  for (const { field, path } of connector.secretFields) byPath.set(path, [...(byPath.get(path) ?? []), field]);
  for (const [path, fields] of byPath) {
    if (!fields.some((field) => touched.has(field))) omitSecret(config, path);
  }
  return config;
}
