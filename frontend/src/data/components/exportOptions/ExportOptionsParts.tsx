import type { ReactElement } from 'react';

import { Badge, Checkbox, Field, Input, Label } from '@components';
import { useTranslation } from '@i18n';

import { getExportExtension } from '../../utils/exportWriters';

export const EXPORT_DIALOG_FORMATS = [
  { id: 'csv', name: 'CSV', description: 'csv_description' },
  { id: 'tsv', name: 'TSV', description: 'tsv_description' },
  { id: 'excel', name: 'Excel', description: 'excel_description' },
  { id: 'json', name: 'JSON', description: 'json_description' },
  { id: 'markdown', name: 'Markdown', description: 'markdown_description' },
  { id: 'sql', name: 'SQL INSERT', description: 'sql_description' },
] as const;

export function ExportStatistics({ rowCount, columnCount }: { rowCount: number; columnCount: number }): ReactElement {
  const { t, i18n } = useTranslation('query');
  return (
    <div className="rounded-md border bg-muted/40 p-3 text-sm">
      <div className="mb-1 font-medium">{t('data_statistics')}</div>
      <div className="flex gap-6 text-muted-foreground">
        <span>
          {t('row_count')}: {rowCount.toLocaleString(i18n.language)}
        </span>
        <span>
          {t('column_count')}: {columnCount.toLocaleString(i18n.language)}
        </span>
      </div>
    </div>
  );
}

export function ExportFormatChoices({ format, onFormat }: { format: string; onFormat: (format: string) => void }) {
  const { t } = useTranslation('query');
  return (
    <div className="grid grid-cols-2 gap-2">
      {EXPORT_DIALOG_FORMATS.map((entry) => (
        <button
          key={entry.id}
          type="button"
          data-testid={`export-format-${entry.id}`}
          aria-pressed={entry.id === format}
          onClick={() => onFormat(entry.id)}
          className={`rounded-md border p-3 text-left text-sm transition-colors ${
            entry.id === format ? 'border-primary bg-primary/10' : 'hover:bg-muted'
          }`}
        >
          <div className="flex items-center gap-2 font-medium">
            {entry.name}
            <Badge variant="secondary">{getExportExtension(entry.id)}</Badge>
          </div>
          <div className="mt-1 text-xs text-muted-foreground">{t(entry.description)}</div>
        </button>
      ))}
    </div>
  );
}

export interface ExportOptionValues {
  format: string;
  includeHeaders: boolean;
  setIncludeHeaders: (value: boolean) => void;
  delimiter: string;
  setDelimiter: (value: string) => void;
  tableName: string;
  setTableName: (value: string) => void;
  filename: string;
  setFilename: (value: string) => void;
  hint: string;
}

/** The headers switch, the format's own option (a CSV delimiter, an INSERT's table) and the file name. */
export function ExportOptionFields({ options }: { options: ExportOptionValues }): ReactElement {
  const { t } = useTranslation('query');
  const { format, hint } = options;
  return (
    <div className="space-y-3">
      <div className="text-sm font-medium">{t('export_options')}</div>
      <div className="flex items-center gap-2">
        <Checkbox
          id="export-include-headers"
          checked={options.includeHeaders}
          onCheckedChange={(value) => options.setIncludeHeaders(value === true)}
        />
        <Label htmlFor="export-include-headers">{t('include_headers')}</Label>
      </div>
      {format === 'csv' && (
        <Field htmlFor="export-delimiter" label={t('custom_delimiter')}>
          <Input
            id="export-delimiter"
            value={options.delimiter}
            placeholder={t('custom_delimiter_placeholder')}
            onChange={(event) => options.setDelimiter(event.target.value)}
          />
        </Field>
      )}
      {format === 'sql' && (
        <Field htmlFor="export-table-name" label={t('target_table_name')}>
          <Input
            id="export-table-name"
            value={options.tableName}
            placeholder={t('enter_table_name')}
            onChange={(event) => options.setTableName(event.target.value)}
          />
        </Field>
      )}
      <Field htmlFor="export-filename" label={t('filename_optional')}>
        <Input
          id="export-filename"
          data-testid="export-filename"
          value={options.filename}
          placeholder={hint}
          onChange={(event) => options.setFilename(event.target.value)}
        />
        <p className="text-xs text-muted-foreground">{t('default_filename_hint', { name: hint })}</p>
      </Field>
    </div>
  );
}
