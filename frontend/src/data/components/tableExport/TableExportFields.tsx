import { Loader2 } from 'lucide-react';
import type { ReactElement } from 'react';

import { type Choice, Field, Input, Label, SelectField, Switch } from '@components';
import { useTranslation } from '@i18n';

import type { ExportProgressEvent } from '../../api/exportApi';
import type { TableExportForm, TableExportFormat } from './useTableExportForm';

const FORMATS: readonly Choice<TableExportFormat>[] = [
  { value: 'csv', label: 'CSV' },
  { value: 'json', label: 'JSON' },
  { value: 'excel', label: 'Excel' },
];

/** The file name, format and row limit, and for CSV the header switch and delimiter. */
export function TableExportFields({ form }: { form: TableExportForm }): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  return (
    <>
      <Field htmlFor="table-export-filename" label={t('export.filename')}>
        <Input
          id="table-export-filename"
          data-testid="table-export-filename"
          value={form.filename}
          placeholder={t('export.filename_placeholder')}
          onChange={(event) => form.setFilename(event.target.value)}
        />
      </Field>
      <SelectField
        label={t('export.format')}
        testId="table-export-format"
        value={form.format}
        onChange={form.setFormat}
        choices={FORMATS}
      />
      <Field htmlFor="table-export-limit" label={t('export.limit')}>
        <Input
          id="table-export-limit"
          data-testid="table-export-limit"
          inputMode="numeric"
          value={form.limit}
          onChange={(event) => form.setLimit(event.target.value)}
        />
        <p className="text-xs text-muted-foreground">{t('export.limit_hint')}</p>
      </Field>
      {form.format === 'csv' && (
        <>
          <div className="flex items-center gap-2">
            <Switch id="table-export-headers" checked={form.includeHeaders} onCheckedChange={form.setIncludeHeaders} />
            <Label htmlFor="table-export-headers">{t('export.include_headers')}</Label>
          </div>
          <SelectField
            label={t('export.delimiter')}
            value={form.delimiter}
            onChange={form.setDelimiter}
            choices={[
              { value: ',', label: t('export.delimiter_comma') },
              { value: ';', label: t('export.delimiter_semicolon') },
              { value: '\t', label: t('export.delimiter_tab') },
            ]}
          />
        </>
      )}
    </>
  );
}

export function TableExportProgress({ progress }: { progress: ExportProgressEvent }): ReactElement {
  const { t, i18n } = useTranslation('databaseExplorer');
  return (
    <p
      className="flex items-center gap-2 text-xs text-muted-foreground"
      data-testid="table-export-progress"
      role="status"
    >
      <Loader2 className="h-3 w-3 animate-spin" />
      {progress.phase === 'querying'
        ? t('export.progress_querying')
        : progress.phase === 'saving'
          ? t('export.progress_saving')
          : t('export.progress_rows', { written: progress.rowsWritten.toLocaleString(i18n.language) })}
    </p>
  );
}
