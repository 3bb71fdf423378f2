// The page's own exports of rows it already holds: six text and workbook writers, the save dialog's
// filters and file names, and the export through the native save dialog (in browser mode, a
// download the browser fetches from the back end once the file is written).
import {
  chooseSaveTarget,
  csvField,
  deliverSavedFile,
  FileApi,
  fileFilterName,
  isFileFilterKind,
  logger,
  quoteSqlIdentifier,
  quoteSqlString,
} from '@core';
import { i18n, t } from '@i18n';

export interface ExportSeries {
  name?: string;
  columns: string[];
  values: unknown[][];
}
export interface ExportInput {
  results: { series?: ExportSeries[] | null }[];
}
export interface ExportOptions {
  format: string;
  includeHeaders?: boolean;
  delimiter?: string;
  tableName?: string;
  defaultFilename?: string;
}

/** A text written into an export file or shown with its save dialog, in the page's language. */
function fileText(key: string, options: Record<string, unknown>): string {
  const full = `query:export_file.${key}`;
  return i18n.isInitialized && i18n.exists(full) ? String(i18n.t(full, options)) : t(full, options);
}

/** Row-number columns of the grid, never exported. */
const ROW_NUMBER_COLUMNS = new Set(['#', '序号', 'index', 'rowIndex']);

interface KeptSeries {
  name?: string;
  columns: string[];
  rows: unknown[][];
}

function keptSeries(input: ExportInput): KeptSeries[] {
  const kept: KeptSeries[] = [];
  for (const result of input.results ?? []) {
    for (const series of result.series ?? []) {
      if (!series?.columns || !series.values) continue;
      const positions = series.columns.flatMap((name, i) => (ROW_NUMBER_COLUMNS.has(name) ? [] : [i]));
      if (positions.length === 0) continue;
      kept.push({
        name: series.name,
        columns: positions.map((i) => series.columns[i]!),
        rows: series.values.map((row) => positions.map((i) => row[i])),
      });
    }
  }
  return kept;
}

function plainText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString();
  if (typeof value === 'object')
    return JSON.stringify(value, (_k, v: unknown) => (typeof v === 'bigint' ? v.toString() : v));
  return String(value);
}

export function queryResultToCsv(input: ExportInput, options: ExportOptions): string {
  const separator = options.delimiter || ',';
  const lines: string[] = [];
  for (const series of keptSeries(input)) {
    if (options.includeHeaders) lines.push(series.columns.map((c) => csvField(c, separator)).join(separator));
    for (const row of series.rows) lines.push(row.map((v) => csvField(plainText(v), separator)).join(separator));
    lines.push('');
  }
  return lines.join('\n');
}

export function queryResultToTsv(input: ExportInput, options: ExportOptions): string {
  return queryResultToCsv(input, { ...options, delimiter: '\t' });
}

export function queryResultToJson(input: ExportInput, _options?: ExportOptions): string {
  const objects: Record<string, unknown>[] = [];
  for (const series of keptSeries(input))
    for (const row of series.rows) objects.push(Object.fromEntries(series.columns.map((c, i) => [c, row[i]])));
  return JSON.stringify(objects, (_k, v: unknown) => (typeof v === 'bigint' ? v.toString() : v), 2);
}

/** A sheet name the workbook format accepts: no \ / ? * [ ] :, at most 31 characters, unique. */
export function sheetName(wanted: string, taken: Set<string>): string {
  const base = wanted.replace(/[\\/?*[\]:]/g, '_').slice(0, 31) || 'Sheet';
  let name = base;
  for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${base.slice(0, 31 - String(n).length - 1)}_${n}`;
  taken.add(name.toLowerCase());
  return name;
}

export async function queryResultToExcel(input: ExportInput, options: ExportOptions): Promise<Uint8Array> {
  const { default: ExcelJS } = await import('exceljs');
  const workbook = new ExcelJS.Workbook();
  const all = keptSeries(input);
  const taken = new Set<string>();
  const numbered = (number: number) => fileText('sheet', { number, defaultValue: 'Sheet{{number}}' });
  if (all.length === 0) workbook.addWorksheet(numbered(1)).addRow([fileText('no_data', { defaultValue: '无数据' })]);
  let counter = 0;
  for (const series of all) {
    counter += 1;
    const sheet = workbook.addWorksheet(sheetName(series.name || numbered(counter), taken));
    if (options.includeHeaders) sheet.addRow(series.columns);
    for (const row of series.rows)
      sheet.addRow(
        row.map((v) =>
          v === null || v === undefined
            ? null
            : typeof v === 'object' && !(v instanceof Date)
              ? plainText(v)
              : typeof v === 'bigint'
                ? v.toString()
                : v,
        ),
      );
  }
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

function markdownCell(value: unknown): string {
  return plainText(value).replaceAll('|', '\\|').replace(/\r?\n/g, '<br>');
}

export function queryResultToMarkdown(input: ExportInput, options: ExportOptions): string {
  const all = keptSeries(input);
  if (all.length === 0)
    return [
      `| ${fileText('column', { defaultValue: '列' })} |`,
      '|---|',
      `| ${fileText('no_data', { defaultValue: '无数据' })} |`,
    ].join('\n');
  const lines: string[] = [];
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  for (const series of all) {
    if (series.name) lines.push(`## ${series.name}`, '');
    if (options.includeHeaders) lines.push(line(series.columns), line(series.columns.map(() => '---')));
    for (const row of series.rows) lines.push(line(row.map(markdownCell)));
    lines.push('');
  }
  return lines.join('\n');
}

