// The data area: the data grid and the compact row tables behind it. Other areas import from
// this file only.
export { GlideDataTable, COLUMN_WIDTH_KEY_PREFIX, type GlideDataTableProps } from './components/GlideDataTable';
export { TableDataBrowser, type TableDataBrowserProps } from './components/TableDataBrowser';
export { CompactTable, type CellValue } from './utils/compactTable';
export {
  buildCopyText,
  gatherCells,
  pagingInfo,
  recordSource,
  rowsShown,
  tableSource,
  visibleColumns,
  COPY_FORMAT_LABELS,
  type CopyFormat,
  type GridColumn,
  type Pagination,
  type RowSource,
  type SortState,
} from './utils/gridModel';
export { copyText } from './utils/clipboard';
export { getCssVariableColor } from './utils/gridTheme';
export { TableImportDialog, type TableImportDialogProps } from './components/TableImportDialog';
export {
  TableImportDialogHost,
  importKind,
  openTableImport,
  OPEN_TABLE_IMPORT_EVENT,
  type TableImportTarget,
} from './components/TableImportDialogHost';
export {
  TableExportDialog,
  TableExportDialogHost,
  openTableExport,
  OPEN_TABLE_EXPORT_EVENT,
  type TableExportDialogProps,
  type TableExportTarget,
} from './components/TableExportDialog';
export {
  ExportOptionsDialog,
  type ExportDialogChoice,
  type ExportOptionsDialogProps,
} from './components/ExportOptionsDialog';
export * from './utils/exportWriters';
