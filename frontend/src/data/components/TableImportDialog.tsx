// Imports line protocol, CSV or JSON into one measurement: typed or pasted text goes to the back
// end's write command, a chosen file is streamed by the back end in batches with progress and can
// be stopped. Conversion and escaping happen in the back end only. A CSV is previewed as the back
// end reads it, with its separator and column kinds, each changeable; rows without a time get the
// times the user gives them. The end says how many points the server holds. An IoTDB device takes
// CSV only, inserted by the back end's IoTDB import.
import { Loader2 } from 'lucide-react';

import { Button, DialogFrame, Progress } from '@components';
import { useTranslation } from '@i18n';

import { kindName } from '../utils/importForm';
import { ImportPreview, type SeparatorChoice } from './ImportPreview';
import {
  FormatFields,
  HeaderSwitch,
  OutcomeNote,
  RowTimesFields,
  SourceFields,
  TargetFields,
} from './tableImport/ImportFields';
import { useImportForm, type ImportForm } from './tableImport/useImportForm';
import { useImportRun } from './tableImport/useImportRun';

export interface TableImportDialogProps {
  open: boolean;
  onClose: () => void;
  onSuccess?: () => void;
  connectionId: string;
  /** The database; for InfluxDB 2.x the bucket. Asked for in the dialog when empty. */
  database?: string;
  /** The measurement. Asked for in the dialog when empty. */
  table?: string;
  dbType: string;
}

/** The CSV as the back end reads it, each column's kind changeable, and the failure to read it. */
function CsvPreviewSection({
  form,
  busy,
  onKindChanged,
}: {
  form: ImportForm;
  busy: boolean;
  onKindChanged: () => void;
}) {
  const { preview, separator, suggestion } = form;
  return (
    <>
      {preview && (
        <ImportPreview
          separator={(separator ?? preview.separator) as SeparatorChoice}
          onSeparator={form.setSeparator}
          columns={form.columns}
          onKind={(index, kind) => (form.setKinds((current) => ({ ...current, [index]: kind })), onKindChanged())}
          rows={form.previewRows}
          suggestion={suggestion}
          onUseSuggestion={() => suggestion && form.setKinds((current) => ({ ...current, [suggestion.index]: 'time' }))}
          disabled={busy}
        />
      )}
      {form.previewError && (
        <p className="text-xs text-destructive" data-testid="import-preview-error">
          {form.previewError}
        </p>
      )}
    </>
  );
}

export function TableImportDialog({
  open,
  onClose,
  onSuccess,
  connectionId,
  database,
  table,
  dbType,
}: TableImportDialogProps) {
  const { t } = useTranslation('databaseExplorer');
  const iotdb = dbType.toLowerCase() === 'iotdb';
  const form = useImportForm(open, iotdb, database, table, t);
  const run = useImportRun(open, form, { connectionId, database, table, onClose, onSuccess });
  const { busy } = run;
  const blank = !form.file && form.data === '';

  return (
    <DialogFrame
      open={open}
      onClose={() => !busy && onClose()}
      testId="table-import-dialog"
      className="max-w-2xl"
      title={t('import.title')}
      description={t('import.description', {
        table: table || form.measurement || '-',
        database: database || form.targetDatabase || '-',
      })}
      footer={
        <>
          {busy && form.file && !iotdb ? (
            <Button variant="outline" onClick={run.stop}>
              {t('import.stop')}
            </Button>
          ) : (
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('import.cancel')}
            </Button>
          )}
          <Button onClick={run.submit} disabled={busy || blank} data-testid="import-submit">
            {busy && <Loader2 className="mr-1 h-4 w-4 animate-spin" />}
            {busy ? t('import.importing') : t('import.import')}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <div className="rounded-md border bg-muted/40 px-3 py-2 text-sm">
          {kindName(dbType)} - {database || form.targetDatabase || '-'}
          {table ? ` / ${table}` : ''}
        </div>
        {(!database || !table) && <TargetFields form={form} busy={busy} database={database} table={table} />}
        <FormatFields form={form} busy={busy} />
        {form.format === 'csv' && <HeaderSwitch form={form} busy={busy} />}
        <SourceFields form={form} busy={busy} onChooseFile={run.chooseFile} />
        {form.csv && <CsvPreviewSection form={form} busy={busy} onKindChanged={() => run.setOutcome(null)} />}
        {form.offerRowTimes && <RowTimesFields form={form} busy={busy} />}
        {run.progress !== null && <Progress value={run.progress} data-testid="import-progress" />}
        {run.outcome && <OutcomeNote outcome={run.outcome} />}
      </div>
    </DialogFrame>
  );
}
