// The editor's form values: where a section is shown, a form's first values, and how a choice
// carries other fields with it.
import { makeUniqueId } from '@core';

import { defaultQueryLanguage } from '../../connectors/influxdb';
import type { Connector, FormValue, FormValues } from '../../connectors/types';
import type { ConnectionConfig } from '../../types';

export type Tab = 'general' | 'advanced' | 'proxy';

const ADVANCED_SECTIONS = ['advanced', 'performance', 'retry', 's3Advanced'];
const PROXY_SECTIONS = ['proxy', 'proxyConfig'];

export function sectionTab(id: string): Tab {
  if (ADVANCED_SECTIONS.includes(id)) return 'advanced';
  if (PROXY_SECTIONS.includes(id)) return 'proxy';
  return 'general';
}

export const NO_AUTOFILL = {
  autoComplete: 'off',
  autoCapitalize: 'off',
  autoCorrect: 'off',
  spellCheck: false,
} as const;

const freshId = () => makeUniqueId('conn');

/** The connection's own plain settings, for a kind that has no form of its own. */
export function scalarValues(connection: ConnectionConfig): FormValues {
  const values: FormValues = {};
  for (const [key, value] of Object.entries(connection))
    if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') values[key] = value;
  return values;
}

export function initialValues(connector: Connector | undefined, name: string, kind: string): FormValues {
  return { id: freshId(), name, dbType: kind, ...(connector?.getDefaultConfig() ?? {}) };
}

/** The form's values once one field is set, with the fields that follow that choice. */
export function withChoice(
  connector: Connector | undefined,
  current: FormValues,
  touched: ReadonlySet<string>,
  name: string,
  value: FormValue,
): FormValues {
  const next = { ...current, [name]: value };
  // A language the chosen version does not speak, or one the user never picked, follows the
  // version's own.
  if (name === 'version' && connector?.getQueryLanguageOptions) {
    const offered = connector.getQueryLanguageOptions(String(value ?? ''));
    if (!touched.has('defaultQueryLanguage') || !offered.some((option) => option.value === next.defaultQueryLanguage))
      next.defaultQueryLanguage = defaultQueryLanguage(String(value ?? ''));
  }
  // A port left at one version's default follows to the next version's.
  if (name === 'version' && connector) {
    const previous = connector.getDefaultPort(String(current.version ?? ''));
    if (Number(current.port) === previous) next.port = connector.getDefaultPort(String(value ?? ''));
  }
  // A provider brings its own scheme and addressing, unless the user already chose them.
  if (name === 'objectStorageProvider' && connector?.getProviderDefaults) {
    for (const [field, preset] of Object.entries(connector.getProviderDefaults(String(value ?? ''))))
      if (!touched.has(field)) next[field] = preset;
  }
  return next;
}

//! Whether everything but the name and description is as stored, so that testing the stored
//! record tests what the form shows.
export function unchangedSinceStored(connector: Connector, values: FormValues, stored: ConnectionConfig): boolean {
  const current = connector.toConnectionConfig(values);
  const before = connector.toConnectionConfig(connector.fromConnectionConfig(stored));
  const strip = (config: ConnectionConfig) => {
    const copy: Record<string, unknown> = { ...config };
    for (const key of ['name', 'description', 'createdAt', 'updatedAt', 'created_at', 'updated_at', 'password'])
      delete copy[key];
    return JSON.stringify(copy, (key, value) => (key === 'apiToken' || key === 'secretKey' ? undefined : value));
  };
  return strip(current) === strip(before);
}
