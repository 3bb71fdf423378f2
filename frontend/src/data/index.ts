// The data area: the data grid and the compact row tables behind it. Other areas import from
// this file only.
// The screens and dialogs load on first use (./components/deferred).
export {
  ExportOptionsDialog,
  GlideDataTable,
  TableDataBrowser,
  TableExportDialog,
  TableImportDialog,
} from './components/deferred';
export type { GlideDataTableProps } from './components/GlideDataTable';
export type { TableDataBrowserProps } from './components/TableDataBrowser';
export { CompactTable, type CellValue } from './utils/compactTable';
export {
  buildCopyText,
  gatherCells,
  pagingInfo,
  recordSource,
  rowsShown,
  tableSource,
  visibleColumns,
  floatText,
  COPY_FORMAT_LABELS,
  DEFAULT_FLOAT_PRECISION,
  FLOAT_PRECISION_CHOICES,
  FULL_PRECISION,
  type CopyFormat,
  type GridColumn,
  type Pagination,
  type RowSource,
  type SortState,
} from './utils/gridModel';
export { copyText } from './utils/clipboard';
export { insertSchemaOf } from './api/insertSchemaApi';
export { getCssVariableColor } from './utils/gridTheme';
export type { TableImportDialogProps } from './components/TableImportDialog';
export {
  TableImportDialogHost,
  importKind,
  openTableImport,
  OPEN_TABLE_IMPORT_EVENT,
  type TableImportTarget,
} from './components/TableImportDialogHost';
export {
  TableExportDialogHost,
  openTableExport,
  OPEN_TABLE_EXPORT_EVENT,
  type TableExportTarget,
} from './components/TableExportDialogHost';
export type { TableExportDialogProps } from './components/TableExportDialog';
export type { ExportDialogChoice, ExportOptionsDialogProps } from './components/ExportOptionsDialog';
export * from './utils/exportWriters';
