// The active connection's databases (2.x buckets, IoTDB storage groups) in a side sheet, each one's
// information a click away; a database already chosen opens on its information.
import type { ReactElement } from 'react';

import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from '@components';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';

import { DatabaseList } from './databasesSheet/DatabaseList';
import { kindOf, useDatabasesSheet, type Kind, type Shown } from './databasesSheet/useDatabasesSheet';
import { DatabaseInfoDialog, DetailsDialog } from './deferred';

export interface DatabasesSheetProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  /** A database to open on, when the screen has one chosen. */
  database?: string;
}

interface InfoProps {
  kind: Kind;
  connectionId: string;
  shown: Shown;
  onClose: () => void;
}

/** A 1.x database's own information dialog; a bucket's or storage group's details as they came. */
function DatabaseInfo({ kind, connectionId, shown, onClose }: InfoProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  if (kind === 'influx')
    return (
      <DatabaseInfoDialog
        open={shown !== null}
        onClose={onClose}
        connectionId={connectionId}
        database={shown?.database ?? ''}
      />
    );
  return (
    <DetailsDialog
      open={shown !== null}
      onClose={onClose}
      title={t(kind === 'bucket' ? 'actions.bucket_info_title' : 'actions.storage_group_info_title')}
      subtitle={shown?.database ?? ''}
      value={shown?.details}
    />
  );
}

export function DatabasesSheet({ open, onClose, connectionId, database }: DatabasesSheetProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  const connection = useConnectionStore((state) => state.connections.find((entry) => entry.id === connectionId));
  const kind = kindOf(connection);
  const { names, error, shown, setShown, showInfo } = useDatabasesSheet(open, connectionId, kind, database);

  const title = t(`databasesSheet.title_${kind.replace('-', '_')}`, { name: connection?.name ?? connectionId });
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
          <DatabaseList names={names} error={error} current={database} onInfo={(name) => void showInfo(name)} />
        </SheetContent>
      </Sheet>
      <DatabaseInfo kind={kind} connectionId={connectionId} shown={shown} onClose={() => setShown(null)} />
    </>
  );
}
