// Keeps one import dialog for the whole page. It opens on `openTableImport` (a table of the
// explorer) and on the File menu's "show-import-dialog" event (the active connection; database
// and measurement are then asked for in the dialog).
import { useEffect, useState } from 'react';

import { useConnectionStore } from '@connections';

import { TableImportDialog } from './deferred';

export interface TableImportTarget {
  connectionId: string;
  database?: string;
  table?: string;
  /** "influxdb", "influxdb2", "influxdb3" or "iotdb"; taken from the connection when absent. */
  dbType?: string;
  onSuccess?: () => void;
}

export const OPEN_TABLE_IMPORT_EVENT = 'open-table-import';

/** Opens the import dialog for a table; false when no dialog host is on the page. */
export function openTableImport(target: TableImportTarget): boolean {
  return !document.dispatchEvent(new CustomEvent(OPEN_TABLE_IMPORT_EVENT, { detail: target, cancelable: true }));
}

/** The kind the dialog routes by, from a connection's type and version. */
export function importKind(dbType: string | undefined, version: string | undefined): string {
  const kind = (dbType ?? 'influxdb').toLowerCase();
  if (kind !== 'influxdb') return kind;
  const v = version ?? '';
  if (v.includes('2.') || v.includes('2x')) return 'influxdb2';
  if (v.includes('3.') || v.includes('3x')) return 'influxdb3';
  return 'influxdb';
}

export function TableImportDialogHost() {
  const [target, setTarget] = useState<TableImportTarget | null>(null);
  const connections = useConnectionStore((state) => state.connections);

  useEffect(() => {
    const onOpen = (event: Event) => {
      event.preventDefault();
      setTarget((event as CustomEvent<TableImportTarget>).detail);
    };
    const onMenu = (event: Event) => {
      const active = useConnectionStore.getState().activeConnectionId;
      if (!active) return;
      event.preventDefault();
      setTarget({ connectionId: active });
    };
    document.addEventListener(OPEN_TABLE_IMPORT_EVENT, onOpen);
    document.addEventListener('show-import-dialog', onMenu);
    return () => {
      document.removeEventListener(OPEN_TABLE_IMPORT_EVENT, onOpen);
      document.removeEventListener('show-import-dialog', onMenu);
    };
  }, []);

  if (!target) return null;
  const connection = connections.find((record) => record.id === target.connectionId);
  return (
    <TableImportDialog
      open
      onClose={() => setTarget(null)}
      onSuccess={target.onSuccess}
      connectionId={target.connectionId}
      database={target.database}
      table={target.table}
      dbType={target.dbType ?? importKind(connection?.dbType, connection?.version)}
    />
  );
}
