// The result grid's columns and the result panel's statement views, driven as a user does against
// a real InfluxDB 1.x: hiding and dragging columns, formatting the editor's text, and what a
// DROP, CREATE or DELETE result says.
import assert from 'node:assert/strict';
import { mkdtemp, readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  clipboardText,
  influx1Connection,
  influx1Database,
  openDatabase,
  queryTab,
  runInPage,
  scaled,
  screenshotsInPageLanguage,
  scriptPeer,
  setEditorText,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_results_db';
const ROW_MARKERS = 32;

describe('result columns and statement views in the browser', { timeout: scaled(300_000) }, () => {
  let peer;
  let program;
  let page;
  workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port']),
    seed: (started) => {
      const base = Date.UTC(2026, 0, 1) * 1e6;
      const lines = [0, 1, 2].map((index) => `cpu,host=h${index} usage=${index + 1} ${base + index * 1e9}`);
      return influx1Database(started, DATABASE, lines);
    },
    shots: SHOTS,
    env: { TESSALINE_TEST_HOOKS: '1' },
    connections: (started) => [influx1Connection('e2e-results', 'e2e results', started.port, { timeout: 10 })],
    page: { permissions: ['clipboard-read', 'clipboard-write'] },
    open: async (suite) => {
      ({ peer, program, page } = suite);
      await openTab('en-US');
    },
  });

  const setText = (text) => setEditorText(page, text);
  const run = () => runInPage(page);

  async function openTab(language) {
    await openDatabase(page, program, 'e2e results', DATABASE, { language });
    await queryTab(page, 'e2e results', DATABASE);
  }

  /** The shown columns, as the copy of the whole result names them. */
  async function copiedHeader() {
    const view = page.locator('[data-testid="data-view-0"]');
    await page.evaluate(() => navigator.clipboard.writeText(''));
    const box = await view.locator('[data-testid="glide-grid"]').boundingBox();
    await page.mouse.click(box.x + 60, box.y + 32 + 14);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    const text = await clipboardText(page);
    return text.split('\n')[0].split('\t');
  }

  /** The page point of the header of the shown column at `position` (widths: time 180, others 120). */
  async function headerPoint(position, widths) {
    const box = await page.locator('[data-testid="data-view-0"] [data-testid="glide-grid"]').boundingBox();
    // The row markers (number and check box) come first.
    let x = box.x + ROW_MARKERS;
    for (let index = 0; index < position; index += 1) x += widths[index];
    return { x: x + widths[position] / 2, y: box.y + 16 };
  }

  const screenshots = (name) => screenshotsInPageLanguage(page, SHOTS, name);

  it('hides a column from its header menu, drags another to the front and restores both', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    const menus = {
      'en-US': { hide: 'Hide column "host"', showAll: 'Show all columns', restore: 'Restore column order' },
      'zh-CN': { hide: '隐藏列“host”', showAll: '显示全部列', restore: '恢复列顺序' },
    };
    for (const [language, names] of Object.entries(menus)) {
      if (language !== 'en-US') await openTab(language);
      await setText('SELECT usage, host FROM cpu');
      await run();
      assert.deepEqual(await copiedHeader(), ['time', 'usage', 'host']);

      const host = await headerPoint(2, [180, 120, 120]);
      await page.mouse.click(host.x, host.y, { button: 'right' });
      const menu = page.locator('[data-testid="column-menu"]');
      await menu.waitFor();
      await screenshots('results-column-menu');
      await menu.getByRole('menuitem', { name: names.hide }).click();
      assert.deepEqual(await copiedHeader(), ['time', 'usage']);

      // Dragging the header of usage onto time's place puts it first.
      const usage = await headerPoint(1, [180, 120]);
      const time = await headerPoint(0, [180, 120]);
      await page.mouse.move(usage.x, usage.y);
      await page.mouse.down();
      for (let step = 1; step <= 10; step += 1)
        await page.mouse.move(usage.x + ((time.x - 60 - usage.x) * step) / 10, usage.y);
      await page.mouse.up();
      assert.deepEqual(await copiedHeader(), ['usage', 'time']);

      const first = await headerPoint(0, [120, 180]);
      await page.mouse.click(first.x, first.y, { button: 'right' });
      await menu.getByRole('menuitem', { name: names.showAll }).click();
      await page.mouse.click(first.x, first.y, { button: 'right' });
      await menu.getByRole('menuitem', { name: names.restore }).click();
      assert.deepEqual(await copiedHeader(), ['time', 'usage', 'host']);
    }
    await openTab('en-US');
  });

  it('formats the whole text with the format key', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await setText("select mean(usage),max(usage) from cpu where host='h1'");
    await page.keyboard.press('Control+Shift+F');
    await page.waitForFunction(() =>
      document.querySelector('[data-testid="active-editor"] .cm-content')?.innerText.startsWith('SELECT'),
    );
    const text = await page.locator('[data-testid="active-editor"] .cm-content').innerText();
    assert.equal(text.replace(/\u00a0/g, ' '), "SELECT MEAN(usage),\n  MAX(usage)\nFROM cpu\nWHERE host = 'h1'");
  });

  it('lists each write with its measurement and closes the batch', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await setText('INSERT mem,host=w1 free=1i; INSERT mem,host=w2 free=2i');
    await run();
    await page.locator('[data-testid="result-tab-write-combined"]').click();
    const view = page.locator('[data-testid="operation-view-write"]');
    await view.waitFor();
    const text = await view.innerText();
    assert.match(text, /2 write statements/);
    assert.equal((text.match(/Target measurement:\s*mem/g) ?? []).length, 2);
    assert.match(
      await view.locator('[data-testid="write-batch-completed"]').innerText(),
      /All 2 statements were executed/,
    );
    await screenshots('results-writes');
  });

  it("opens the shown result's export from the menu, and the menu's panels", async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    const menu = (id) =>
      page.evaluate((item) => document.dispatchEvent(new CustomEvent('run-menu-action', { detail: { id: item } })), id);
    // Before any result there is nothing to export: the menu says so.
    await openTab('en-US');
    await menu('export_data');
    await page
      .getByText('There is no data to export')
      .first()
      .waitFor({ timeout: scaled(10_000) });
    await setText('SELECT usage, host FROM cpu');
    await run();
    await page.getByRole('tab', { name: /Field Statistics/ }).click();
    await menu('export_data');
    const dialog = page.locator('[data-testid="export-options-dialog"]');
    await dialog.waitFor({ timeout: scaled(10_000) });
    // The data view holding the rows is shown behind the dialog.
    await page.locator('[data-testid="data-view-0"]').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // The View menu's pages that are panels here, as the native menu sends them, and by their keys.
    const shown = (panel) =>
      page.locator(`[data-testid="function-${panel}"][aria-pressed="true"]`).waitFor({ timeout: scaled(10_000) });
    await menu('navigate:/extensions');
    await shown('extensions');
    await menu('navigate:/visualization');
    await shown('visualization');
    await page.locator('[data-testid="right-function-frame"]').waitFor();
    await page.locator('[data-testid="main-toolbar"]').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+6');
    await shown('monitoring');
    await screenshots('menu-performance-panel');
  });

  it('exports the field statistics of a query', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await setText('SELECT usage, host FROM cpu');
    await run();
    await page.getByRole('tab', { name: /Field Statistics/ }).click();
    await page.locator('[data-testid="statistics-view"]').waitFor();
    await screenshots('results-field-stats');
    await page.locator('[data-testid="export-field-stats"]').click();
    const dialog = page.locator('[data-testid="export-options-dialog"]');
    await dialog.waitFor();
    await dialog.locator('[data-testid="export-format-csv"]').click();
    const folder = await mkdtemp(path.join(os.tmpdir(), 'e2e-field-stats-'));
    const file = path.join(folder, 'stats.csv');
    const answered = await fetch(`${program.origin}/test/dialog`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
      body: JSON.stringify(file),
    });
    assert.equal(answered.status, 200, await answered.text());
    await dialog.locator('[data-testid="export-confirm"]').click();
    await dialog.waitFor({ state: 'detached', timeout: scaled(20_000) });
    const lines = (await readFile(file, 'utf8')).trim().split('\n');
    assert.equal(lines[0], 'Field,Type,Nulls,Distinct,Min,Max,Mean,Median');
    assert.deepEqual(
      lines.slice(1).map((line) => line.split(',').slice(0, 4)),
      [
        ['time', 'datetime', '0', '3'],
        ['usage', 'number', '0', '3'],
        ['host', 'string', '0', '3'],
      ],
    );
    assert.deepEqual(lines[2].split(',').slice(4), ['1.00', '3.00', '2.00', '2.00']);
  });

  it('says what a schema change did, in the page language', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    for (const [language, created, tip] of [
      ['en-US', 'Created', 'Use a SHOW statement to see it.'],
      ['zh-CN', '已创建', '可以用 SHOW 语句查看。'],
    ]) {
      if (language !== 'en-US') await openTab(language);
      const policy = `e2e_week_${language.slice(0, 2)}`;
      await setText(
        `CREATE RETENTION POLICY ${policy} ON ${DATABASE} DURATION 7d REPLICATION 1; ` +
          // A change of duration may cut data and is held by the switches; a replication change is not.
          `ALTER RETENTION POLICY "${policy}" ON ${DATABASE} REPLICATION 1 DEFAULT`,
      );
      await run();
      const create = page.locator('[data-testid="operation-view-ddl"]').first();
      await create.waitFor();
      const details = await create.locator('[data-testid="operation-details"]').innerText();
      assert.match(details, new RegExp(`CREATE RETENTION POLICY\\s+\\S+\\s+${policy}`));
      assert.match(details, new RegExp(created));
      assert.equal(await create.locator('[data-testid="operation-notice"] div').nth(1).innerText(), tip);
      await screenshots('results-ddl');
      await page.locator('[data-testid="result-tab-data-1"]').click();
      const alter = page.locator('[data-testid="operation-view-ddl"]:visible');
      assert.match(await alter.locator('[data-testid="operation-details"]').innerText(), /ALTER RETENTION POLICY/);
    }
  });

  it('asks about unsaved query tabs in the page language', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    for (const [language, title, text] of [
      ['zh-CN', '未保存的查询标签页', '您有 2 个未保存的查询标签页。关闭应用前是否要保存这些标签页？'],
      ['en-US', 'Unsaved query tabs', 'You have 2 unsaved query tabs. Save them before closing the application?'],
    ]) {
      await openTab(language);
      await page.evaluate(() =>
        window.dispatchEvent(
          new CustomEvent('show-unsaved-tabs-dialog', {
            detail: {
              unsavedTabs: [
                { id: 'a', title: 'cpu load' },
                { id: 'b', title: 'memory by host' },
              ],
            },
          }),
        ),
      );
      const dialog = page.locator('[data-testid="unsaved-tabs-dialog"]');
      await dialog.waitFor();
      assert.equal(await dialog.getByRole('heading').innerText(), title);
      assert.match(await dialog.innerText(), new RegExp(text.replace(/[?？.]/g, '.')));
      await screenshots('results-unsaved-tabs');
      await dialog.locator('[data-testid="unsaved-tabs-cancel"]').click();
      await dialog.waitFor({ state: 'detached' });
    }
  });
});