function sqlLiteral(value: unknown): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : 'NULL';
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'boolean') return value ? '1' : '0';
  if (value instanceof Date) return quoteSqlString(value.toISOString());
  return quoteSqlString(plainText(value));
}

export function queryResultToSqlInserts(input: ExportInput, options: ExportOptions): string {
  const all = keptSeries(input);
  if (all.length === 0) return `-- ${fileText('no_rows', { defaultValue: '无数据可导出' })}`;
  const table = options.tableName || 'exported_data';
  // Comments end at a line break, so no text may carry one into the statements.
  const comment = (text: string) => `-- ${text.replace(/[\r\n]/g, ' ')}`;
  const lines = [
    comment(fileText('sql_title', { defaultValue: 'SQL INSERT 语句' })),
    comment(
      fileText('generated_at', {
        time: new Date().toLocaleString(i18n.language || undefined),
        defaultValue: '生成时间: {{time}}',
      }),
    ),
    comment(fileText('table_name', { name: table, defaultValue: '表名: {{name}}' })),
    '',
  ];
  for (const series of all) {
    lines.push(
      comment(fileText('table_columns', { columns: series.columns.join(', '), defaultValue: '表结构: {{columns}}' })),
      '',
    );
    const names = series.columns.map(quoteSqlIdentifier).join(', ');
    for (const row of series.rows)
      lines.push(`INSERT INTO ${quoteSqlIdentifier(table)} (${names}) VALUES (${row.map(sqlLiteral).join(', ')});`);
    lines.push('');
  }
  return lines.join('\n');
}

const EXTENSIONS: Record<string, string> = {
  csv: '.csv',
  tsv: '.tsv',
  json: '.json',
  excel: '.xlsx',
  xlsx: '.xlsx',
  markdown: '.md',
  sql: '.sql',
};

export function getExportExtension(format: string): string {
  return EXTENSIONS[format.toLowerCase()] ?? '.txt';
}

export function getExportDialogFilters(format: string): { name: string; extensions: string[] }[] {
  const extension = getExportExtension(format).slice(1);
  const all = { name: fileFilterName('all'), extensions: ['*'] };
  return extension !== 'txt' && isFileFilterKind(extension)
    ? [{ name: fileFilterName(extension), extensions: [extension] }, all]
    : [all];
}

export function exportTimestamp(now = new Date()): string {
  return now.toISOString().replace(/[:.]/g, '-').slice(0, 19);
}

export function generateExportFilename(format: string, baseName = 'export'): string {
  return `${baseName}_${exportTimestamp()}${getExportExtension(format)}`;
}

/** Base64 of bytes, in pieces so that a large workbook does not overflow the call stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** True when a file was written, false when the user cancelled the save dialog. A dialog that
 * cannot be shown, like a failed write, rejects with its reason. */
export async function exportWithNativeDialog(input: ExportInput, options: ExportOptions): Promise<boolean> {
  const format = options.format.toLowerCase();
  const defaultPath = options.defaultFilename || generateExportFilename(format);
  const filters = getExportDialogFilters(format);
  logger.info('导出参数调试:', { defaultPath, filters });
  const answer = await chooseSaveTarget(defaultPath, filters);
  if (!answer) return false;
  try {
    let content: string | Uint8Array;
    if (format === 'csv') content = queryResultToCsv(input, options);
    else if (format === 'tsv') content = queryResultToTsv(input, options);
    else if (format === 'json') content = queryResultToJson(input, options);
    else if (format === 'excel' || format === 'xlsx') content = await queryResultToExcel(input, options);
    else if (format === 'markdown') content = queryResultToMarkdown(input, options);
    else if (format === 'sql') content = queryResultToSqlInserts(input, options);
    else throw new Error(`不支持的导出格式: ${format}`);
    // The file goes as the call's raw body: no Base64, no second copy in one JSON text.
    const type = typeof content === 'string' ? 'text/plain;charset=utf-8' : 'application/octet-stream';
    await FileApi.writeBody(answer.path, new Blob([content as BlobPart], { type }));
    deliverSavedFile(answer);
    return true;
  } catch (error) {
    // The caller shows the reason itself; a guess at its cause ("check the folder's permissions")
    // would stand in for what failed.
    logger.error('原生导出失败:', error);
    throw error;
  }
}
