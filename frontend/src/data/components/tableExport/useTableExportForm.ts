import { useEffect, useState } from 'react';

export type TableExportFormat = 'csv' | 'json' | 'excel';

/** The export form's fields, set back to their defaults each time the dialog opens. */
export function useTableExportForm(open: boolean, table: string) {
  const [filename, setFilename] = useState(`${table}_export`);
  const [format, setFormat] = useState<TableExportFormat>('csv');
  const [limit, setLimit] = useState('10000');
  const [includeHeaders, setIncludeHeaders] = useState(true);
  const [delimiter, setDelimiter] = useState(',');

  useEffect(() => {
    if (!open) return;
    setFilename(`${table}_export`);
    setFormat('csv');
    setLimit('10000');
    setIncludeHeaders(true);
    setDelimiter(',');
  }, [open, table]);

  return {
    filename,
    setFilename,
    format,
    setFormat,
    limit,
    setLimit,
    includeHeaders,
    setIncludeHeaders,
    delimiter,
    setDelimiter,
  };
}

export type TableExportForm = ReturnType<typeof useTableExportForm>;
