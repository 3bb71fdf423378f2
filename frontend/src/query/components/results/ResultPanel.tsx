// What the last run of a tab produced: an overview of every statement and one view per result.
// A failed statement is shown as a failure in every view, with the server's text.
import { AlertCircle, BarChart3, CheckCircle2, Copy, Database, Download } from 'lucide-react';
import {
  Fragment,
  startTransition,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactElement,
} from 'react';

import {
  Badge,
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@components';
import {
  ExportOptionsDialog,
  GlideDataTable,
  copyText,
  exportWithNativeDialog,
  type CopyFormat,
  type ExportDialogChoice,
  type GridColumn,
} from '@data';
import { takePageEvent, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { useResultInsights } from '../../hooks/useResultInsights';
import { chartColumnsOf, resultHasChart } from '../../utils/chartData';
import { DEFAULT_CHART_SETTINGS, type ChartSettings } from '../../utils/chartOptions';
import { notify } from '../../utils/notify';
import { ResultChartView } from './ResultChartView';
import { ResultInsightsView, insightCount } from './ResultInsightsView';
import { ResultPanelHeader } from './ResultPanelHeader';
import {
  classifyStatement,
  fieldStatistics,
  isDataStatement,
  pageSizeOptions,
  operationDetails,
  statementCategory,
  tableNameOf,
  type StatementCategory,
  type StatementKind,
  type RowsArriving,
  type StoredResult,
} from '../../utils/results';

export interface ResultPanelProps {
  queryResult?: StoredResult | undefined;
  queryResults?: StoredResult[] | undefined;
  executedQueries?: string[] | undefined;
  executionTime?: number | undefined;
  collapsed?: boolean;
  onClearResult?: () => void;
  /** The connection the results came from; decides the INSERT copy form. */
  connection?: { dbType?: string; version?: string } | undefined;
  database?: string | undefined;
}

/** The data source kind of a connection, as the grid's INSERT copy form needs it. */
export function dataSourceKind(connection: { dbType?: string; version?: string } | undefined): string {
  if (!connection) return 'generic';
  if (connection.dbType === 'iotdb') return 'iotdb';
  if ((connection.dbType ?? 'influxdb') !== 'influxdb') return 'generic';
  const version = connection.version ?? '';
  if (version === '1.x' || version.includes('1.')) return 'influxdb1';
  if (version.includes('2.')) return 'influxdb2';
  if (version.includes('3.')) return 'influxdb3';
  return 'influxdb1';
}

const NO_RESULTS: StoredResult[] = [];
const NO_STATEMENTS: string[] = [];

const zhTime = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
});

/** A time cell as the result views show it. */
export function formatTimeCell(value: unknown): string {
  if (value === null || value === undefined || value === '') return '-';
  let date: Date | null = null;
  if (typeof value === 'number') date = new Date(value);
  else if (typeof value === 'string') {
    const parsed = new Date(value);
    if (!Number.isNaN(parsed.getTime())) date = parsed;
    else if (/^-?\d+$/.test(value)) date = new Date(Number(value));
  }
  if (date && !Number.isNaN(date.getTime())) return zhTime.format(date);
  return String(value);
}

function isZeroTime(value: unknown): boolean {
  return value === 0 || value === '0' || (typeof value === 'string' && value.includes('1970-01-01'));
}

interface ResultView {
  id: string;
  category: StatementCategory;
  kind: string;
  indexes: number[];
}

function viewsOf(results: readonly StoredResult[], statements: readonly string[]): ResultView[] {
  const views: ResultView[] = [];
  const writes: number[] = [];
  results.forEach((_, index) => {
    const kind = classifyStatement(statements[index]);
    const category = statementCategory(kind);
    if (category === 'write') writes.push(index);
    else views.push({ id: `data-${index}`, category, kind, indexes: [index] });
  });
  if (writes.length > 0) {
    const first = writes[0] as number;
    views.splice(
      views.findIndex((view) => (view.indexes[0] ?? 0) > first) >= 0
        ? views.findIndex((view) => (view.indexes[0] ?? 0) > first)
        : views.length,
      0,
      { id: 'write-combined', category: 'write', kind: 'INSERT', indexes: writes },
    );
  }
  return views;
}

function FailureBox({ text }: { text: string }): ReactElement {
  return (
    <div
      className="flex items-start gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive"
      data-testid="result-error"
    >
      <AlertCircle className="mt-0.5 h-4 w-4 shrink-0" />
      <pre className="whitespace-pre-wrap break-words font-sans">{text}</pre>
    </div>
  );
}

