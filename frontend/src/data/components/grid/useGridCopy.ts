// Ctrl+C on the grid: the selected cells (or every row, for select-all and whole columns) in the
// chosen copy form, with a question first when the text would be very large.
import type { GridSelection as GlideSelection } from '@glideapps/glide-data-grid';
import { useEffect, type RefObject } from 'react';

import { dialogService, logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { copyText } from '../../utils/clipboard';
import type { CellValue } from '../../utils/compactTable';
import {
  COPY_FORMAT_LABELS,
  buildCopyText,
  gatherCells,
  rowsShown,
  type CopyFormat,
  type RowSource,
  type RowView,
  type SortState,
  type VisibleColumn,
} from '../../utils/gridModel';
import { INSERT_KINDS, InsertCopyProblem, insertCopy, type DescribeTable } from '../../utils/insertCopy';
import { gridRangeOf } from './gridCells';

// Above this many rows a copy asks first: the text can be hundreds of megabytes.
const LARGE_COPY_ROWS = 100_000;

type Translate = ReturnType<typeof useTranslation>['t'];

/** How the copy is written: its form and what the copy as INSERT needs to know of the table. */
export interface CopyForm {
  copyFormat: CopyFormat | string;
  tableName?: string | undefined;
  dataSourceType: string;
  database?: string | undefined;
  tagColumns?: readonly string[] | undefined;
  describeTable?: DescribeTable | undefined;
}

/** What is on screen and which rows the search and sort leave. */
export interface CopyView {
  selection: GlideSelection;
  shownColumns: VisibleColumn[];
  rows: RowView;
  source: RowSource;
  columnIndexes: number[];
  search: string;
  sort: SortState | null;
  serverSide: boolean | undefined;
}

interface CopyCells {
  keys: string[];
  columns: number[];
  rowCount: number;
  sourceRow: (index: number) => number;
}

function cellsToCopy(view: CopyView): CopyCells | null {
  const { selection, shownColumns, rows } = view;
  const gathered = gatherCells(
    {
      columns: selection.columns.toArray(),
      rows: selection.rows.toArray(),
      range: gridRangeOf(selection),
      cell: selection.current?.cell ?? null,
    },
    shownColumns.length,
    rows.length,
  );
  if (gathered.cells === 0 || gathered.columns.length === 0) return null;
  const keys = gathered.columns.map((column) => shownColumns[column]?.key ?? '');
  // Select-all, or whole columns, mean every row of the result, not the page that is shown.
  const everyRow =
    !view.serverSide &&
    (selection.columns.length > 0 ||
      (gathered.rows.length === rows.length && gathered.columns.length === shownColumns.length));
  const copied = everyRow
    ? rowsShown(view.source, { search: view.search, sort: view.sort, pagination: null }).rows
    : null;
  const rowCount = copied ? copied.length : gathered.rows.length;
  const sourceRow = (index: number): number => (copied ? copied.at(index) : rows.at(gathered.rows[index] ?? 0));
  return { keys, columns: gathered.columns, rowCount, sourceRow };
}

// The text, and what the copy left out (said with its toast).
async function copyOf(
  form: CopyForm,
  keys: string[],
  values: CellValue[][],
  t: Translate,
): Promise<{ text: string; leftOut?: string }> {
  const { copyFormat, tableName, dataSourceType, database, tagColumns, describeTable } = form;
  if (copyFormat !== 'insert' || !INSERT_KINDS.has(dataSourceType))
    return {
      text: buildCopyText(copyFormat, keys, values, { ...(tableName ? { tableName } : {}), dataSourceType }),
    };
  const copy = await insertCopy(keys, values, {
    tableName: tableName ?? '',
    ...(database ? { database } : {}),
    dataSourceType,
    ...(tagColumns ? { tagKeys: tagColumns } : {}),
    describe: describeTable ?? (() => Promise.resolve(null)),
  });
  if (copy.leftOut.length === 0) return { text: copy.text };
  return { text: copy.text, leftOut: t('grid.insert_left_out', { columns: copy.leftOut.join(', ') }) };
}

async function writeCopy(form: CopyForm, view: CopyView, cells: CopyCells, t: Translate): Promise<void> {
  const { copyFormat } = form;
  const label =
    copyFormat === 'text' ? t('grid.format_text') : (COPY_FORMAT_LABELS[copyFormat as CopyFormat] ?? copyFormat);
  const values = Array.from({ length: cells.rowCount }, (_, index) =>
    cells.columns.map((column) => view.source.cell(cells.sourceRow(index), view.columnIndexes[column] ?? -1)),
  );
  let copy: { text: string; leftOut?: string };
  try {
    copy = await copyOf(form, cells.keys, values, t);
  } catch (problem) {
    if (problem instanceof InsertCopyProblem)
      showMessage.error(t(`grid.insert_${problem.reason}`, { table: problem.table }), undefined, 'data');
    else {
      logger.error('[GlideDataTable] 复制失败:', problem);
      showMessage.error(t('grid.copy_failed'), undefined, 'data');
    }
    return;
  }
  if (copy.text === '') return;
  await copyText(copy.text)
    .then(() =>
      // A copy that left columns out says which, in place of the plain success.
      (copy.leftOut ? showMessage.warning : showMessage.success)(
        t('grid.copied_as', { format: label }),
        undefined,
        'data',
        copy.leftOut ?? t('grid.copied_cells', { count: cells.rowCount * cells.columns.length }),
      ),
    )
    .catch((error: unknown) => {
      logger.error('[GlideDataTable] 复制失败:', error);
      showMessage.error(t('grid.copy_failed'), undefined, 'data', t('grid.clipboard_unavailable'));
    });
}

// Copy only while the focus is inside this grid, so an editor's or another grid's copy is
// never taken over.
export function useGridCopy(container: RefObject<HTMLDivElement | null>, form: CopyForm, view: CopyView): void {
  const { t } = useTranslation('query');
  const { copyFormat, tableName, dataSourceType, database, tagColumns, describeTable } = form;
  const { selection, shownColumns, rows, source, columnIndexes, search, sort, serverSide } = view;
  useEffect(() => {
    const box = container.current;
    if (!box) return undefined;
    const onKeyDown = (event: KeyboardEvent): void => {
      // Caps Lock gives an upper-case key; it is the same shortcut.
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'c') return;
      if (!box.contains(document.activeElement)) return;
      const now = { selection, shownColumns, rows, source, columnIndexes, search, sort, serverSide };
      const cells = cellsToCopy(now);
      if (!cells) {
        logger.debug('[GlideDataTable] 没有选中的单元格');
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      const chosen = { copyFormat, tableName, dataSourceType, database, tagColumns, describeTable };
      const write = (): void => void writeCopy(chosen, now, cells, t);
      if (cells.rowCount <= LARGE_COPY_ROWS) write();
      else
        void dialogService
          .confirm({
            title: t('grid.large_copy_title'),
            content: t('grid.large_copy_message', { count: cells.rowCount }),
          })
          .then((yes) => {
            if (yes) write();
          });
    };
    box.addEventListener('keydown', onKeyDown, true);
    return () => box.removeEventListener('keydown', onKeyDown, true);
  }, [
    container,
    selection,
    shownColumns,
    rows,
    source,
    columnIndexes,
    copyFormat,
    tableName,
    dataSourceType,
    t,
    search,
    sort,
    serverSide,
    tagColumns,
    describeTable,
    database,
  ]);
}
