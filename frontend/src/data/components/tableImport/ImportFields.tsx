// The import dialog's sections: the target when the tree did not name it, the format and its
// precision, the header switch, the file or the text, the times given to rows, and the outcome.
import { FileUp, X } from 'lucide-react';
import type { ReactElement } from 'react';

import {
  Field,
  Input,
  Label,
  Select,
  SelectContent,
  SelectField,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
  Textarea,
  Button,
} from '@components';
import { useTranslation } from '@i18n';

import type { ImportFormat, ImportPrecision } from '../../api/importApi';
import type { ImportForm } from './useImportForm';
import type { Outcome } from './useImportRun';

const PRECISIONS: ReadonlyArray<[ImportPrecision, string]> = [
  ['ns', 'import.precision_ns'],
  ['us', 'import.precision_us'],
  ['ms', 'import.precision_ms'],
  ['s', 'import.precision_s'],
];

interface SectionProps {
  form: ImportForm;
  busy: boolean;
}

export function TargetFields({
  form,
  busy,
  database,
  table,
}: SectionProps & { database?: string; table?: string }): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  return (
    <div className="grid grid-cols-2 gap-3">
      <Field className="space-y-1.5" htmlFor="import-database" label={t('import.database')}>
        <Input
          id="import-database"
          value={form.targetDatabase}
          disabled={!!database || busy}
          onChange={(event) => form.setTargetDatabase(event.target.value)}
        />
      </Field>
      <Field className="space-y-1.5" htmlFor="import-measurement" label={t('import.measurement')}>
        <Input
          id="import-measurement"
          value={form.measurement}
          disabled={!!table || busy}
          onChange={(event) => form.setMeasurement(event.target.value)}
        />
      </Field>
      {form.fieldError && <p className="col-span-2 text-xs text-destructive">{form.fieldError}</p>}
    </div>
  );
}

export function FormatFields({ form, busy }: SectionProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  const { iotdb, format } = form;
  return (
    <div className="grid grid-cols-2 gap-3">
      <Field className="space-y-1.5" label={t('import.format')}>
        <Select value={format} onValueChange={(value) => form.setFormat(value as ImportFormat)} disabled={busy}>
          <SelectTrigger data-testid="import-format">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {(!iotdb || format === 'line_protocol') && <SelectItem value="line_protocol">Line Protocol</SelectItem>}
            <SelectItem value="csv">CSV</SelectItem>
            {(!iotdb || format === 'json') && <SelectItem value="json">JSON</SelectItem>}
          </SelectContent>
        </Select>
      </Field>
      {!iotdb && (
        <SelectField
          className="space-y-1.5"
          label={t('import.precision')}
          testId="import-precision"
          value={form.precision}
          onChange={(unit) => (form.setPrecision(unit), form.setPrecisionChosen(true))}
          disabled={busy}
          choices={PRECISIONS.map(([unit, label]) => ({ value: unit, label: t(label) }))}
        >
          <p className="text-xs text-muted-foreground">{t('import.precision_hint')}</p>
        </SelectField>
      )}
    </div>
  );
}

export function HeaderSwitch({ form, busy }: SectionProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  return (
    <div className="flex items-center gap-3">
      <Switch id="import-header" checked={form.hasHeader} onCheckedChange={form.setHasHeader} disabled={busy} />
      <Label htmlFor="import-header">{t('import.has_header')}</Label>
      <span className="text-xs text-muted-foreground">
        {t(form.iotdb ? 'import.has_header_hint_iotdb' : 'import.has_header_hint')}
      </span>
    </div>
  );
}

/** The file chosen, or the text typed or pasted. */
export function SourceFields({ form, busy, onChooseFile }: SectionProps & { onChooseFile: () => void }): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  const { file, data } = form;
  return (
    <>
      <div className="flex items-center gap-2">
        <Button variant="outline" size="sm" onClick={onChooseFile} disabled={busy} data-testid="import-select-file">
          <FileUp className="mr-1 h-4 w-4" />
          {t('import.select_file')}
        </Button>
        {file && (
          <span className="flex min-w-0 items-center gap-1 text-sm" data-testid="import-file-name">
            <span className="truncate" title={file.path}>
              {file.name}
            </span>
            <Button
              variant="ghost"
              size="icon"
              className="h-6 w-6"
              onClick={() => (form.setFile(null), form.setData(''))}
              disabled={busy}
              aria-label={t('import.clear_file')}
            >
              <X className="h-3.5 w-3.5" />
            </Button>
          </span>
        )}
      </div>
      {file ? (
        <p className="text-xs text-muted-foreground">{t('import.file_hint')}</p>
      ) : (
        <Field className="space-y-1.5" htmlFor="import-data" label={t('import.data')}>
          <Textarea
            id="import-data"
            rows={8}
            className="font-mono text-xs"
            value={data}
            placeholder={t('import.data_placeholder')}
            onChange={(event) => (form.setData(event.target.value), form.setTouched(true))}
            disabled={busy}
          />
          {form.touched && data === '' ? (
            <p className="text-xs text-destructive">{t('import.data_required')}</p>
          ) : (
            <p className="text-xs text-muted-foreground">{t('import.data_hint')}</p>
          )}
        </Field>
      )}
    </>
  );
}

/** Times for rows that have none: a step in the chosen unit from a start. */
export function RowTimesFields({ form, busy }: SectionProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  return (
    <div className="space-y-2 rounded-md border p-3" data-testid="import-row-times">
      {form.csv && <p className="text-xs text-muted-foreground">{t('import.no_time_hint')}</p>}
      <div className="flex items-center gap-3">
        <Switch id="import-row-times" checked={form.rowTimesOn} onCheckedChange={form.setRowTimesOn} disabled={busy} />
        <Label htmlFor="import-row-times">{t('import.row_times')}</Label>
      </div>
      {form.rowTimesOn && (
        <div className="grid grid-cols-2 gap-3">
          <Field
            className="space-y-1.5"
            htmlFor="import-row-step"
            label={t('import.row_time_step', { unit: form.precision })}
          >
            <Input
              id="import-row-step"
              type="number"
              min={1}
              value={form.rowStep}
              onChange={(event) => form.setRowStep(event.target.value)}
              disabled={busy}
            />
          </Field>
          <Field className="space-y-1.5" htmlFor="import-row-start" label={t('import.row_time_start')}>
            <Input
              id="import-row-start"
              value={form.rowStart}
              placeholder={t('import.row_time_start_placeholder')}
              onChange={(event) => form.setRowStart(event.target.value)}
              disabled={busy}
            />
          </Field>
        </div>
      )}
    </div>
  );
}

const OUTCOME_CLASSES: Record<Outcome['tone'], string> = {
  success: 'rounded-md border border-green-500/40 bg-green-500/10 p-3 text-sm',
  partial: 'rounded-md border border-amber-500/50 bg-amber-500/10 p-3 text-sm text-amber-800 dark:text-amber-300',
  failure: 'rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive',
};

export function OutcomeNote({ outcome }: { outcome: Outcome }): ReactElement {
  return (
    <p data-testid="import-outcome" data-tone={outcome.tone} className={OUTCOME_CLASSES[outcome.tone]}>
      {outcome.text}
    </p>
  );
}