function ExecutorView({
  results,
  statements,
  executionTime,
}: {
  results: StoredResult[];
  statements: string[];
  executionTime: number;
}): ReactElement {
  const { t } = useTranslation('query');
  const count = statements.length;
  const totalRows = results.reduce((sum, result) => sum + (result.error ? 0 : result.rowCount), 0);
  const efficiency = executionTime < 1000 ? 'excellent' : executionTime < 5000 ? 'good' : 'needsOptimization';
  const suggestions: string[] = [];
  if (executionTime > 5000) suggestions.push(t('resultPanel.executor.slowQuerySuggestion'));
  else if (executionTime > 1000) suggestions.push(t('resultPanel.executor.goodPerformanceSuggestion'));
  else suggestions.push(t('resultPanel.executor.excellentPerformance'));
  if (totalRows > 10000) suggestions.push(t('resultPanel.executor.largeDataSuggestion'));
  if (count > 1) suggestions.push(t('resultPanel.executor.batchExecuted', { count }));
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid="executor-view">
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <Card>
          <CardHeader className="pb-2">
            <CardTitle className="text-sm">{t('resultPanel.executor.overview')}</CardTitle>
          </CardHeader>
          <CardContent className="space-y-1 text-sm">
            <div>{results.length > 0 ? t('resultPanel.executor.success') : t('resultPanel.executor.pending')}</div>
            <div>
              {t('resultPanel.executor.queryCount')}: {count}
            </div>
            <div>
              {t('resultPanel.executor.totalTime')}: {executionTime}ms
            </div>
            {count > 0 && (
              <div>
                {t('resultPanel.executor.averageTime')}: {Math.round(executionTime / count)}ms
              </div>
            )}
          </CardContent>
        </Card>
        <Card>
          <CardHeader className="pb-2">
            <CardTitle className="text-sm">{t('resultPanel.executor.performance')}</CardTitle>
          </CardHeader>
          <CardContent className="space-y-1 text-sm">
            <div>{t(`resultPanel.executor.${efficiency}`)}</div>
            <div>
              {t('resultPanel.executor.totalRows')}: {totalRows.toLocaleString()}
            </div>
          </CardContent>
        </Card>
        <Card>
          <CardHeader className="pb-2">
            <CardTitle className="text-sm">{t('resultPanel.executor.suggestions')}</CardTitle>
          </CardHeader>
          <CardContent className="space-y-1 text-sm">
            {suggestions.map((text) => (
              <div key={text}>{text}</div>
            ))}
          </CardContent>
        </Card>
      </div>
      <Card>
        <CardHeader className="pb-2">
          <CardTitle className="text-sm">{t('resultPanel.queryDetails.title', { count })}</CardTitle>
        </CardHeader>
        <CardContent className="space-y-2">
          {statements.map((statement, index) => {
            const result = results[index];
            const failed = Boolean(result?.error);
            return (
              <div
                key={`${index}-${statement}`}
                className="space-y-1 rounded-md border p-2"
                data-testid="statement-detail"
              >
                <div className="flex items-center gap-2 text-sm">
                  <span className="font-medium">#{index + 1}</span>
                  {failed ? (
                    <Badge variant="destructive">{t('resultPanel.queryDetails.failed')}</Badge>
                  ) : (
                    <Badge variant="secondary">{t('resultPanel.queryDetails.success')}</Badge>
                  )}
                  {!failed && (
                    <span className="text-muted-foreground">
                      {t('resultPanel.queryDetails.returned')} {result?.rowCount ?? 0}{' '}
                      {t('resultPanel.queryDetails.rows')}
                    </span>
                  )}
                  <Button
                    size="icon-sm"
                    variant="ghost"
                    className="ml-auto"
                    aria-label={t('resultPanel.queryDetails.copyStatement')}
                    title={t('resultPanel.queryDetails.copyStatement')}
                    onClick={() => {
                      void copyText(statement).then(() => notify('success', t('resultPanel.queryDetails.sqlCopied')));
                    }}
                  >
                    <Copy />
                  </Button>
                </div>
                <pre className="whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-xs">
                  {statement}
                </pre>
                {failed && <FailureBox text={result?.error ?? ''} />}
              </div>
            );
          })}
        </CardContent>
      </Card>
    </div>
  );
}

