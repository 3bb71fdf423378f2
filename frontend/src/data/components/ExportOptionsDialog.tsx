// Lets the user pick an export format and its options before the page writes the file itself.
import { useEffect, useState } from 'react';

import { Button, DialogFrame } from '@components';
import { logger } from '@core';
import { useTranslation } from '@i18n';

import { exportTimestamp, getExportExtension } from '../utils/exportWriters';
import {
  EXPORT_DIALOG_FORMATS,
  ExportFormatChoices,
  ExportOptionFields,
  ExportStatistics,
} from './exportOptions/ExportOptionsParts';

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

export { EXPORT_DIALOG_FORMATS };

const defaultName = (table: string, format: string) => `${table}_${exportTimestamp()}${getExportExtension(format)}`;

export function ExportOptionsDialog({
  open,
  onClose,
  onExport,
  defaultTableName = 'exported_data',
  rowCount = 0,
  columnCount = 0,
}: ExportOptionsDialogProps) {
  const { t } = useTranslation('query');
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
      <ExportStatistics rowCount={rowCount} columnCount={columnCount} />
      <ExportFormatChoices format={format} onFormat={setFormat} />
      <ExportOptionFields
        options={{
          format,
          includeHeaders,
          setIncludeHeaders,
          delimiter,
          setDelimiter,
          tableName,
          setTableName,
          filename,
          setFilename,
          hint,
        }}
      />
    </DialogFrame>
  );
}
