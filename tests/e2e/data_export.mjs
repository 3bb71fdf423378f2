// Exports in Chromium against the real program in browser mode and a real InfluxDB 1.x: a query
// result saved from the grid's header as an Excel workbook, a measurement saved from the explorer's
// menu through the table export dialog, and a long table export stopped partway, which keeps the
// earlier file. Save dialogs are answered by the test hook; workbooks are read back by openpyxl.
// Its two parts are the test files data_export_*.test.mjs.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';

import {
  dialogInChinese,
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Peer,
  influx1Post,
  openWorkbench,
  scaled,
  screenshotsInBothThemes,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const run = promisify(execFile);
const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = `e2e_export_${process.pid}`;
const CONNECTION = 'e2e export';
// A text with a comma, both kinds of quote and a line break; an integer past 2^53.
const HOSTILE = 'a "qu", \'s\'\nb;c';
const BIG_ROWS = 150_000;

async function seed(peer, big) {
  await influx1Post(peer, `/query?q=${encodeURIComponent(`CREATE DATABASE "${DATABASE}"`)}`);
  const escaped = HOSTILE.replaceAll('\\', '\\\\').replaceAll('"', '\\"');
  await influx1Post(
    peer,
    `/write?db=${DATABASE}`,
    `cells,host=h1 text="${escaped}",n=9007199254740993i,f=2.5,ok=true 1000000000\n` +
      'cells,host=h2 n=-3i,f=-0.5,ok=false 2000000000\n' +
      'gone v=1i 1000000000\n',
  );
  if (!big) return;
  for (let start = 0; start < BIG_ROWS; start += 50_000) {
    const lines = [];
    for (let i = start; i < start + 50_000; i += 1) lines.push(`big,host=h${i % 5} v=${i}i,w=${i / 4} ${i + 1}`);
    await influx1Post(peer, `/write?db=${DATABASE}&precision=s`, lines.join('\n'));
  }
}

/** Every sheet of a workbook as openpyxl reads it. */
async function readWorkbook(file) {
  const script = `
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({
  "sheets": [{"name": s.title, "rows": [[c.value for c in r] for r in s.iter_rows()]} for s in book.worksheets],
}))`;
  const { stdout } = await run('/usr/bin/python3', ['-c', script, file], { maxBuffer: 64 << 20 });
  return JSON.parse(stdout);
}

/**
 * Registers the exports of `part`: 'small' (a grid's and a table's workbook, a table without rows)
 * or 'long' (a long export stopped and run to its end, in English and in Chinese). Each part is a
 * test file of its own, so the two run side by side; only the long one writes the long table.
 */
export function exportsInTheBrowser(part) {
  describe(`exports in the browser: ${part}`, { timeout: scaled(300_000) }, () => {
    let peer;
    let program;
    let browser;
    let folder;
    workbenchSuite({
      peer: influx1Peer,
      seed: (started) => seed(started, part === 'long'),
      shots: SHOTS,
      folder: 'export',
      env: { TESSALINE_TEST_HOOKS: '1' },
      connections: (started) => [influx1Connection('e2e-export', CONNECTION, started.port)],
      page: false,
      open: (suite) => ({ peer, program, browser, folder } = suite),
      cleanup: ({ peer: started }) =>
        influx1Post(started, `/query?q=${encodeURIComponent(`DROP DATABASE "${DATABASE}"`)}`),
    });

    async function openPage(locale) {
      const page = await openWorkbench(browser, program, { language: locale, locale });
      await expandConnection(page, CONNECTION, DATABASE);
      await (await findTreeRow(page, DATABASE)).dblclick();
      await findTreeRow(page, 'cells');
      return page;
    }

    /** The next save dialog answers `file`. */
    async function answerSaveDialog(file) {
      const answered = await fetch(`${program.origin}/test/dialog`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
        body: JSON.stringify(file),
      });
      assert.equal(answered.status, 200, await answered.text());
    }

    const shots = (page, name) => screenshotsInBothThemes(page, SHOTS, name);

    async function openTableExport(page, measurement) {
      await treeMenuAction(page, measurement, 'export_table_data');
      const dialog = page.locator('[data-testid="table-export-dialog"]');
      await dialog.waitFor();
      return dialog;
    }

    if (part === 'small') {
      it('saves a query result from the grid header as an Excel workbook', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const page = await openPage('en-US');
        // The measurement's own query opens a tab and runs it.
        await treeMenuAction(page, 'cells', 'query_table');
        const exportButton = page.locator('[data-testid="result-export"]').first();
        await exportButton.waitFor({ timeout: scaled(30_000) });
        await exportButton.click();
        const dialog = page.locator('[data-testid="export-options-dialog"]');
        await dialog.waitFor();
        await dialog.locator('[data-testid="export-format-excel"]').click();
        assert.match(await dialog.locator('[data-testid="export-filename"]').inputValue(), /\.xlsx$/);
        await shots(page, 'export-options-dialog-en');
        const file = path.join(folder, 'grid.xlsx');
        await answerSaveDialog(file);
        await dialog.locator('[data-testid="export-confirm"]').click();
        await dialog.waitFor({ state: 'detached', timeout: scaled(20_000) });

        const book = await readWorkbook(file);
        assert.equal(book.sheets.length, 1);
        const [header, ...rows] = book.sheets[0].rows;
        assert.deepEqual(header, ['time', 'f', 'host', 'n', 'ok', 'text']);
        assert.equal(rows.length, 2);
        const byHost = Object.fromEntries(rows.map((row) => [row[2], row]));
        assert.equal(byHost.h1[5], HOSTILE);
        assert.equal(String(byHost.h1[3]), '9007199254740993');
        assert.equal(byHost.h2[5], null);
        assert.deepEqual(page.pageErrors, []);
        await page.context().close();
      });

      it('saves a measurement from the explorer menu through the table export dialog', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const page = await openPage('en-US');
        const dialog = await openTableExport(page, 'cells');
        await dialog.locator('[data-testid="table-export-format"]').click();
        await page.getByRole('option', { name: 'Excel' }).click();
        await shots(page, 'table-export-dialog-en');
        const file = path.join(folder, 'table.xlsx');
        await answerSaveDialog(file);
        await dialog.locator('[data-testid="table-export-confirm"]').click();
        await dialog.waitFor({ state: 'detached', timeout: scaled(30_000) });
        const book = await readWorkbook(file);
        const [header, ...rows] = book.sheets[0].rows;
        assert.deepEqual(header, ['time', 'f', 'host', 'n', 'ok', 'text']);
        // Newest first, every cell a text.
        assert.deepEqual(rows, [
          ['1970-01-01T00:00:02Z', '-0.5', 'h2', '-3', 'false', null],
          ['1970-01-01T00:00:01Z', '2.5', 'h1', '9007199254740993', 'true', HOSTILE],
        ]);

        // CSV with a semicolon: the back end writes what the server answers, quoted where needed.
        const again = await openTableExport(page, 'cells');
        await again.locator('[data-testid="table-export-format"]').click();
        await page.getByRole('option', { name: 'CSV' }).click();
        await again.getByText('Comma (,)').click();
        await page.getByRole('option', { name: 'Semicolon (;)' }).click();
        const csvFile = path.join(folder, 'table.csv');
        await answerSaveDialog(csvFile);
        await again.locator('[data-testid="table-export-confirm"]').click();
        await again.waitFor({ state: 'detached', timeout: scaled(30_000) });
        const csv = await readFile(csvFile, 'utf8');
        assert.equal(csv.split('\n')[0], 'time;f;host;n;ok;text');
        assert.ok(csv.includes(`;"${HOSTILE.replaceAll('"', '""')}"\n`), csv);
        assert.deepEqual(page.pageErrors, []);
        await page.context().close();
      });

      it('says a table without rows has nothing to export and opens no save dialog', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const pages = { 'en-US': await openPage('en-US'), 'zh-CN': await openPage('zh-CN') };
        for (const page of Object.values(pages)) await findTreeRow(page, 'gone');
        // The trees still list the measurement; its rows went meanwhile.
        await influx1Post(peer, `/query?db=${DATABASE}&q=${encodeURIComponent('DROP MEASUREMENT "gone"')}`);
        const texts = { 'en-US': 'The table has no rows to export.', 'zh-CN': '该表没有可导出的数据。' };
        for (const [locale, page] of Object.entries(pages)) {
          const dialog = await openTableExport(page, 'gone');
          const before = await readdir(folder);
          await dialog.locator('[data-testid="table-export-confirm"]').click();
          const problem = dialog.locator('[data-testid="table-export-problem"]');
          await problem.waitFor({ timeout: scaled(20_000) });
          assert.equal(await problem.textContent(), texts[locale]);
          await shots(page, `table-export-no-data-${locale.slice(0, 2)}`);
          assert.deepEqual(await readdir(folder), before, 'no file is written');
          assert.deepEqual(page.pageErrors, []);
          await page.context().close();
        }
      });
    }

    if (part === 'long') {
      it('stops a long export and keeps the earlier file', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const page = await openPage('en-US');
        const file = path.join(folder, 'big.xlsx');
        await writeFile(file, 'earlier');
        const dialog = await openTableExport(page, 'big');
        await dialog.locator('[data-testid="table-export-format"]').click();
        await page.getByRole('option', { name: 'Excel' }).click();
        await dialog.locator('[data-testid="table-export-limit"]').fill('1000000');
        await answerSaveDialog(file);
        await dialog.locator('[data-testid="table-export-confirm"]').click();
        await dialog.locator('[data-testid="table-export-progress"]').waitFor({ timeout: scaled(10_000) });
        await dialog.locator('[data-testid="table-export-stop"]').click();
        const problem = dialog.locator('[data-testid="table-export-problem"]');
        await problem.waitFor({ timeout: scaled(60_000) });
        assert.equal(await problem.textContent(), 'Export stopped. Any earlier file at that path was kept.');
        assert.equal(await readFile(file, 'utf8'), 'earlier');
        assert.deepEqual(
          (await readdir(folder)).filter((name) => name.endsWith('.part')),
          [],
          'no part file is left',
        );

        // Run to the end, the whole measurement lands in one sheet.
        await answerSaveDialog(file);
        await dialog.locator('[data-testid="table-export-confirm"]').click();
        await dialog.locator('[data-testid="table-export-progress"]').waitFor({ timeout: scaled(10_000) });
        await shots(page, 'table-export-progress-en');
        await dialog.waitFor({ state: 'detached', timeout: scaled(120_000) });
        const { stdout } = await run('/usr/bin/python3', [
          '-c',
          'import sys, openpyxl; b = openpyxl.load_workbook(sys.argv[1], read_only=True); s = b.worksheets[0]; print(s.max_row, [c.value for c in next(s.iter_rows(min_row=2, max_row=2))])',
          file,
        ]);
        assert.equal(stdout.trim(), `${BIG_ROWS + 1} ['1970-01-02T17:40:00Z', 'h4', '149999', '37499.75']`);
        assert.deepEqual(page.pageErrors, []);
        await page.context().close();
      });

      it('reads in Chinese on a Chinese page', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const page = await openPage('zh-CN');
        const dialog = await dialogInChinese(page, {
          open: (shown) => openTableExport(shown, 'cells'),
          button: '[data-testid="table-export-confirm"]',
          text: '导出',
          shots: SHOTS,
          name: 'table-export-dialog-zh',
        });
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });

        // A long export shows its progress in Chinese too, and stops in Chinese.
        const big = await openTableExport(page, 'big');
        await big.locator('[data-testid="table-export-limit"]').fill('1000000');
        await answerSaveDialog(path.join(folder, 'big_zh.csv'));
        await big.locator('[data-testid="table-export-confirm"]').click();
        await big.locator('[data-testid="table-export-progress"]').waitFor({ timeout: scaled(10_000) });
        await shots(page, 'table-export-progress-zh');
        // The screenshots take a moment: the export may have finished meanwhile.
        await big
          .locator('[data-testid="table-export-stop"]')
          .click({ timeout: scaled(1_000) })
          .catch(() => {});
        const problem = big.locator('[data-testid="table-export-problem"]');
        await until(async () => (await problem.isVisible()) || !(await big.isVisible()), 'the export ends', 60_000);
        if (await problem.isVisible()) {
          assert.equal(await problem.textContent(), '导出已停止，该路径下原有的文件保持不变。');
          await page.keyboard.press('Escape');
          await big.waitFor({ state: 'detached' });
        }
        await treeMenuAction(page, 'cells', 'query_table');
        const exportButton = page.locator('[data-testid="result-export"]').first();
        await exportButton.waitFor({ timeout: scaled(30_000) });
        await exportButton.click();
        const options = page.locator('[data-testid="export-options-dialog"]');
        await options.waitFor();
        await options.locator('[data-testid="export-format-sql"]').click();
        await shots(page, 'export-options-dialog-zh');
        assert.deepEqual(page.pageErrors, []);
        await page.context().close();
      });
    }
  });
}