function DataView({
  result,
  statement,
  index,
  several,
  copyFormat,
  onCopyFormatChange,
  page,
  pageSize,
  onPageChange,
  onClearResult,
  dataSourceType,
  database,
  exportAsked = false,
  onExportAsked,
}: {
  result: StoredResult;
  statement: string;
  index: number;
  /** The menu's Export Data asks this view to open its export dialog. */
  exportAsked?: boolean;
  onExportAsked?: () => void;
  several: boolean;
  copyFormat: CopyFormat;
  onCopyFormatChange: (format: CopyFormat) => void;
  page: number;
  pageSize: number;
  onPageChange: (page: number, size: number) => void;
  onClearResult?: () => void;
  dataSourceType: string;
  database?: string;
}): ReactElement {
  const { t } = useTranslation('query');
  const table = result.table;
  const kind = classifyStatement(statement);
  const tableName = tableNameOf(statement);
  const columns = useMemo<GridColumn[]>(() => {
    const timeIndex = table.columns.findIndex((name) => name.toLowerCase() === 'time');
    const hideTime =
      (kind === 'SELECT_AGGREGATE' || kind === 'SELECT_GROUP') &&
      timeIndex >= 0 &&
      table.rowCount > 0 &&
      isZeroTime(table.cell(0, timeIndex));
    return table.columns
      .filter((name, position) => !(hideTime && position === timeIndex))
      .map((name) =>
        name.toLowerCase() === 'time'
          ? {
              key: name,
              title: name,
              width: 180,
              sortable: true,
              filterable: true,
              render: (value) => formatTimeCell(value),
            }
          : { key: name, title: name, width: 120, sortable: true, filterable: true },
      );
  }, [table, kind]);
  const options = pageSizeOptions(table.rowCount);
  const title = `${t(categoryDisplay('query').title)}${several ? ` ${index + 1}` : ''}`;
  const [exporting, setExporting] = useState(false);
  useEffect(() => {
    if (!exportAsked) return;
    onExportAsked?.();
    if (!result.error && table.rowCount > 0) setExporting(true);
  }, [exportAsked, onExportAsked, result.error, table.rowCount]);
  const exportRows = async (choice: ExportDialogChoice) => {
    // The grid's own row-number column is no data of the result.
    const kept = table.columns.map((name, position) => ({ name, position })).filter(({ name }) => name !== '#');
    if (kept.length === 0 || table.rowCount === 0) {
      notify('error', t('resultPanel.noDataToExport'));
      return;
    }
    const values = table.toRows().map((row) => kept.map(({ position }) => row[position] ?? null));
    const input = {
      results: [{ series: [{ name: tableName ?? 'query_result', columns: kept.map(({ name }) => name), values }] }],
    };
    const filename =
      choice.filename ||
      `${tableName ?? `query_result_${index + 1}`}_${new Date().toISOString().replace(/[:.]/g, '-').slice(0, 19)}.${
        choice.format === 'excel' ? 'xlsx' : choice.format
      }`;
    try {
      const written = await exportWithNativeDialog(input, { ...choice, defaultFilename: filename });
      if (!written) return;
      setExporting(false);
      notify('success', t('resultPanel.dataExported', { format: choice.format.toUpperCase() }));
    } catch (error) {
      notify('error', `${t('resultPanel.exportFailed')}: ${userErrorText(error, 'plain')}`);
    }
  };
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid={`data-view-${index}`}>
      <ResultPanelHeader
        title={title}
        // A failed statement returned no rows; its failure is what the view shows.
        rowCount={result.error ? 0 : table.rowCount}
        failed={Boolean(result.error)}
        showCopy={!result.error}
        selectedCopyFormat={copyFormat}
        onCopyFormatChange={onCopyFormatChange}
        afterRefreshContent={
          <>
            {!result.error && !result.receiving && table.rowCount > 0 && (
              <Button size="sm" variant="outline" data-testid="result-export" onClick={() => setExporting(true)}>
                <Download className="mr-1 h-4 w-4" />
                {t('export_result')}
              </Button>
            )}
            {index === 0 && onClearResult && (
              <Button size="sm" variant="outline" onClick={onClearResult}>
                {t('resultPanel.dataTab.clear')}
              </Button>
            )}
          </>
        }
      >
        {tableName && (
          <span className="text-muted-foreground">
            {t('resultPanel.dataTab.queryTable')}: {tableName}
          </span>
        )}
        {result.receiving && <RowsArrivingNote arriving={result.receiving} />}
      </ResultPanelHeader>
      {exporting && (
        <ExportOptionsDialog
          open
          onClose={() => setExporting(false)}
          onExport={(choice) => void exportRows(choice)}
          defaultTableName={tableName ?? 'query_result'}
          rowCount={table.rowCount}
          columnCount={table.columns.length}
        />
      )}
      {result.error ? (
        <div className="p-3">
          <FailureBox text={result.error} />
        </div>
      ) : table.rowCount === 0 ? (
        <div className="p-6 text-center text-sm text-muted-foreground">
          {t('resultPanel.dataTab.noData', { index: index + 1 })}
        </div>
      ) : (
        <div className="min-h-0 flex-1">
          <GlideDataTable
            source={table}
            columns={columns}
            pagination={{
              current: page,
              pageSize: options.length === 1 ? -1 : pageSize,
              total: table.rowCount,
              showSizeChanger: true,
              pageSizeOptions: options,
            }}
            onPageChange={onPageChange}
            searchable={false}
            exportable={false}
            showToolbar={false}
            columnManagement
            tableName={tableName ?? 'query_result'}
            dataSourceType={dataSourceType}
            {...(database ? { database } : {})}
            copyFormat={copyFormat}
            tagColumns={result.tagColumns}
          />
        </div>
      )}
    </div>
  );
}

