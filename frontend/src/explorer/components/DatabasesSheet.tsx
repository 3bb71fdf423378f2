// The active connection's databases (2.x buckets, IoTDB storage groups) in a side sheet, each one's
// information a click away; a database already chosen opens on its information.
import { Database, Info, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactElement } from 'react';

import { Badge, Button, Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from '@components';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';

import { SchemaApi } from '../api/schemaApi';
import { explorerError } from '../utils/errors';
import { DatabaseInfoDialog, DetailsDialog } from './deferred';

export interface DatabasesSheetProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  /** A database to open on, when the screen has one chosen. */
  database?: string;
}

type Kind = 'influx' | 'bucket' | 'storage-group';

function kindOf(connection: { dbType?: string; version?: string } | undefined): Kind {
  if (connection?.dbType === 'iotdb') return 'storage-group';
  const version = connection?.version ?? '';
  return version.includes('2.') || version === '2x' ? 'bucket' : 'influx';
}

type Shown = { database: string; details?: unknown } | null;

export function DatabasesSheet({ open, onClose, connectionId, database }: DatabasesSheetProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  const connection = useConnectionStore((state) => state.connections.find((entry) => entry.id === connectionId));
  const kind = kindOf(connection);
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

  const title = t(`databasesSheet.title_${kind.replace('-', '_')}`, { name: connection?.name ?? connectionId });
  const infoTitle = t(kind === 'bucket' ? 'actions.bucket_info_title' : 'actions.storage_group_info_title');
  return (
    <>
      <Sheet open={open} onOpenChange={(next) => !next && onClose()}>
        <SheetContent side="right" className="w-[420px] sm:max-w-[420px]" data-testid="databases-sheet">
          <SheetHeader>
            <SheetTitle>{title}</SheetTitle>
            <SheetDescription>
              {names === null ? t('databasesSheet.loading') : t('databasesSheet.count', { count: names.length })}
            </SheetDescription>
          </SheetHeader>
          {error && (
            <p className="mt-3 text-sm text-destructive" data-testid="databases-sheet-error">
              {error}
            </p>
          )}
          {names === null ? (
            <Loader2 className="mt-6 h-5 w-5 animate-spin text-muted-foreground" />
          ) : names.length === 0 && !error ? (
            <p className="mt-6 text-sm text-muted-foreground">{t('databasesSheet.empty')}</p>
          ) : (
            <ul
              className="mt-4 max-h-[calc(100vh-8rem)] divide-y overflow-auto rounded-md border"
              data-testid="databases-sheet-list"
            >
              {names.map((name) => (
                <li key={name} className="flex items-center gap-2 px-3 py-1.5 text-sm">
                  <Database className="h-4 w-4 shrink-0 text-muted-foreground" />
                  <span className="flex-1 truncate" data-server-text>
                    {name}
                  </span>
                  {name === database && <Badge variant="secondary">{t('databasesSheet.current')}</Badge>}
                  <Button
                    size="sm"
                    variant="ghost"
                    aria-label={t('databasesSheet.info_of', { name })}
                    data-database={name}
                    onClick={() => void showInfo(name)}
                  >
                    <Info className="h-4 w-4" />
                    {t('databasesSheet.info')}
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </SheetContent>
      </Sheet>
      {kind === 'influx' ? (
        <DatabaseInfoDialog
          open={shown !== null}
          onClose={() => setShown(null)}
          connectionId={connectionId}
          database={shown?.database ?? ''}
        />
      ) : (
        <DetailsDialog
          open={shown !== null}
          onClose={() => setShown(null)}
          title={infoTitle}
          subtitle={shown?.database ?? ''}
          value={shown?.details}
        />
      )}
    </>
  );
}
