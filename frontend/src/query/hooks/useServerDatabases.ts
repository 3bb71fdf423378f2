// The databases a tab's connection offers without its tree being opened: an InfluxDB 3 server
// answers a statement only within a database, so its tab lists the server's own databases.
import { useEffect, useState } from 'react';

import { userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { QueryApi } from '../api/queryApi';
import { notify } from '../utils/notify';

interface TabConnection {
  id: string;
  dbType?: string | undefined;
  version?: string | undefined;
}

/** Whether a connection's tab lists the server's databases (an InfluxDB 3.x). */
export function listsServerDatabases(connection: TabConnection | undefined): boolean {
  return (connection?.dbType ?? 'influxdb') === 'influxdb' && (connection?.version ?? '').startsWith('3');
}

export function useServerDatabases(
  connectionId: string | undefined,
  connection: TabConnection | undefined,
  connectedIds: readonly string[],
): string[] {
  const { t } = useTranslation('query');
  const [listed, setListed] = useState<{ id: string; names: string[] } | null>(null);
  const wanted = Boolean(connectionId) && listsServerDatabases(connection) && connectedIds.includes(connectionId!);
  useEffect(() => {
    if (!wanted || !connectionId) return;
    let current = true;
    QueryApi.databases(connectionId).then(
      (names) => {
        if (current) setListed({ id: connectionId, names });
      },
      (error: unknown) => {
        if (current) notify('error', t('database_placeholder.list_failed', { error: userErrorText(error, 'query') }));
      },
    );
    return () => {
      current = false;
    };
  }, [wanted, connectionId, t]);
  return wanted && listed && listed.id === connectionId ? listed.names : [];
}