/** The count of rows in so far, kept up to date on its own: the table shown changes less often. */
function RowsArrivingNote({ arriving }: { arriving: RowsArriving }): ReactElement {
  const { t } = useTranslation('query');
  const rows = useSyncExternalStore(
    (listener) => arriving.subscribe(listener),
    () => arriving.rows,
  );
  return (
    <span className="text-muted-foreground" data-testid="rows-arriving">
      {t('resultPanel.dataTab.receiving', { rows: rows.toLocaleString() })}
    </span>
  );
}

const CATEGORY_COLOURS: Readonly<Record<StatementCategory, string>> = {
  query: 'text-blue-600 dark:text-blue-400',
  write: 'text-green-600 dark:text-green-400',
  update: 'text-blue-600 dark:text-blue-400',
  delete: 'text-orange-600 dark:text-orange-400',
  ddl: 'text-blue-600 dark:text-blue-400',
  permission: 'text-purple-600 dark:text-purple-400',
  transaction: 'text-indigo-600 dark:text-indigo-400',
  other: 'text-muted-foreground',
  unknown: 'text-muted-foreground',
};

const NOTICE_TONES = {
  warning: 'border-orange-400/50 bg-orange-500/10 text-orange-700 dark:text-orange-300',
  danger: 'border-destructive/40 bg-destructive/10 text-destructive',
  info: 'border-blue-400/50 bg-blue-500/10 text-blue-700 dark:text-blue-300',
} as const;

/** The translation keys that name and describe each statement category. */
const CATEGORY_DISPLAY: Readonly<Record<StatementCategory, { title: string; description: string; rowCount: string }>> =
  {
    query: {
      title: 'utils:sql.display_info.query_result',
      description: 'utils:sql.display_info.query_description',
      rowCount: 'utils:sql.stats_labels.query_row_count',
    },
    write: {
      title: 'utils:sql.display_info.write_result',
      description: 'utils:sql.display_info.write_description',
      rowCount: 'utils:sql.stats_labels.write_row_count',
    },
    update: {
      title: 'utils:sql.display_info.update_result',
      description: 'utils:sql.display_info.update_description',
      rowCount: 'utils:sql.stats_labels.update_row_count',
    },
    delete: {
      title: 'utils:sql.display_info.delete_result',
      description: 'utils:sql.display_info.delete_description',
      rowCount: 'utils:sql.stats_labels.delete_row_count',
    },
    ddl: {
      title: 'utils:sql.display_info.ddl_result',
      description: 'utils:sql.display_info.ddl_description',
      rowCount: 'utils:sql.stats_labels.ddl_row_count',
    },
    permission: {
      title: 'utils:sql.display_info.permission_result',
      description: 'utils:sql.display_info.permission_description',
      rowCount: 'utils:sql.stats_labels.permission_row_count',
    },
    transaction: {
      title: 'utils:sql.display_info.transaction_result',
      description: 'utils:sql.display_info.transaction_description',
      rowCount: 'utils:sql.stats_labels.transaction_row_count',
    },
    other: {
      title: 'utils:sql.display_info.other_result',
      description: 'utils:sql.display_info.other_description',
      rowCount: 'utils:sql.stats_labels.other_row_count',
    },
    unknown: {
      title: 'utils:sql.display_info.unknown_result',
      description: 'utils:sql.display_info.unknown_description',
      rowCount: 'utils:sql.stats_labels.unknown_row_count',
    },
  };

