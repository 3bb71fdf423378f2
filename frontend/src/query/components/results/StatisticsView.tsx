// The figures of every field of every data result, and their export.
import { Download } from 'lucide-react';
import { useMemo, useState, type ReactElement } from 'react';

import { Badge, Button, Card, CardContent, CardHeader, CardTitle } from '@components';
import { ExportOptionsDialog, exportWithNativeDialog, type ExportDialogChoice } from '@data';
import { userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { notify } from '../../utils/notify';
import { fieldStatistics, isDataStatement, type FieldStatistics, type StoredResult } from '../../utils/results';

const STAT_HEADERS = [
  'fieldName',
  'dataType',
  'nullCount',
  'uniqueCount',
  'minValue',
  'maxValue',
  'avgValue',
  'medianValue',
] as const;

interface StatsBlock {
  index: number;
  stats: FieldStatistics[];
  rows: number;
}

type Translate = ReturnType<typeof useTranslation>['t'];

const number = (value: number | undefined): string => (value === undefined ? '-' : value.toFixed(2));

/** Writes the figures where the user chose; true once they are written. */
async function exportStats(blocks: readonly StatsBlock[], choice: ExportDialogChoice, t: Translate): Promise<boolean> {
  const series = blocks
    .filter(({ stats }) => stats.length > 0)
    .map(({ index, stats }) => ({
      name: t('resultPanel.queryStats', { index: index + 1 }),
      columns: STAT_HEADERS.map((key) => t(`resultPanel.fieldStatsHeaders.${key}`)),
      values: stats.map((field) => [
        field.fieldName,
        field.dataType,
        field.nullCount,
        field.uniqueCount,
        number(field.min),
        number(field.max),
        number(field.mean),
        number(field.median),
      ]),
    }));
  if (series.length === 0) {
    notify('error', t('resultPanel.noFieldStatsToExport'));
    return false;
  }
  try {
    const written = await exportWithNativeDialog(
      { results: [{ series }] },
      {
        ...choice,
        defaultFilename: choice.filename || `field_statistics.${choice.format === 'excel' ? 'xlsx' : choice.format}`,
      },
    );
    if (!written) return false;
    notify('success', t('resultPanel.fieldStatsExported'));
    return true;
  } catch (error) {
    notify('error', `${t('resultPanel.exportFieldStatsFailed')}: ${userErrorText(error, 'plain')}`);
    return false;
  }
}

function FieldStatsCard({ block, statement }: { block: StatsBlock; statement: string | undefined }): ReactElement {
  const { t } = useTranslation('query');
  const { index, stats, rows } = block;
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-sm">
          {t('resultPanel.queryLabel', { index: index + 1 })} · {stats.length} {t('resultPanel.fieldStatistics.fields')}{' '}
          · {rows} {t('resultPanel.queryDetails.rows')}
        </CardTitle>
        <pre className="whitespace-pre-wrap font-mono text-xs text-muted-foreground">{statement}</pre>
      </CardHeader>
      <CardContent>
        <table className="w-full text-left text-xs">
          <thead>
            <tr className="border-b">
              {STAT_HEADERS.map((key) => (
                <th key={key} className="p-1 font-medium">
                  {t(`resultPanel.fieldStatsHeaders.${key}`)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {stats.map((field) => (
              <tr key={field.fieldName} className="border-b last:border-0">
                <td className="p-1 font-mono">{field.fieldName}</td>
                <td className="p-1">
                  <Badge variant="outline">{t(`resultPanel.fieldStatistics.types.${field.dataType}`)}</Badge>
                </td>
                <td className="p-1">
                  {field.nullCount}
                  {field.nullCount > 0 && rows > 0 ? ` (${((field.nullCount / rows) * 100).toFixed(1)}%)` : ''}
                </td>
                <td className="p-1">{field.uniqueCount}</td>
                <td className="p-1">{number(field.min)}</td>
                <td className="p-1">{number(field.max)}</td>
                <td className="p-1">{number(field.mean)}</td>
                <td className="p-1">{number(field.median)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </CardContent>
    </Card>
  );
}

export function StatisticsView({
  results,
  statements,
}: {
  results: StoredResult[];
  statements: string[];
}): ReactElement {
  const { t } = useTranslation('query');
  const blocks = useMemo(
    () =>
      results
        .map((result, index) => ({ result, index }))
        .filter(({ index }) => isDataStatement(statements[index]))
        .map(({ result, index }) => ({
          index,
          stats: result.error ? [] : fieldStatistics(result.table),
          rows: result.table.rowCount,
        })),
    [results, statements],
  );
  const [exporting, setExporting] = useState(false);
  const onExport = async (choice: ExportDialogChoice) => {
    if (await exportStats(blocks, choice, t)) setExporting(false);
  };
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid="statistics-view">
      <div className="flex justify-end">
        <Button
          size="sm"
          variant="outline"
          data-testid="export-field-stats"
          disabled={blocks.every(({ stats }) => stats.length === 0)}
          onClick={() => setExporting(true)}
        >
          <Download className="mr-1 h-4 w-4" />
          {t('resultPanel.fieldStatistics.exportStats')}
        </Button>
      </div>
      {exporting && (
        <ExportOptionsDialog
          open
          onClose={() => setExporting(false)}
          onExport={(choice) => void onExport(choice)}
          defaultTableName="field_statistics"
          rowCount={blocks.reduce((sum, { stats }) => sum + stats.length, 0)}
          columnCount={STAT_HEADERS.length}
        />
      )}
      {blocks.map((block) => (
        <FieldStatsCard key={block.index} block={block} statement={statements[block.index]} />
      ))}
    </div>
  );
}
