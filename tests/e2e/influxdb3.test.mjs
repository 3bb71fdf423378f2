// InfluxDB 3 Core in Chromium against the real program and the real server, with authentication:
// a connection added in the form without an organisation, tested and saved; its databases and
// tables in the tree as the server lists them; a new SQL tab that runs after choosing a database
// from the server's own list, without the tree; times read as the server's; a database created
// and dropped from the menus, checked with the server's own API; a result exported to every
// format and a table from the explorer, and a CSV imported, each read against the server's rows. Screenshots in both themes and
// both languages go to $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';

import {
  SELECT_OPTIONS,
  expandConnection,
  findTreeRow,
  newWorkbenchPage,
  runInPage,
  scaled,
  screenshotsInBothThemes,
  screenshotsInPageLanguage,
  scriptPeer,
  setEditorText,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'tessaline';
const TABLE = `e2e_weather_${process.pid}`;
const MADE = `e2e_made_${process.pid}`;

const run = promisify(execFile);
const influx3Peer = () => scriptPeer('influxdb3', 'influxdb3', ['port', 'token'], { timeout: scaled(60_000) });

describe('InfluxDB 3 in the browser', { timeout: scaled(240_000) }, () => {
  let peer;
  const api = (path, init = {}) =>
    fetch(`http://127.0.0.1:${peer.port}${path}`, {
      ...init,
      headers: { Authorization: `Bearer ${peer.token}`, ...(init.headers ?? {}) },
    });
  const databases = async () =>
    (await (await api('/api/v3/configure/database?format=json')).json()).map((row) => row['iox::database']);
  const suite = workbenchSuite({
    peer: influx3Peer,
    shots: SHOTS,
    page: { permissions: ['clipboard-read', 'clipboard-write'] },
    folder: 'influxdb3',
    env: { TESSALINE_TEST_HOOKS: '1' },
    cleanup: () =>
      api(`/api/v3/configure/table?db=${DATABASE}&table=${TABLE}`, { method: 'DELETE' }).then((answer) =>
        answer.text(),
      ),
    seed: async (started) => {
      peer = started;
      const written = await api(`/api/v3/write_lp?db=${DATABASE}`, {
        method: 'POST',
        body: [`${TABLE},site=a temp=20.5 1767225600000000000`, `${TABLE},site=b temp=21.25 1767225601000000001`].join(
          '\n',
        ),
      });
      assert.equal(written.status, 204, await written.text());
    },
  });

  it('adds a connection, lists what the server holds, runs SQL from the server’s database list', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 3 is not installed here');
    const { page, row, editor, program } = suite;
    const name = 'e2e influx three';

    await page.locator('[data-testid="explorer-add-connection"]').click();
    await editor().waitFor();
    await page.fill('#conn-field-name', name);
    await page.locator('#conn-field-version').click();
    await page.getByRole('option', { name: 'InfluxDB 3 (Core, Enterprise, Cloud)' }).click();
    // The port left at 2.x's 8086 follows to the port 3.x serves on.
    assert.equal(await page.inputValue('#conn-field-port'), '8181');
    await page.fill('#conn-field-host', '127.0.0.1');
    await page.fill('#conn-field-port', String(peer.port));
    // A 3.x has no organisations; its token is optional.
    assert.equal(await page.locator('#conn-field-organization').count(), 0);
    await page.fill('#conn-field-apiToken', peer.token);
    await page.fill('#conn-field-database', DATABASE);
    await page.locator('[data-testid="connection-test"]').click();
    const result = page.locator('[data-testid="connection-test-result"]');
    await result.waitFor({ timeout: scaled(20_000) });
    assert.equal(await result.getAttribute('data-success'), 'true', await result.textContent());
    await screenshotsInBothThemes(page, SHOTS, 'influxdb3-connection-editor');
    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    const id = (await program.ipc('get_connections')).body[0].id;

    // The tree: the server's databases, then its tables.
    await row(name).first().dblclick();
    await findTreeRow(page, DATABASE, 30_000);
    // A database created and dropped from the menus, as the server's own listing shows.
    await treeMenuAction(page, name, 'create_database');
    await page.locator('[data-testid="create-database-dialog"]').waitFor();
    await page.fill('#create-db-name', MADE);
    await page.locator('[data-testid="create-database-submit"]').click();
    await until(async () => (await databases()).includes(MADE), 'the server holds the new database');
    await findTreeRow(page, MADE, 30_000);
    await treeMenuAction(page, MADE, 'delete_database');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(async () => !(await databases()).includes(MADE), 'the server dropped the database');
    // The tree is read again after the drop.
    await row(MADE)
      .first()
      .waitFor({ state: 'detached', timeout: scaled(20_000) });
    await until(
      async () => {
        if (await row(TABLE).count()) return true;
        await row(DATABASE).first().dblclick();
        return (
          (await row(TABLE).count()) > 0 ||
          (await findTreeRow(page, TABLE, 5_000).then(
            () => true,
            () => false,
          ))
        );
      },
      'the table in the tree',
      40_000,
    );
    await screenshotsInBothThemes(page, SHOTS, 'influxdb3-tree');

    // A new tab on another page load: the database comes from the server's list.
    await page.reload();
    await row(name)
      .first()
      .waitFor({ timeout: scaled(20_000) });
    const first = page.locator('[data-testid="create-first-tab"]');
    if (await first.count()) await first.click();
    else await page.locator('[data-testid="new-tab"]').click();
    await page.locator('[data-testid="query-toolbar"]').waitFor();
    const source = page.locator('[data-testid="datasource-select"]');
    if (!(await source.innerText()).includes(name)) {
      await source.click();
      await page.locator(SELECT_OPTIONS, { hasText: name }).click();
    }
    const select = page.locator('[data-testid="database-select"]');
    await until(async () => (await select.innerText()).includes(DATABASE) || (await select.isEnabled()), 'the list');
    if (!(await select.innerText()).includes(DATABASE)) {
      await select.click();
      await page.locator(SELECT_OPTIONS, { hasText: DATABASE }).click();
    }
    await page.locator('[data-testid="active-editor"] .cm-content').waitFor({ timeout: scaled(20_000) });
    await setEditorText(page, `SELECT site, temp, time FROM ${TABLE} ORDER BY time`);
    const toast = await runInPage(page);
    assert.doesNotMatch(toast, /fail|失败/i, toast);
    // The server's own times, with their nanoseconds, as the grid shows them.
    const grid = page.locator('[data-testid="data-view-0"] [data-testid="glide-grid"]');
    await grid.waitFor({ timeout: scaled(20_000) });
    await screenshotsInBothThemes(page, SHOTS, 'influxdb3-query');
    await page.evaluate(() => navigator.clipboard.writeText(''));
    const box = await grid.boundingBox();
    await page.mouse.click(box.x + 60, box.y + 32 + 14);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    await page.waitForFunction(() => navigator.clipboard.readText().then((text) => text !== ''), null, {
      timeout: scaled(10_000),
    });
    const copied = (await page.evaluate(() => navigator.clipboard.readText())).trim().split('\n');
    assert.deepEqual(copied.slice(1), ['a\t20.5\t2026-01-01T00:00:00Z', 'b\t21.25\t2026-01-01T00:00:01.000000001Z']);
    const answer = await program.ipc('execute_query', {
      request: {
        connectionId: id,
        database: DATABASE,
        query: `SELECT time FROM ${TABLE} ORDER BY time`,
        language: 'sql',
      },
    });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.deepEqual(answer.body.results[0].series[0].values, [
      ['2026-01-01T00:00:00Z'],
      ['2026-01-01T00:00:01.000000001Z'],
    ]);

    assert.deepEqual(page.pageErrors, []);
  });

  /** The server's own rows of `statement`, through its SQL API. */
  const serverRows = async (statement) => {
    const answer = await api(`/api/v3/query_sql?db=${DATABASE}&format=json&q=${encodeURIComponent(statement)}`);
    assert.equal(answer.status, 200, await answer.clone().text());
    return answer.json();
  };

  /** The next save dialog answers `file`. */
  async function answerSaveDialog(file) {
    const answered = await fetch(`${suite.program.origin}/test/dialog`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': suite.program.key },
      body: JSON.stringify(file),
    });
    assert.equal(answered.status, 200, await answered.text());
  }

  /** Every sheet's rows of a workbook as openpyxl reads it. */
  async function workbookRows(file) {
    const script =
      'import json, sys, openpyxl\n' +
      'book = openpyxl.load_workbook(sys.argv[1])\n' +
      'print(json.dumps([[c.value for c in r] for r in book.worksheets[0].iter_rows()]))';
    const { stdout } = await run('/usr/bin/python3', ['-c', script, file]);
    return JSON.parse(stdout);
  }

  it('exports a result to every format and the table from the explorer, and imports a CSV', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 3 is not installed here');
    const { page, row, folder } = suite;
    const times = ['2026-01-01T00:00:00Z', '2026-01-01T00:00:01.000000001Z'];
    // The server's own rows are what every file must hold.
    assert.deepEqual(
      (await serverRows(`SELECT site, temp FROM ${TABLE} ORDER BY time`)).map((entry) => [entry.site, entry.temp]),
      [
        ['a', 20.5],
        ['b', 21.25],
      ],
    );

    // The result of the first test's tab, through the grid's export dialog, in each format.
    const files = {};
    for (const format of ['csv', 'tsv', 'excel', 'json', 'markdown', 'sql']) {
      await page.locator('[data-testid="result-export"]').first().click();
      const dialog = page.locator('[data-testid="export-options-dialog"]');
      await dialog.waitFor();
      await dialog.locator(`[data-testid="export-format-${format}"]`).click();
      const file = path.join(folder, `result.${format === 'excel' ? 'xlsx' : format}`);
      await answerSaveDialog(file);
      await dialog.locator('[data-testid="export-confirm"]').click();
      await dialog.waitFor({ state: 'detached', timeout: scaled(20_000) });
      files[format] = format === 'excel' ? await workbookRows(file) : await readFile(file, 'utf8');
    }
    assert.deepEqual(files.csv.trim().split(/\r?\n/), ['site,temp,time', `a,20.5,${times[0]}`, `b,21.25,${times[1]}`]);
    assert.deepEqual(files.tsv.trim().split(/\r?\n/), [
      'site\ttemp\ttime',
      `a\t20.5\t${times[0]}`,
      `b\t21.25\t${times[1]}`,
    ]);
    assert.deepEqual(files.excel, [
      ['site', 'temp', 'time'],
      ['a', 20.5, times[0]],
      ['b', 21.25, times[1]],
    ]);
    assert.deepEqual(
      JSON.parse(files.json).map((entry) => [entry.site, entry.temp, entry.time]),
      [
        ['a', 20.5, times[0]],
        ['b', 21.25, times[1]],
      ],
    );
    for (const time of times) assert.ok(files.markdown.includes(time), files.markdown);
    // The SQL names the table the rows came from.
    assert.match(files.sql, new RegExp(`INSERT INTO "?${TABLE}"?`), files.sql);
    for (const time of times) assert.ok(files.sql.includes(time), files.sql);

    // The table from the explorer's menu, through the back end's export.
    await expandConnection(page, 'e2e influx three', DATABASE);
    await until(
      async () => {
        if (await row(TABLE).count()) return true;
        await row(DATABASE).first().dblclick();
        return findTreeRow(page, TABLE, 5_000).then(
          () => true,
          () => false,
        );
      },
      'the table in the tree',
      40_000,
    );
    await treeMenuAction(page, TABLE, 'export_table_data');
    const exporter = page.locator('[data-testid="table-export-dialog"]');
    await exporter.waitFor();
    const tableFile = path.join(folder, 'table.csv');
    await answerSaveDialog(tableFile);
    await exporter.locator('[data-testid="table-export-confirm"]').click();
    await exporter.waitFor({ state: 'detached', timeout: scaled(30_000) });
    const table = (await readFile(tableFile, 'utf8')).trim().split(/\r?\n/);
    assert.equal(table.length, 3, table.join('\n'));
    for (const time of times)
      assert.ok(
        table.some((line) => line.includes(time)),
        table.join('\n'),
      );

    // A CSV imported into the table: the server then holds its rows, with their times.
    await treeMenuAction(page, TABLE, 'import_table_data');
    const importer = page.locator('[data-testid="table-import-dialog"]');
    await importer.waitFor();
    await page.locator('[data-testid="import-format"]').click();
    await page.getByRole('option', { name: 'CSV' }).click();
    await importer
      .locator('#import-data')
      .fill('time,site,temp\n2026-01-02T00:00:00Z,c,22.75\n2026-01-02T00:00:01.5Z,c,23\n');
    await screenshotsInBothThemes(page, SHOTS, 'influxdb3-import');
    await importer.locator('[data-testid="import-submit"]').click();
    const outcome = importer.locator('[data-testid="import-outcome"]');
    await outcome.waitFor({ timeout: scaled(30_000) });
    assert.match(await outcome.textContent(), /\b2\b/);
    assert.deepEqual(
      (await serverRows(`SELECT temp, time FROM ${TABLE} WHERE site = 'c' ORDER BY time`)).map((entry) => [
        entry.temp,
        entry.time,
      ]),
      [
        [22.75, '2026-01-02T00:00:00'],
        [23, '2026-01-02T00:00:01.500'],
      ],
    );
    assert.deepEqual(page.pageErrors, []);
  });

  it('shows the 3.x server in the monitor: its version, and only the user’s statements counted', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 3 is not installed here');
    const { page, program } = suite;
    const version = (await (await api('/ping')).json()).version;
    // The statements the user ran on this program's one connection; the explorer's own listings,
    // figures and exports are not among them.
    const history = (await program.ipc('get_query_history', {})).body;
    const button = page.locator('[data-testid="function-monitoring"]');
    await button.waitFor({ timeout: scaled(10_000) });
    if (!(await button.evaluate((element) => element.className.includes('bg-primary')))) await button.click();
    const card = page.locator('[data-testid="monitor-source"]', { hasText: 'e2e influx three' }).first();
    await card.waitFor({ timeout: scaled(30_000) });
    await until(
      async () => (await card.locator('[data-testid="monitor-source-version"]').innerText()) === `Server ${version}`,
      'the server’s own version',
    );
    await until(
      async () => (await card.innerText()).includes(`Statements (this program): ${history.length}\n`),
      'the user’s statements',
    );
    // The tables the server itself lists.
    const tables = await serverRows("SELECT count(*) AS n FROM information_schema.tables WHERE table_schema = 'iox'");
    assert.match(await card.innerText(), new RegExp(`Tables \\(server\\): ${tables[0].n}$`));
    await screenshotsInBothThemes(page, SHOTS, 'influxdb3-monitor');
    assert.deepEqual(page.pageErrors, []);
  });

  it('shows the 3.x form, tree and tab in Chinese, every label in the page’s language', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 3 is not installed here');
    const page = await newWorkbenchPage(suite.browser, suite.program, { language: 'zh-CN' });
    await page.goto(suite.program.url);
    await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
    await page.locator('[data-testid="explorer-add-connection"]').click();
    await page.locator('[data-testid="connection-editor"]').waitFor();
    await page.locator('#conn-field-version').click();
    await page.getByRole('option', { name: 'InfluxDB 3（Core、Enterprise、Cloud）' }).click();
    await page.locator('text=可选：未开启认证的服务器无需令牌').waitFor();
    await screenshotsInPageLanguage(page, SHOTS, 'influxdb3-connection-editor');
    await page.keyboard.press('Escape');
    const name = 'e2e influx three';
    const tree = page.locator('[data-testid="tree-row"]', { hasText: name }).first();
    await tree.waitFor({ timeout: scaled(20_000) });
    await tree.dblclick();
    await findTreeRow(page, DATABASE, 30_000);
    await screenshotsInPageLanguage(page, SHOTS, 'influxdb3-tree');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });
});