export function categoryDisplay(category: StatementCategory): { title: string; description: string; rowCount: string } {
  return CATEGORY_DISPLAY[category];
}

function ServerResponse({ statement, result }: { statement: string; result: StoredResult | undefined }): ReactElement {
  const { t } = useTranslation('query');
  return (
    <>
      <pre className="whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-xs">{statement}</pre>
      {result?.error ? (
        <FailureBox text={result.error} />
      ) : (
        <details>
          <summary className="cursor-pointer text-muted-foreground">
            {t('resultPanel.executionStatus.serverResponse')}
          </summary>
          <pre className="mt-1 max-h-64 overflow-auto rounded bg-muted p-2 font-mono text-xs">
            {JSON.stringify(result?.summary ?? {}, null, 2)}
          </pre>
        </details>
      )}
    </>
  );
}

/** The measurement an INSERT writes to: after INTO, else the line protocol's first name. */
function writeTarget(statement: string): string {
  const into = /\bINTO\s+("[^"]+"|[^\s,;]+)/i.exec(statement)?.[1];
  if (into) return into.replace(/"/g, '');
  return /^\s*INSERT\s+([^\s,]+)/i.exec(statement)?.[1] ?? '-';
}

function WriteView({
  results,
  statements,
  indexes,
}: {
  results: StoredResult[];
  statements: string[];
  indexes: number[];
}): ReactElement {
  const { t } = useTranslation('query');
  const failed = indexes.filter((index) => results[index]?.error);
  const total = indexes.reduce((sum, index) => sum + (results[index]?.executionTime ?? 0), 0);
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid="operation-view-write">
      <Card>
        <CardContent className="flex flex-wrap items-center gap-3 p-3 text-sm">
          {failed.length === 0 ? (
            <CheckCircle2 className="h-4 w-4 text-green-600" />
          ) : (
            <AlertCircle className="h-4 w-4 text-destructive" />
          )}
          <span className="font-medium">
            {failed.length === 0
              ? t('resultPanel.writeOperations.allSuccess')
              : t('resultPanel.executionStatus.executionFailed', { failed: failed.length, total: indexes.length })}
          </span>
          <span className="text-muted-foreground">
            {t('resultPanel.writeOperations.statements', { count: indexes.length })}
          </span>
          <span className="text-muted-foreground">
            {t('resultPanel.executionStatus.operationCompleted')}: {total}ms
          </span>
        </CardContent>
      </Card>
      {indexes.map((index) => (
        <Card key={index}>
          <CardContent className="space-y-2 p-3 text-sm">
            <div className="flex items-center gap-2">
              <Database className="h-4 w-4 text-green-600" />
              <span className="text-muted-foreground">{t('resultPanel.executionStatus.targetMeasurement')}:</span>
              <span className="font-mono">{writeTarget(statements[index] ?? '')}</span>
              <span className="ml-auto text-muted-foreground">{results[index]?.executionTime ?? 0}ms</span>
            </div>
            <ServerResponse statement={statements[index] ?? ''} result={results[index]} />
          </CardContent>
        </Card>
      ))}
      {failed.length === 0 && (
        <Card>
          <CardContent className="space-y-1 p-3 text-sm" data-testid="write-batch-completed">
            <div className="font-medium">{t('resultPanel.writeOperations.batchCompleted')}</div>
            <div className="text-muted-foreground">
              {t('resultPanel.writeOperations.allStatementsExecuted', { count: indexes.length })}
            </div>
            <div className="text-muted-foreground">{t('resultPanel.writeOperations.canVerifyWithSelect')}</div>
          </CardContent>
        </Card>
      )}
    </div>
  );
}

