import { readFileSync } from 'node:fs';
import path from 'node:path';

import ExcelJS from 'exceljs';
import { beforeAll, describe, expect, it } from 'vitest';

import { i18n } from '@i18n';

import {
  bytesToBase64,
  generateExportFilename,
  getExportDialogFilters,
  getExportExtension,
  queryResultToCsv,
  queryResultToExcel,
  queryResultToJson,
  queryResultToMarkdown,
  queryResultToSqlInserts,
  queryResultToTsv,
  sheetName,
  type ExportInput,
} from './exportWriters';
import { exportFormProblem } from './tableExport';

// Two series, a row-number column, and values that need quoting in every format.
const fixture: ExportInput = {
  results: [
    {
      series: [
        {
          name: 'cpu',
          columns: ['#', 'time', 'host'],
          values: [
            [1, 't1', 'a,"b"'],
            [2, 't2', null],
          ],
        },
        { columns: ['序号', 'v', 'note'], values: [[1, true, "it's\nx|y"]] },
      ],
    },
  ],
};

describe('export writers', () => {
  it('CSV quotes on the separator, quotes and line breaks and drops row numbers', () => {
    expect(queryResultToCsv(fixture, { format: 'csv', includeHeaders: true })).toBe(
      'time,host\nt1,"a,""b"""\nt2,\n\nv,note\ntrue,"it\'s\nx|y"\n',
    );
    expect(queryResultToCsv(fixture, { format: 'csv', delimiter: ';' }).split('\n')[0]).toBe('t1;"a,""b"""');
    expect(
      queryResultToTsv({ results: [{ series: [{ columns: ['a'], values: [['x\ty']] }] }] }, { format: 'tsv' }),
    ).toBe('"x\ty"\n');
  });

  it('JSON, Markdown and SQL', () => {
    expect(JSON.parse(queryResultToJson(fixture))).toEqual([
      { time: 't1', host: 'a,"b"' },
      { time: 't2', host: null },
      { v: true, note: "it's\nx|y" },
    ]);
    const markdown = queryResultToMarkdown(fixture, { format: 'markdown', includeHeaders: true });
    expect(markdown).toContain('## cpu\n\n| time | host |\n| --- | --- |');
    expect(markdown).toContain("| true | it's<br>x\\|y |");
    const sql = queryResultToSqlInserts(fixture, { format: 'sql', tableName: 'we"ird' });
    expect(sql).toContain('INSERT INTO "we""ird" ("time", "host") VALUES (\'t1\', \'a,"b"\');');
    expect(sql).toContain('INSERT INTO "we""ird" ("v", "note") VALUES (1, \'it\'\'s\nx|y\');');
    expect(queryResultToSqlInserts({ results: [] }, { format: 'sql' })).toBe('-- 无数据可导出');
  });

  it('Excel sheets are named safely and read back', async () => {
    const bytes = await queryResultToExcel(
      { results: [{ series: [fixture.results[0]!.series![0]!, { ...fixture.results[0]!.series![0]!, name: 'cpu' }] }] },
      { format: 'excel', includeHeaders: true },
    );
    const book = new ExcelJS.Workbook();
    await book.xlsx.load(bytes as unknown as ArrayBuffer);
    expect(book.worksheets.map((sheet) => sheet.name)).toEqual(['cpu', 'cpu_2']);
    expect(book.worksheets[0]!.getRow(2).getCell(2).value).toBe('a,"b"');
    expect(sheetName('a/b?c*[d]:e'.repeat(5), new Set())).toHaveLength(31);
  });

  it('names, filters, extensions and Base64', () => {
    expect(getExportExtension('XLSX')).toBe('.xlsx');
    expect(getExportExtension('odd')).toBe('.txt');
    expect(getExportDialogFilters('excel')[0]).toEqual({ name: 'Excel 文件', extensions: ['xlsx'] });
    expect(getExportDialogFilters('odd')).toEqual([{ name: '所有文件', extensions: ['*'] }]);
    expect(generateExportFilename('markdown', 'r')).toMatch(/^r_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.md$/);
    const big = new Uint8Array(200_000).fill(65);
    expect(atob(bytesToBase64(big))).toHaveLength(200_000);
  });
});

describe('table export', () => {
  it('checks the form', () => {
    expect(exportFormProblem(' ', '5')).toBe('export.filename_required');
    expect(exportFormProblem('f', '0')).toBe('export.limit_min');
    expect(exportFormProblem('f', '1000001')).toBe('export.limit_max');
    expect(exportFormProblem('f', 'x')).toBeNull();
  });
});

describe("the files' texts in the page's language", () => {
  const locale = (language: string, namespace: string): Record<string, unknown> =>
    JSON.parse(readFileSync(path.resolve(__dirname, `../../../public/locales/${language}/${namespace}.json`), 'utf8'));
  beforeAll(async () => {
    if (!i18n.isInitialized) await i18n.init({ lng: 'en-US', fallbackLng: 'en-US', resources: {} });
    for (const language of ['en-US', 'zh-CN'])
      for (const namespace of ['query', 'common'])
        i18n.addResourceBundle(language, namespace, locale(language, namespace), true, true);
  });

  it.each([
    {
      language: 'en-US',
      comments: ['-- SQL INSERT statements', '-- Generated: ', '-- Table: t', '-- Columns: time, host'],
      none: ['-- No data to export', '| Column |\n|---|\n| No data |', 'Sheet1', 'No data'],
      filters: ['Excel files', 'All files'],
    },
    {
      language: 'zh-CN',
      comments: ['-- SQL INSERT 语句', '-- 生成时间: ', '-- 表名: t', '-- 表结构: time, host'],
      none: ['-- 无数据可导出', '| 列 |\n|---|\n| 无数据 |', '工作表1', '无数据'],
      filters: ['Excel 文件', '所有文件'],
    },
  ])('$language', async ({ language, comments, none, filters }) => {
    await i18n.changeLanguage(language);
    const sql = queryResultToSqlInserts(fixture, { format: 'sql', tableName: 't' }).split('\n');
    // The header's three lines, a blank one, then the first table's columns.
    expect([sql[0], sql[1]!.slice(0, comments[1]!.length), sql[2], sql[4]]).toEqual(comments);
    const [noRows, markdown, sheet, cell] = none;
    expect(queryResultToSqlInserts({ results: [] }, { format: 'sql' })).toBe(noRows);
    expect(queryResultToMarkdown({ results: [] }, { format: 'markdown' })).toBe(markdown);
    const book = new ExcelJS.Workbook();
    await book.xlsx.load((await queryResultToExcel({ results: [] }, { format: 'excel' })) as unknown as ArrayBuffer);
    expect(book.worksheets.map((one) => one.name)).toEqual([sheet]);
    expect(book.worksheets[0]!.getRow(1).getCell(1).value).toBe(cell);
    expect(getExportDialogFilters('excel').map((filter) => filter.name)).toEqual(filters);
  });
});
