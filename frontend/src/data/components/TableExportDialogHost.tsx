// Keeps one export dialog for the whole page; the dialog's module loads when it first opens.
import { useEffect, useState } from 'react';

import { TableExportDialog } from './deferred';

export interface TableExportTarget {
  connectionId: string;
  database: string;
  table: string;
  dbType: string;
}

export const OPEN_TABLE_EXPORT_EVENT = 'open-table-export';

/** Opens the export dialog for a table; false when no dialog host is on the page. */
export function openTableExport(target: TableExportTarget): boolean {
  return !document.dispatchEvent(new CustomEvent(OPEN_TABLE_EXPORT_EVENT, { detail: target, cancelable: true }));
}

/** Keeps one export dialog for the whole page. */
export function TableExportDialogHost() {
  const [target, setTarget] = useState<TableExportTarget | null>(null);
  useEffect(() => {
    const onOpen = (event: Event) => {
      event.preventDefault();
      setTarget((event as CustomEvent<TableExportTarget>).detail);
    };
    document.addEventListener(OPEN_TABLE_EXPORT_EVENT, onOpen);
    return () => document.removeEventListener(OPEN_TABLE_EXPORT_EVENT, onOpen);
  }, []);
  if (!target) return null;
  return <TableExportDialog open onClose={() => setTarget(null)} {...target} />;
}