function OperationView({
  result,
  statement,
  index,
  category,
  kind,
  totalTime,
  onClearResult,
}: {
  result: StoredResult | undefined;
  statement: string;
  index: number;
  category: StatementCategory;
  kind: StatementKind;
  totalTime: number;
  onClearResult?: () => void;
}): ReactElement {
  const { t } = useTranslation('query');
  const display = categoryDisplay(category);
  const details = operationDetails(
    statement,
    kind,
    { executionTime: result?.executionTime ?? 0, rowCount: result?.rowCount ?? 0 },
    display.rowCount,
  );
  const label = (key: string): string => t(key.includes(':') ? key : `resultPanel.executionStatus.${key}`);
  return (
    <div className="space-y-3 overflow-auto p-3" data-testid={`operation-view-${category}`}>
      <div className="flex items-center gap-2">
        <Database className={`h-4 w-4 ${CATEGORY_COLOURS[category]}`} />
        <span className="text-sm font-medium">{t(display.title)}</span>
        <Badge variant={result?.error ? 'destructive' : 'outline'}>{kind}</Badge>
        {index === 0 && onClearResult && (
          <Button size="sm" variant="outline" className="ml-auto" onClick={onClearResult}>
            {t('resultPanel.dataTab.clear')}
          </Button>
        )}
      </div>
      {!result?.error && (
        <>
          <Card>
            <CardContent className="flex flex-wrap items-center gap-2 p-3 text-sm">
              <CheckCircle2 className="h-4 w-4 text-green-600" />
              <span>{t(display.description)}</span>
              <span className="font-medium">{t('resultPanel.executionStatus.executionSuccess')}</span>
              <span className="text-muted-foreground">
                {t('resultPanel.executionStatus.operationCompleted')}: {totalTime}ms
              </span>
            </CardContent>
          </Card>
          <Card>
            <CardHeader className="pb-2">
              <CardTitle className="text-sm">
                {details.card === 'details'
                  ? t('resultPanel.executionStatus.operationDetails')
                  : t('resultPanel.executionStatus.executionStatistics')}
              </CardTitle>
            </CardHeader>
            <CardContent>
              <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1 text-sm" data-testid="operation-details">
                {details.lines.map((line) => (
                  <Fragment key={line.label}>
                    <dt className="text-muted-foreground">{label(line.label)}</dt>
                    <dd className={line.translated ? '' : 'break-all font-mono'}>
                      {line.translated ? label(line.value) : line.value}
                    </dd>
                  </Fragment>
                ))}
              </dl>
            </CardContent>
          </Card>
          {details.notice && (
            <div
              className={`space-y-1 rounded-md border p-3 text-sm ${NOTICE_TONES[details.notice.tone]}`}
              data-testid="operation-notice"
            >
              {details.notice.keys.map((key) => (
                <div key={key}>{label(key)}</div>
              ))}
            </div>
          )}
        </>
      )}
      <ServerResponse statement={statement} result={result} />
    </div>
  );
}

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

function StatisticsView({ results, statements }: { results: StoredResult[]; statements: string[] }): ReactElement {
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
  const number = (value: number | undefined): string => (value === undefined ? '-' : value.toFixed(2));
  const [exporting, setExporting] = useState(false);
  const exportStats = async (choice: ExportDialogChoice) => {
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
      return;
    }
    try {
      const written = await exportWithNativeDialog(
        { results: [{ series }] },
        {
          ...choice,
          defaultFilename: choice.filename || `field_statistics.${choice.format === 'excel' ? 'xlsx' : choice.format}`,
        },
      );
      if (!written) return;
      setExporting(false);
      notify('success', t('resultPanel.fieldStatsExported'));
    } catch (error) {
      notify('error', `${t('resultPanel.exportFieldStatsFailed')}: ${userErrorText(error, 'plain')}`);
    }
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
          onExport={(choice) => void exportStats(choice)}
          defaultTableName="field_statistics"
          rowCount={blocks.reduce((sum, { stats }) => sum + stats.length, 0)}
          columnCount={STAT_HEADERS.length}
        />
      )}
      {blocks.map(({ index, stats, rows }) => (
        <Card key={index}>
          <CardHeader className="pb-2">
            <CardTitle className="text-sm">
              {t('resultPanel.queryLabel', { index: index + 1 })} · {stats.length}{' '}
              {t('resultPanel.fieldStatistics.fields')} · {rows} {t('resultPanel.queryDetails.rows')}
            </CardTitle>
            <pre className="whitespace-pre-wrap font-mono text-xs text-muted-foreground">{statements[index]}</pre>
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
      ))}
    </div>
  );
}

