import { useCallback, useEffect, useState } from 'react';

import { SchemaApi } from '../../api/schemaApi';
import { explorerError } from '../../utils/errors';

export type Kind = 'influx' | 'bucket' | 'storage-group';

export function kindOf(connection: { dbType?: string; version?: string } | undefined): Kind {
  if (connection?.dbType === 'iotdb') return 'storage-group';
  const version = connection?.version ?? '';
  return version.includes('2.') || version === '2x' ? 'bucket' : 'influx';
}

export type Shown = { database: string; details?: unknown } | null;

/** The databases listed when the sheet opens, and the one whose information is shown. */
export function useDatabasesSheet(open: boolean, connectionId: string, kind: Kind, database?: string) {
  const [names, setNames] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState<Shown>(null);

  const showInfo = useCallback(
    async (name: string) => {
      setError(null);
      if (kind === 'influx') {
        setShown({ database: name });
        return;
      }
      try {
        const details =
          kind === 'bucket'
            ? await SchemaApi.bucketInfo(connectionId, name)
            : await SchemaApi.databaseInfo(connectionId, name);
        setShown({ database: name, details });
      } catch (failure) {
        setError(explorerError(failure));
      }
    },
    [connectionId, kind],
  );

  useEffect(() => {
    if (!open || !connectionId) return undefined;
    let live = true;
    setNames(null);
    setError(null);
    setShown(null);
    SchemaApi.listDatabases(connectionId)
      .then((answer) => {
        if (live) setNames(answer);
      })
      .catch((failure: unknown) => {
        if (live) {
          setNames([]);
          setError(explorerError(failure));
        }
      });
    if (database) void showInfo(database);
    return () => {
      live = false;
    };
    // The chosen database is read when the sheet opens, not followed while it is open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, connectionId]);

  return { names, error, shown, setShown, showInfo };
}
