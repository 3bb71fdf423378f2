// One data result: its header, its export dialog and its rows in the grid (or its failure).
import { Download } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useState, useSyncExternalStore, type ReactElement } from 'react';

import { Button } from '@components';
import {
  ExportOptionsDialog,
  GlideDataTable,
  exportWithNativeDialog,
  insertSchemaOf,
  type CopyFormat,
  type ExportDialogChoice,
  type GridColumn,
} from '@data';
import { userErrorText } from '@core';
import { useTranslation } from '@i18n';

import type { Dialect } from '../../utils/dialects';
import { notify } from '../../utils/notify';
import {
  classifyStatement,
  pageSizeOptions,
  tableNameOf,
  type RowsArriving,
  type StatementKind,
  type StoredResult,
} from '../../utils/results';
import { ResultPanelHeader } from './ResultPanelHeader';
import { formatTimeCell, isZeroTime } from './resultCells';
import { FailureBox } from './ServerResponse';
import { categoryDisplay } from './statementCategories';

export interface DataViewProps {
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
  /** The language the statement was written in. */
  dialect?: Dialect;
  database?: string;
  /** The connection the result came from: a copy as INSERT asks it for the tables' schema. */
  connectionId?: string;
}

type Table = StoredResult['table'];
type Translate = ReturnType<typeof useTranslation>['t'];

/** The grid's columns; an aggregate's zero time is no time and is left out. */
function useDataColumns(table: Table, kind: StatementKind): GridColumn[] {
  return useMemo<GridColumn[]>(() => {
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
}

/** Writes the result's rows where the user chose; true once they are written. */
async function exportRows(
  table: Table,
  tableName: string | null | undefined,
  index: number,
  choice: ExportDialogChoice,
  t: Translate,
): Promise<boolean> {
  // The grid's own row-number column is no data of the result.
  const kept = table.columns.map((name, position) => ({ name, position })).filter(({ name }) => name !== '#');
  if (kept.length === 0 || table.rowCount === 0) {
    notify('error', t('resultPanel.noDataToExport'));
    return false;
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
    if (!written) return false;
    notify('success', t('resultPanel.dataExported', { format: choice.format.toUpperCase() }));
    return true;
  } catch (error) {
    notify('error', `${t('resultPanel.exportFailed')}: ${userErrorText(error, 'plain')}`);
    return false;
  }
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

// The same buttons for each new result: not drawn again unless what they offer changes.
const HeaderButtons = memo(function HeaderButtons({
  exportable,
  onExport,
  onClear,
}: {
  exportable: boolean;
  onExport: () => void;
  onClear?: (() => void) | undefined;
}): ReactElement {
  const { t } = useTranslation('query');
  return (
    <>
      {exportable && (
        <Button size="sm" variant="outline" data-testid="result-export" onClick={onExport}>
          <Download className="mr-1 h-4 w-4" />
          {t('export_result')}
        </Button>
      )}
      {onClear && (
        <Button size="sm" variant="outline" onClick={onClear}>
          {t('resultPanel.dataTab.clear')}
        </Button>
      )}
    </>
  );
});

function DataViewHeader({
  props,
  tableName,
  onExport,
}: {
  props: DataViewProps;
  tableName: string | null | undefined;
  onExport: () => void;
}): ReactElement {
  const { t } = useTranslation('query');
  const { result, index, several, onClearResult } = props;
  const title = `${t(categoryDisplay('query').title)}${several ? ` ${index + 1}` : ''}`;
  return (
    <ResultPanelHeader
      title={title}
      // A failed statement returned no rows; its failure is what the view shows.
      rowCount={result.error ? 0 : result.table.rowCount}
      failed={Boolean(result.error)}
      showCopy={!result.error}
      selectedCopyFormat={props.copyFormat}
      onCopyFormatChange={props.onCopyFormatChange}
      afterRefreshContent={
        <HeaderButtons
          exportable={!result.error && !result.receiving && result.table.rowCount > 0}
          onExport={onExport}
          onClear={index === 0 ? onClearResult : undefined}
        />
      }
    >
      {tableName && (
        <span className="text-muted-foreground">
          {t('resultPanel.dataTab.queryTable')}: {tableName}
        </span>
      )}
      {result.receiving && <RowsArrivingNote arriving={result.receiving} />}
    </ResultPanelHeader>
  );
}

function DataGrid({ props, tableName }: { props: DataViewProps; tableName: string | null | undefined }): ReactElement {
  const { result, page, pageSize, database, connectionId, dataSourceType } = props;
  const table = result.table;
  const columns = useDataColumns(table, classifyStatement(props.statement, props.dialect));
  const describeTable = useMemo(
    () =>
      connectionId && (database || dataSourceType === 'iotdb')
        ? insertSchemaOf(connectionId, database ?? '', dataSourceType)
        : undefined,
    [connectionId, database, dataSourceType],
  );
  const options = pageSizeOptions(table.rowCount);
  return (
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
        onPageChange={props.onPageChange}
        searchable={false}
        exportable={false}
        showToolbar={false}
        columnManagement
        tableName={tableName ?? 'query_result'}
        dataSourceType={props.dataSourceType}
        {...(database ? { database } : {})}
        copyFormat={props.copyFormat}
        tagColumns={result.tagColumns}
        {...(describeTable ? { describeTable } : {})}
      />
    </div>
  );
}

export function DataView(props: DataViewProps): ReactElement {
  const { t } = useTranslation('query');
  const { result, statement, index, exportAsked = false, onExportAsked } = props;
  const table = result.table;
  const tableName = tableNameOf(statement, props.dialect);
  const [exporting, setExporting] = useState(false);
  useEffect(() => {
    if (!exportAsked) return;
    onExportAsked?.();
    if (!result.error && table.rowCount > 0) setExporting(true);
  }, [exportAsked, onExportAsked, result.error, table.rowCount]);
  const openExport = useCallback(() => setExporting(true), []);
  const onExport = async (choice: ExportDialogChoice) => {
    if (await exportRows(table, tableName, index, choice, t)) setExporting(false);
  };
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid={`data-view-${index}`}>
      <DataViewHeader props={props} tableName={tableName} onExport={openExport} />
      {exporting && (
        <ExportOptionsDialog
          open
          onClose={() => setExporting(false)}
          onExport={(choice) => void onExport(choice)}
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
        <DataGrid props={props} tableName={tableName} />
      )}
    </div>
  );
}
