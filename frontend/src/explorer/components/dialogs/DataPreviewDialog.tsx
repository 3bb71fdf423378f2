// The first rows of a table.
import { type ReactNode } from 'react';

import { Badge } from '@components';
import { useTranslation } from '@i18n';

import { Shell } from './DialogParts';

export function DataPreviewDialog({
  open,
  onClose,
  database,
  table,
  data,
}: {
  open: boolean;
  onClose: () => void;
  database: string;
  table: string;
  data: { columns: string[]; data: unknown[][] } | null;
}) {
  const { t } = useTranslation('databaseExplorer');
  if (!data) return null;
  const rows = data.data ?? [];
  const cell = (value: unknown): ReactNode => {
    if (value === null || value === undefined) return <i className="text-muted-foreground">null</i>;
    if (typeof value === 'object') return <code className="text-xs">{JSON.stringify(value)}</code>;
    return String(value);
  };
  return (
    <Shell
      open={open}
      onClose={onClose}
      wide
      testId="data-preview-dialog"
      title={t('dialogs.preview.title')}
      description={t('dialogs.preview.description', { database, table, count: rows.length })}
    >
      <div className="flex items-center gap-2 text-sm font-medium">
        {t('dialogs.preview.table')}
        <Badge variant="secondary">{t('dialogs.preview.rows', { count: rows.length })}</Badge>
        <Badge variant="outline">{t('dialogs.preview.columns', { count: data.columns.length })}</Badge>
      </div>
      {rows.length === 0 ? (
        <div className="p-6 text-center text-sm text-muted-foreground">{t('dialogs.preview.empty')}</div>
      ) : (
        <div className="max-h-[420px] overflow-auto rounded-md border">
          <table className="w-full text-xs" data-testid="data-preview-table">
            <thead className="sticky top-0 bg-muted">
              <tr>
                {data.columns.map((column) => (
                  <th key={column} className="px-2 py-1 text-left font-medium">
                    {column}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((row, index) => (
                <tr key={index} className="border-t">
                  {data.columns.map((column, position) => (
                    <td key={column} className="whitespace-nowrap px-2 py-1">
                      {cell(row[position])}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Shell>
  );
}
