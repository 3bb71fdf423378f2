// Lets the user pick an export format and its options before the page writes the file itself.
import { useEffect, useState } from 'react';

import { Badge, Button, Checkbox, DialogFrame, Field, Input, Label } from '@components';
import { logger } from '@core';
import { useTranslation } from '@i18n';

import { exportTimestamp, getExportExtension } from '../utils/exportWriters';

export interface ExportDialogChoice {
  format: string;
  includeHeaders: boolean;
  tableName?: string;
  filename: string;
  delimiter?: string;
}

export interface ExportOptionsDialogProps {
  open: boolean;
  onClose: () => void;
  onExport: (choice: ExportDialogChoice) => void;
  defaultTableName?: string;
  rowCount?: number;
  columnCount?: number;
}

export const EXPORT_DIALOG_FORMATS = [
  { id: 'csv', name: 'CSV', description: 'csv_description' },
  { id: 'tsv', name: 'TSV', description: 'tsv_description' },
  { id: 'excel', name: 'Excel', description: 'excel_description' },
  { id: 'json', name: 'JSON', description: 'json_description' },
  { id: 'markdown', name: 'Markdown', description: 'markdown_description' },
  { id: 'sql', name: 'SQL INSERT', description: 'sql_description' },
] as const;

const defaultName = (table: string, format: string) => `${table}_${exportTimestamp()}${getExportExtension(format)}`;

export function ExportOptionsDialog({
  open,
  onClose,
  onExport,
  defaultTableName = 'exported_data',
  rowCount = 0,
  columnCount = 0,
}: ExportOptionsDialogProps) {
  const { t, i18n } = useTranslation('query');
  const [format, setFormat] = useState('csv');
  const [includeHeaders, setIncludeHeaders] = useState(true);
  const [delimiter, setDelimiter] = useState('');
  const [tableName, setTableName] = useState(defaultTableName);
  const [filename, setFilename] = useState('');

  useEffect(() => {
    setTableName(defaultTableName);
    setFilename(defaultName(defaultTableName, format));
  }, [defaultTableName, format]);

  const chosen = EXPORT_DIALOG_FORMATS.find((entry) => entry.id === format) ?? EXPORT_DIALOG_FORMATS[0];
  const hint = defaultName(tableName, format);

  const submit = () => {
    const choice: ExportDialogChoice = {
      format,
      includeHeaders,
      filename: filename.trim() || defaultName(defaultTableName, format),
      ...(format === 'sql' ? { tableName } : {}),
      ...(format === 'csv' && delimiter ? { delimiter } : {}),
    };
    logger.info('ExportOptionsDialog导出调试:', choice);
    onExport(choice);
  };

  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="export-options-dialog"
      className="max-w-2xl"
      title={t('export_data')}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('cancel')}
          </Button>
          <Button data-testid="export-confirm" onClick={submit}>
            {t('export_format_name', { name: chosen.name })}
          </Button>
        </>
      }
    >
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
      <div className="grid grid-cols-2 gap-2">
        {EXPORT_DIALOG_FORMATS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            data-testid={`export-format-${entry.id}`}
            aria-pressed={entry.id === format}
            onClick={() => setFormat(entry.id)}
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
      <div className="space-y-3">
        <div className="text-sm font-medium">{t('export_options')}</div>
        <div className="flex items-center gap-2">
          <Checkbox
            id="export-include-headers"
            checked={includeHeaders}
            onCheckedChange={(value) => setIncludeHeaders(value === true)}
          />
          <Label htmlFor="export-include-headers">{t('include_headers')}</Label>
        </div>
        {format === 'csv' && (
          <Field htmlFor="export-delimiter" label={t('custom_delimiter')}>
            <Input
              id="export-delimiter"
              value={delimiter}
              placeholder={t('custom_delimiter_placeholder')}
              onChange={(event) => setDelimiter(event.target.value)}
            />
          </Field>
        )}
        {format === 'sql' && (
          <Field htmlFor="export-table-name" label={t('target_table_name')}>
            <Input
              id="export-table-name"
              value={tableName}
              placeholder={t('enter_table_name')}
              onChange={(event) => setTableName(event.target.value)}
            />
          </Field>
        )}
        <Field htmlFor="export-filename" label={t('filename_optional')}>
          <Input
            id="export-filename"
            data-testid="export-filename"
            value={filename}
            placeholder={hint}
            onChange={(event) => setFilename(event.target.value)}
          />
          <p className="text-xs text-muted-foreground">{t('default_filename_hint', { name: hint })}</p>
        </Field>
      </div>
    </DialogFrame>
  );
}
