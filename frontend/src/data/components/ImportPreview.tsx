// The first records of a CSV as the import reads them: the separator it uses, each column's name
// and the kind it is written as (both changeable), and a column that holds times offered as the time.
import type { ReactElement } from 'react';

import { Button, ChoiceList } from '@components';
import { useTranslation } from '@i18n';

import type { ImportPrecision } from '../api/importApi';
import { COLUMN_KINDS, type ColumnKind, type PreviewColumn } from '../utils/importPreview';

export type SeparatorChoice = ',' | ';' | '\t';

const SEPARATORS: ReadonlyArray<[SeparatorChoice, string]> = [
  [',', 'import.separator_comma'],
  [';', 'import.separator_semicolon'],
  ['\t', 'import.separator_tab'],
];

export interface ImportPreviewProps {
  separator: SeparatorChoice;
  onSeparator: (separator: SeparatorChoice) => void;
  columns: readonly PreviewColumn[];
  onKind: (index: number, kind: ColumnKind) => void;
  rows: readonly string[][];
  /** A column whose cells read as times while none is the time. */
  suggestion: { index: number; look: 'date' | ImportPrecision } | null;
  onUseSuggestion: () => void;
  disabled: boolean;
}

/** The first records, each column headed by its name and the kind it is written as. */
function PreviewTable({ columns, rows, onKind, disabled }: ImportPreviewProps): ReactElement {
  const { t } = useTranslation('databaseExplorer');
  return (
    <div className="max-h-56 overflow-auto rounded-md border">
      <table className="w-full border-collapse text-xs">
        <thead className="sticky top-0 bg-muted">
          <tr>
            {columns.map((column, index) => (
              <th key={index} className="min-w-28 border-b px-2 py-1 text-left align-top font-medium">
                <label htmlFor={`import-kind-${index}`} className="block truncate font-mono" title={column.name}>
                  {column.name}
                </label>
                <ChoiceList
                  id={`import-kind-${index}`}
                  testId={`import-kind-${index}`}
                  className="mt-1 h-7 text-xs"
                  value={column.kind}
                  onChange={(kind) => onKind(index, kind)}
                  disabled={disabled}
                  choices={COLUMN_KINDS.map((kind) => ({ value: kind, label: t(`import.column_kinds.${kind}`) }))}
                />
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, at) => (
            <tr key={at} className="odd:bg-muted/30">
              {columns.map((column, index) => (
                <td
                  key={index}
                  className={`max-w-48 truncate px-2 py-1 font-mono ${column.kind === 'skip' ? 'text-muted-foreground line-through' : ''}`}
                >
                  {row[index] ?? ''}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function ImportPreview(props: ImportPreviewProps) {
  const { t } = useTranslation('databaseExplorer');
  const { columns, rows, suggestion } = props;
  return (
    <div className="space-y-2" data-testid="import-preview">
      <div className="flex items-center gap-3">
        <span className="text-sm font-medium">{t('import.preview_title', { count: rows.length })}</span>
        <label htmlFor="import-separator" className="ml-auto text-sm text-muted-foreground">
          {t('import.separator')}
        </label>
        <ChoiceList
          id="import-separator"
          testId="import-separator"
          className="h-8 w-36"
          value={props.separator}
          onChange={props.onSeparator}
          disabled={props.disabled}
          choices={SEPARATORS.map(([value, label]) => ({ value, label: t(label) }))}
        />
      </div>
      <PreviewTable {...props} />
      {suggestion && (
        <div className="flex items-center gap-2 text-xs" data-testid="import-time-suggestion">
          <span>
            {t('import.time_suggestion', {
              name: columns[suggestion.index]?.name ?? '',
              look: t(`import.time_looks.${suggestion.look}`),
            })}
          </span>
          <Button
            variant="outline"
            size="sm"
            className="h-6 px-2 text-xs"
            onClick={props.onUseSuggestion}
            disabled={props.disabled}
            data-testid="import-use-time"
          >
            {t('import.use_as_time')}
          </Button>
        </div>
      )}
    </div>
  );
}
