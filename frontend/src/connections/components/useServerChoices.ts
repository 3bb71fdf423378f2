// What a 2.x server offers for the form's organization and bucket once the typed token reads them.
import { useEffect, useState } from 'react';

import { ConnectionApi } from '../api/connectionApi';
import type { Connector, FormValues } from '../connectors/types';

export type ServerChoices = Partial<Record<'organization' | 'bucket', string[]>>;

const WAIT_MS = 500;

const filled = (value: unknown) => typeof value === 'string' && value.trim() !== '';

/** The names the server lists for the form as it stands; none while the token is empty or refused. */
export function useServerChoices(connector: Connector | undefined, values: FormValues): ServerChoices {
  const [choices, setChoices] = useState<ServerChoices>({});
  const ready =
    connector?.type === 'influxdb' && values.version === '2.x' && filled(values.apiToken) && filled(values.host);
  // Only what reaches the server counts: typing the name or description asks nothing again.
  const key = ready
    ? JSON.stringify([values.host, values.port, values.ssl, values.apiToken, values.organization, values.timeout])
    : '';
  useEffect(() => {
    if (!key || !connector) {
      setChoices({});
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      const config = connector.toConnectionConfig(values);
      const organization = String(values.organization ?? '').trim();
      void (async () => {
        try {
          const organizations = await ConnectionApi.organizationsOf(config);
          const buckets =
            organization && organizations.includes(organization)
              ? await ConnectionApi.bucketsOf(config, organization)
              : undefined;
          if (current) setChoices({ organization: organizations, ...(buckets ? { bucket: buckets } : {}) });
        } catch {
          // A token the server refuses offers nothing; the connection test tells why.
          if (current) setChoices({});
        }
      })();
    }, WAIT_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return choices;
}
