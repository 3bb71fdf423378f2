// Saves a table's newest rows to a file. The back end reads them with its own statement for the
// table's kind (no time range) and writes CSV, JSON or an Excel workbook straight into the chosen
// file, reporting its progress; the user can stop it, and a stopped or failed export leaves any
// earlier file as it was.
import { Loader2 } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button, DialogFrame } from '@components';
import { useTranslation } from '@i18n';

import { kindLabel } from '../utils/tableExport';
import { TableExportFields, TableExportProgress } from './tableExport/TableExportFields';
import { useTableExportForm } from './tableExport/useTableExportForm';
import { useTableExportRun } from './tableExport/useTableExportRun';

export interface TableExportDialogProps {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  database: string;
  table: string;
  dbType: string;
}

interface FooterProps {
  busy: boolean;
  onStop: () => void;
  onClose: () => void;
  onSubmit: () => void;
}

function TableExportFooter({ busy, onStop, onClose, onSubmit }: FooterProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  return (
    <>
      {busy ? (
        <Button variant="outline" data-testid="table-export-stop" onClick={onStop}>
          {t('export.stop')}
        </Button>
      ) : (
        <Button variant="outline" onClick={onClose}>
          {t('export.cancel')}
        </Button>
      )}
      <Button disabled={busy} data-testid="table-export-confirm" onClick={onSubmit}>
        {busy && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
        {busy ? t('export.exporting') : t('export.export')}
      </Button>
    </>
  );
}

export function TableExportDialog({ open, onClose, connectionId, database, table, dbType }: TableExportDialogProps) {
  const { t } = useTranslation('databaseExplorer');
  const form = useTableExportForm(open, table);
  const { busy, problem, progress, stop, submit } = useTableExportRun(
    { open, onClose, connectionId, database, table },
    form,
  );
  return (
    <DialogFrame
      open={open}
      onClose={() => !busy && onClose()}
      testId="table-export-dialog"
      className="max-w-lg"
      title={t('export.title')}
      description={t('export.description', { table, database })}
      footer={<TableExportFooter busy={busy} onStop={stop} onClose={onClose} onSubmit={() => void submit()} />}
    >
      <div className="rounded-md border bg-muted/40 p-3 text-sm">
        <div>
          {kindLabel(dbType)} - {database}
        </div>
        <div className="font-medium">{table}</div>
      </div>
      <div className="space-y-3">
        <TableExportFields form={form} />
        {busy && progress && <TableExportProgress progress={progress} />}
        {problem && (
          <p className="text-sm text-destructive" role="alert" data-testid="table-export-problem">
            {problem}
          </p>
        )}
      </div>
    </DialogFrame>
  );
}