export function ResultPanel({
  queryResult,
  queryResults,
  executedQueries = NO_STATEMENTS,
  executionTime = 0,
  collapsed = false,
  onClearResult,
  connection,
  database,
}: ResultPanelProps): ReactElement {
  const results = useMemo(
    () => (queryResults && queryResults.length > 0 ? queryResults : queryResult ? [queryResult] : NO_RESULTS),
    [queryResults, queryResult],
  );
  const dataSourceType = dataSourceKind(connection);
  const { t } = useTranslation('query');
  const [active, setActive] = useState('executor');
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(500);
  const [copyFormats, setCopyFormats] = useState<Record<number, CopyFormat>>({});
  const views = useMemo(() => viewsOf(results, executedQueries), [results, executedQueries]);
  // Statistics, insights and charts are for data: every SELECT (aggregates and GROUP BY are what
  // is charted most) and every Flux query, whatever the server.
  const selectCount = executedQueries.filter((statement) => isDataStatement(statement)).length;
  const [chartSettings, setChartSettings] = useState<ChartSettings>(DEFAULT_CHART_SETTINGS);
  // Results a chart can be drawn of: those rows of data with a time, a text or a number.
  const chartable = useMemo(
    () =>
      results
        .map((result, index) => ({ result, index }))
        .filter(({ result, index }) => isDataStatement(executedQueries[index]) && resultHasChart(result))
        .map(({ index }) => index),
    [results, executedQueries],
  );
  const insights = useResultInsights(results, executedQueries, executionTime);
  const insightTotal = insightCount(insights);

  // A new run (or another tab's results) opens the first result; rows still arriving of the run
  // shown keep the view, page and chart the user is on.
  const shownResults = useRef<readonly StoredResult[]>(NO_RESULTS);
  const firstStatement = executedQueries[0];
  useEffect(() => {
    const previous = shownResults.current;
    shownResults.current = results;
    if (previous[0]?.receiving && previous.length === results.length && !results[0]?.error) return;
    setActive(results.length > 0 ? (views[0]?.id ?? 'executor') : 'executor');
    setPage(1);
    setChartSettings((settings) => ({
      ...settings,
      selectedFields: chartColumnsOf(results[0], firstStatement).valueFields.slice(0, 3),
    }));
  }, [results, views, firstStatement]);

  // The menu's Export Data: the result shown, else the first with rows, opens its export dialog.
  const [exportAsked, setExportAsked] = useState<string | null>(null);
  const clearExportAsked = useCallback(() => setExportAsked(null), []);
  useEffect(() => {
    const exportable = (view: (typeof views)[number]) => {
      const result = results[view.indexes[0] ?? 0];
      return view.category === 'query' && result !== undefined && !result.error && result.table.rowCount > 0;
    };
    const onExport = (event: Event) => {
      const target = views.find((view) => view.id === active && exportable(view)) ?? views.find(exportable);
      if (!target) return;
      takePageEvent(event);
      setActive(target.id);
      setExportAsked(target.id);
    };
    document.addEventListener('show-export-dialog', onExport);
    return () => document.removeEventListener('show-export-dialog', onExport);
  }, [views, results, active]);

  const changeView = (view: string): void => {
    setActive(view);
    // Another result's chart keeps the time point inside its rows.
    if (view.startsWith('visualization-')) {
      const rows = results[Number(view.slice('visualization-'.length))]?.table.rowCount ?? 0;
      setChartSettings((settings) =>
        settings.timePoint > Math.max(0, rows - 1) ? { ...settings, timePoint: Math.max(0, rows - 1) } : settings,
      );
    }
  };

  if (collapsed)
    return (
      <div className="p-2 text-muted-foreground">
        <BarChart3 className="h-4 w-4" />
      </div>
    );

  const changePage = (next: number, size: number): void => {
    startTransition(() => {
      if (size !== pageSize) {
        setPageSize(size);
        setPage(1);
      } else setPage(next);
    });
  };

  const label = (view: ResultView): ReactElement => {
    const result = results[view.indexes[0] ?? 0];
    const failed = view.indexes.some((index) => results[index]?.error);
    switch (view.category) {
      case 'query':
        return (
          <>
            {t('resultPanel.tabs.queryResult')}
            <Badge variant={failed ? 'destructive' : 'secondary'} className="ml-1">
              {failed ? '!' : (result?.table.rowCount ?? 0)}
            </Badge>
          </>
        );
      case 'write':
        return (
          <>
            {t('resultPanel.tabs.writeResult')}
            {view.indexes.length > 1 && <Badge className="ml-1">{view.indexes.length}</Badge>}
          </>
        );
      default:
        return (
          <>
            {t(
              view.category === 'delete'
                ? 'resultPanel.tabs.deleteResult'
                : view.category === 'ddl'
                  ? 'resultPanel.tabs.operationResult'
                  : view.category === 'permission'
                    ? 'resultPanel.tabs.permissionResult'
                    : 'resultPanel.tabs.executionResult',
            )}
            <Badge variant={failed ? 'destructive' : 'outline'} className="ml-1">
              {view.kind}
            </Badge>
          </>
        );
    }
  };

  return (
    <Tabs value={active} onValueChange={changeView} className="flex h-full min-h-0 flex-col" data-testid="result-panel">
      <TabsList className="h-9 shrink-0 justify-start overflow-x-auto rounded-none border-b bg-muted/40 px-2">
        <TabsTrigger value="executor">{t('resultPanel.tabs.executor')}</TabsTrigger>
        {views.map((view) => (
          <TabsTrigger key={view.id} value={view.id} data-testid={`result-tab-${view.id}`}>
            {label(view)}
          </TabsTrigger>
        ))}
        {selectCount > 0 && (
          <TabsTrigger value="statistics" data-testid="result-tab-statistics">
            {t('resultPanel.tabs.fieldStatistics')}
            <Badge variant="secondary" className="ml-1">
              {selectCount}
            </Badge>
          </TabsTrigger>
        )}
        {chartable.map((index) => (
          <TabsTrigger key={index} value={`visualization-${index}`} data-testid={`result-tab-visualization-${index}`}>
            {t('resultPanel.tabs.visualization')}
            {results.length > 1 ? ` ${index + 1}` : ''}
          </TabsTrigger>
        ))}
        {selectCount > 0 && (
          <TabsTrigger value="insights" data-testid="result-tab-insights">
            {t('resultPanel.tabs.insights')}
            {insightTotal > 0 && (
              <Badge variant="secondary" className="ml-1">
                {insightTotal}
              </Badge>
            )}
          </TabsTrigger>
        )}
      </TabsList>
      <TabsContent value="executor" className="mt-0 min-h-0 flex-1 overflow-auto">
        <ExecutorView results={results} statements={executedQueries} executionTime={executionTime} />
      </TabsContent>
      {views.map((view) => (
        <TabsContent key={view.id} value={view.id} className="mt-0 min-h-0 flex-1 overflow-hidden">
          {view.category === 'query' ? (
            <DataView
              result={results[view.indexes[0] ?? 0] as StoredResult}
              statement={executedQueries[view.indexes[0] ?? 0] ?? ''}
              index={view.indexes[0] ?? 0}
              several={results.length > 1}
              copyFormat={copyFormats[view.indexes[0] ?? 0] ?? 'text'}
              onCopyFormatChange={(format) =>
                setCopyFormats((formats) => ({ ...formats, [view.indexes[0] ?? 0]: format }))
              }
              page={page}
              pageSize={pageSize}
              onPageChange={changePage}
              dataSourceType={dataSourceType}
              exportAsked={exportAsked === view.id}
              onExportAsked={clearExportAsked}
              {...(onClearResult ? { onClearResult } : {})}
              {...(database ? { database } : {})}
            />
          ) : view.category === 'write' ? (
            <WriteView results={results} statements={executedQueries} indexes={view.indexes} />
          ) : (
            <OperationView
              result={results[view.indexes[0] ?? 0]}
              statement={executedQueries[view.indexes[0] ?? 0] ?? ''}
              index={view.indexes[0] ?? 0}
              category={view.category}
              kind={view.kind as StatementKind}
              totalTime={executionTime}
              {...(onClearResult ? { onClearResult } : {})}
            />
          )}
        </TabsContent>
      ))}
      {selectCount > 0 && (
        <TabsContent value="statistics" className="mt-0 min-h-0 flex-1 overflow-auto">
          <StatisticsView results={results} statements={executedQueries} />
        </TabsContent>
      )}
      {chartable.map((index) => (
        <TabsContent key={index} value={`visualization-${index}`} className="mt-0 min-h-0 flex-1 overflow-hidden">
          {active === `visualization-${index}` && (
            <ResultChartView
              result={results[index] as StoredResult}
              statement={executedQueries[index] ?? ''}
              index={index}
              several={results.length > 1}
              settings={chartSettings}
              onSettingsChange={(change) => setChartSettings((settings) => ({ ...settings, ...change }))}
              firstResultRows={results[0]?.table.rowCount ?? 0}
            />
          )}
        </TabsContent>
      ))}
      {selectCount > 0 && (
        <TabsContent value="insights" className="mt-0 min-h-0 flex-1 overflow-auto">
          <ResultInsightsView state={insights} />
        </TabsContent>
      )}
    </Tabs>
  );
}
