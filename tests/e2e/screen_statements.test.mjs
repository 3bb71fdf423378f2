// The page's own statements on each kind of server, in Chromium against the real program: the data
// browser, the table information, the table designer, the database information and the saved
// charts read one measurement (on IoTDB one device) of InfluxDB 1.x, of 2.x through a connection
// whose default language is Flux and one whose default is InfluxQL, of 3.x, and of IoTDB, and show
// the server's own rows and figures. The explorer's sample queries run in the tab's language (Flux
// on 2.x, SQL on 3.x) and show the rows the server answers to them. The browser's rows copied as INSERT and written back to the same
// server elsewhere are the same points; a 2.x table export of points older than 30 days holds
// every one of them.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  clipboardText,
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx1Peer,
  influx1Post,
  influx1Query,
  influx2Connection,
  influx2Write,
  iotdbClient,
  iotdbConnection,
  openDatabase,
  queryTab,
  reloadExpanded,
  runInPage,
  scaled,
  screenshotsInBothThemes,
  screenshotsInPageLanguage,
  scriptPeer,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const POINTS = 6;
// 2024: every point is older than 30 days.
const BASE_MS = Date.UTC(2024, 0, 1);
const influxLine = (measurement, i) =>
  `${measurement},host=${i % 2 ? 'a' : 'b'} usage=${i === 2 ? 2 : i + 0.5},count=${i}i,` +
  `note="n \\"${i}\\"",ok=${i % 2 === 0} ${BigInt(BASE_MS + i * 1000) * 1_000_000n}`;
const PERMISSIONS = { permissions: ['clipboard-read', 'clipboard-write'] };

/** The rows of a series keyed by column, ordered by time, every cell as text. */
function keyedRows({ columns, values }) {
  const rows = values.map((row) => Object.fromEntries(columns.map((column, at) => [column, String(row[at])])));
  return rows.sort((a, b) => (a.time < b.time ? -1 : 1));
}

const BROWSER = '[data-testid="table-data-browser"]';

/** The grid inside `holder` (by default the data browser's) copied whole in its chosen format. */
async function copiedGrid(page, holder = BROWSER) {
  await page.evaluate(() => navigator.clipboard.writeText(''));
  const box = await page.locator(`${holder}:visible [data-testid="glide-grid"]`).boundingBox();
  await page.mouse.click(box.x + 60, box.y + 32 + 14);
  // The keys go to the grid once it has the focus.
  await page.waitForFunction((selector) => document.activeElement?.closest(selector), holder);
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Control+c');
  return clipboardText(page);
}

/** The copied text format (a header, then tab-separated rows) keyed by column, ordered by time. */
function textRows(text) {
  const [header, ...lines] = text.split('\n');
  return keyedRows({ columns: header.split('\t'), values: lines.map((line) => line.split('\t')) });
}

async function chooseCopyFormat(page, label) {
  await page.locator(`${BROWSER}:visible`).getByLabel('Copy format').click();
  await page.getByRole('option', { name: label }).click();
  // The list closes before the grid can take the keys.
  await page.getByRole('listbox').waitFor({ state: 'detached' });
}

/** The first result of a query tab copied whole as INSERT (the second of the copy formats). */
async function copiedResultAsInsert(page) {
  const view = page.locator('[data-testid="data-view-0"]');
  await view.locator('[data-testid="copy-format"]').click();
  await page.getByRole('option').nth(1).click();
  await page.getByRole('listbox').waitFor({ state: 'detached' });
  return copiedGrid(page, '[data-testid="data-view-0"]');
}

/** Opens the browser of a table from its tree row and waits for all its rows. */
async function browse(page, row, action) {
  await treeMenuAction(page, row, action);
  const browser = page.locator(`${BROWSER}:visible`);
  await browser.waitFor({ timeout: scaled(20_000) });
  const paging = browser.locator('[data-testid="paging-text"]');
  const count = browser.locator('[data-testid="data-browser-count"]');
  await until(async () => new RegExp(`\\b${POINTS}\\b`).test((await paging.textContent()) ?? ''), 'the row count');
  await until(async () => new RegExp(`\\b${POINTS}\\b`).test((await count.textContent()) ?? ''), 'the rows');
  return browser;
}

/** A chart of the visualization panel made from `query`: the points it drew. */
async function chartPoints(page, database, query) {
  const panel = page.locator('[data-testid="chart-list-panel"]');
  if (!(await panel.isVisible())) await page.getByTestId('function-visualization').click();
  await panel.waitFor();
  await page.evaluate(() => localStorage.removeItem('visualization-charts'));
  await panel.locator('[data-testid="chart-list-create"]').click();
  const dialog = page.locator('[data-testid="chart-create-dialog"]');
  await dialog.getByLabel('Chart title').fill('screens');
  await dialog.locator('[data-testid="chart-form-database"]').click();
  await page.getByRole('option', { name: database, exact: true }).click();
  await dialog.getByLabel('Query').fill(query);
  await dialog.locator('[data-testid="chart-form-submit"]').click();
  await dialog.waitFor({ state: 'detached', timeout: scaled(20_000) });
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('visualization-charts')));
  await page.getByTestId('function-visualization').click();
  return stored[0].options.series[0].data;
}

/** The figures of the table information as the dialog shows them. */
async function tableInfoFigures(page, measurement) {
  await treeMenuAction(page, measurement, 'table_info');
  const dialog = page.locator('[data-testid="table-info-dialog"]');
  const figure = (id) => dialog.locator(`[data-figure="${id}"] .font-medium`);
  await until(async () => (await figure('records').textContent()) === String(POINTS), 'the record count');
  const figures = {};
  for (const id of ['records', 'fields', 'tags']) figures[id] = await figure(id).textContent();
  return { dialog, figures };
}

/** The designer's field list ("name type" per field) once it has loaded. */
async function designerFields(page, measurement) {
  await treeMenuAction(page, measurement, 'table_designer');
  const dialog = page.locator('[data-testid="table-designer-dialog"]');
  await dialog.getByRole('tab', { name: 'Schema' }).click();
  const schema = dialog.locator('[data-testid="table-designer-schema"]');
  await until(async () => /usage/.test((await schema.textContent()) ?? ''), 'the designer lists the fields');
  return { dialog, text: await schema.textContent() };
}

async function closeDialog(page, dialog) {
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

/**
 * Runs the table query and the sample queries of `measurement`'s menu, each in the tab it opens: the rows each run
 * shows are the rows `serverRows` (the server's own API) answers to the statement in the tab.
 */
async function runSamples(page, measurement, serverRows, expected) {
  let previous = '';
  for (const action of [
    'query_table',
    'generate_select_query',
    'generate_count_query',
    'generate_recent_query',
    'generate_aggregate_query',
  ]) {
    await page.evaluate(() => {
      for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
    });
    await (await findTreeRow(page, measurement)).click({ button: 'right' });
    if (action !== 'query_table')
      await page.locator('[data-testid="tree-context-menu"] [data-action="sample_queries"]').hover();
    await page.locator(`[data-action="${action}"]`).click();
    const editor = page.locator('[data-testid="active-editor"] .cm-content');
    let statement = '';
    await until(async () => {
      statement = (await editor.innerText()).trim();
      return statement.includes(`"${measurement}"`) && statement !== previous;
    }, 'the tab holds the statement');
    previous = statement;
    const rows = await serverRows(statement);
    if (expected[action] !== undefined) assert.equal(rows, expected[action], action);
    const toast = page.locator('[data-sonner-toast]:not([data-seen])', { hasText: /Query succeeded|failed/ });
    await toast.first().waitFor({ timeout: scaled(20_000) });
    assert.match(
      await toast.first().innerText(),
      new RegExp(`^Query succeeded: ${rows} ${rows === 1 ? 'row' : 'rows'}\\b`),
      statement,
    );
  }
}

// ---------------------------------------------------------------------------------------------

describe('the screens on InfluxDB 1.x', { timeout: scaled(240_000) }, () => {
  const DATABASE = 'e2e_screens_db';
  const COPY = 'e2e_screens_copy';
  const suite = workbenchSuite({
    peer: influx1Peer,
    shots: SHOTS,
    seed: async (peer) => {
      await influx1Database(
        peer,
        DATABASE,
        Array.from({ length: POINTS }, (_, i) => influxLine('probe', i)),
      );
      await influx1Database(peer, COPY);
    },
    connections: (peer) => [influx1Connection('e2e-screens-1', 'e2e screens one', peer.port)],
    page: PERMISSIONS,
    cleanup: async ({ peer }) => {
      for (const name of [DATABASE, COPY]) await influx1Query(peer, `DROP DATABASE "${name}"`);
    },
  });
  const server = (query, db = DATABASE) => influx1Query(suite.peer, query, db);

  it('shows what the server holds and copies rows it takes back', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await expandConnection(page, 'e2e screens one', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'probe');
    const expected = keyedRows((await server('SELECT * FROM "probe"')).series[0]);

    await browse(page, 'probe', 'view_table_data');
    assert.deepEqual(textRows(await copiedGrid(page)), expected);
    await chooseCopyFormat(page, 'INSERT SQL');
    const lines = await copiedGrid(page);
    await influx1Post(suite.peer, `/write?db=${COPY}&precision=ns`, lines);
    assert.deepEqual(keyedRows((await server('SELECT * FROM "probe"', COPY)).series[0]), expected);
    const types = async (db) => (await server('SHOW FIELD KEYS FROM "probe"', db)).series[0].values;
    assert.deepEqual(await types(COPY), await types(DATABASE));
    const tags = async (db) => (await server('SHOW TAG KEYS FROM "probe"', db)).series[0].values;
    assert.deepEqual(await tags(COPY), await tags(DATABASE));

    const { dialog, figures } = await tableInfoFigures(page, 'probe');
    assert.deepEqual(figures, { records: String(POINTS), fields: '4', tags: '1' });
    await closeDialog(page, dialog);
    const designer = await designerFields(page, 'probe');
    for (const [name, type] of await types(DATABASE)) assert.match(designer.text, new RegExp(`${name}.*?${type}`));
    await closeDialog(page, designer.dialog);

    assert.equal((await chartPoints(page, DATABASE, 'SELECT usage FROM probe')).length, POINTS);
    assert.deepEqual(page.pageErrors, []);
  });
});

describe(
  'the screens on InfluxDB 2.x, whichever language the connection defaults to',
  { timeout: scaled(300_000) },
  () => {
    const MEASUREMENT = `e2e_screens_${process.pid}`;
    // A bucket for each copy written back: the data browser's and a Flux answer's.
    const COPIES = { browser: `e2e_screens_copy_${process.pid}`, flux: `e2e_screens_flux_${process.pid}` };
    let peer;
    const api = (target, init = {}) =>
      fetch(`http://127.0.0.1:${peer.port}${target}`, {
        ...init,
        headers: { Authorization: `Token ${peer.token}`, ...(init.headers ?? {}) },
      });
    /** A statement through the server's own 1.x API (its mapping of each bucket to a database). */
    const server = async (query, bucket = peer.bucket) => {
      const answer = await api(`/query?db=${encodeURIComponent(bucket)}&q=${encodeURIComponent(query)}`);
      assert.equal(answer.status, 200);
      return (await answer.json()).results[0];
    };
    const bucketNamed = async (name) =>
      ((await (await api(`/api/v2/buckets?name=${encodeURIComponent(name)}`)).json()).buckets ?? [])[0];
    const suite = workbenchSuite({
      peer: () => scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) }),
      shots: SHOTS,
      folder: 'screens',
      env: { TESSALINE_TEST_HOOKS: '1' },
      seed: async (started) => {
        peer = started;
        await influx2Write(
          peer,
          Array.from({ length: POINTS }, (_, i) => influxLine(MEASUREMENT, i)),
          'ns',
        );
        const org = (await (await api(`/api/v2/orgs?org=${encodeURIComponent(peer.org)}`)).json()).orgs[0];
        for (const name of Object.values(COPIES)) {
          const made = await api('/api/v2/buckets', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ orgID: org.id, name, retentionRules: [] }),
          });
          assert.equal(made.status, 201, await made.text());
        }
      },
      connections: (started) => [
        influx2Connection('e2e-screens-flux', 'e2e screens flux', started, { defaultQueryLanguage: 'flux' }),
        influx2Connection('e2e-screens-ql', 'e2e screens influxql', started, { defaultQueryLanguage: 'influxql' }),
      ],
      page: PERMISSIONS,
      cleanup: async () => {
        for (const name of Object.values(COPIES)) {
          const copy = await bucketNamed(name);
          if (copy) await api(`/api/v2/buckets/${copy.id}`, { method: 'DELETE' });
        }
        await api(`/api/v2/delete?org=${encodeURIComponent(peer.org)}&bucket=${encodeURIComponent(peer.bucket)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({
            start: '1970-01-01T00:00:00Z',
            stop: '2100-01-01T00:00:00Z',
            predicate: `_measurement="${MEASUREMENT}"`,
          }),
        });
      },
    });

    async function openBucket(page, connection) {
      await page.reload();
      await suite
        .row(connection)
        .first()
        .waitFor({ timeout: scaled(20_000) });
      await suite.row(connection).first().dblclick();
      await (await findTreeRow(page, peer.bucket, 60_000)).dblclick();
      await findTreeRow(page, MEASUREMENT, 60_000);
    }

    for (const [connection, language] of [
      ['e2e screens flux', 'Flux'],
      ['e2e screens influxql', 'InfluxQL'],
    ]) {
      it(`shows what the server holds on a connection that defaults to ${language}`, async (t) => {
        if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
        const { page } = suite;
        await openBucket(page, connection);
        const expected = keyedRows((await server(`SELECT * FROM "${MEASUREMENT}"`)).series[0]);
        assert.equal(expected.length, POINTS);

        await browse(page, MEASUREMENT, 'view_table_data');
        assert.deepEqual(textRows(await copiedGrid(page)), expected);

        const { dialog, figures } = await tableInfoFigures(page, MEASUREMENT);
        assert.deepEqual(figures, { records: String(POINTS), fields: '4', tags: '1' });
        await closeDialog(page, dialog);
        const fieldTypes = (await server(`SHOW FIELD KEYS FROM "${MEASUREMENT}"`)).series[0].values;
        const designer = await designerFields(page, MEASUREMENT);
        for (const [name, type] of fieldTypes) assert.match(designer.text, new RegExp(`${name}.*?${type}`));
        await closeDialog(page, designer.dialog);

        const query = `SELECT usage FROM "${MEASUREMENT}"`;
        assert.equal((await chartPoints(page, peer.bucket, query)).length, POINTS);
        assert.deepEqual(page.pageErrors, []);
      });
    }

    // The explorer's sample queries run in Flux, the tab's language: the rows each shows are the
    // rows the server's own Flux API answers to the statement the menu copied.
    it('runs the table query and the sample queries of a measurement as Flux', async (t) => {
      if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
      const { page } = suite;
      await openBucket(page, 'e2e screens influxql');
      const serverRows = async (query) => {
        const answer = await api(`/api/v2/query?org=${encodeURIComponent(peer.org)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/vnd.flux', Accept: 'application/csv' },
          body: query,
        });
        assert.equal(answer.status, 200, await answer.clone().text());
        return (await answer.text()).split(/\r?\n/).filter((line) => line.startsWith(',_result,')).length;
      };
      await runSamples(page, MEASUREMENT, serverRows, {
        query_table: POINTS * 4,
        generate_select_query: POINTS * 4,
        generate_count_query: 8,
      });
      assert.deepEqual(page.pageErrors, []);
    });

    const flux = () =>
      `from(bucket: "${peer.bucket}") |> range(start: 0) |> filter(fn: (r) => r._measurement == "${MEASUREMENT}")`;
    // A point a line from the browser's rows; a field a line from Flux's, one field a row.
    for (const [source, bucket, lineCount, copy] of [
      [
        "the data browser's rows",
        COPIES.browser,
        POINTS,
        async (page) => {
          await browse(page, MEASUREMENT, 'view_table_data');
          await chooseCopyFormat(page, 'INSERT SQL');
          return copiedGrid(page);
        },
      ],
      [
        'the rows of a Flux answer',
        COPIES.flux,
        POINTS * 4,
        async (page) => {
          await queryTab(page, 'e2e screens flux', peer.bucket, flux());
          await runInPage(page);
          return copiedResultAsInsert(page);
        },
      ],
    ])
      it(`copies ${source} as line protocol the server takes back as the same points`, async (t) => {
        if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
        const { page } = suite;
        await openBucket(page, 'e2e screens flux');
        const lines = await copy(page);
        assert.equal(lines.split('\n').length, lineCount);
        const written = await api(
          `/api/v2/write?org=${encodeURIComponent(peer.org)}&bucket=${encodeURIComponent(bucket)}&precision=ns`,
          { method: 'POST', body: lines },
        );
        assert.equal(written.status, 204, await written.text());
        const select = `SELECT * FROM "${MEASUREMENT}"`;
        assert.deepEqual(
          keyedRows((await server(select, bucket)).series[0]),
          keyedRows((await server(select)).series[0]),
        );
        const fields = `SHOW FIELD KEYS FROM "${MEASUREMENT}"`;
        assert.deepEqual((await server(fields, bucket)).series[0].values, (await server(fields)).series[0].values);
        const tags = `SHOW TAG KEYS FROM "${MEASUREMENT}"`;
        assert.deepEqual((await server(tags, bucket)).series[0].values, (await server(tags)).series[0].values);
        assert.deepEqual(page.pageErrors, []);
      });

    it('exports every point of a measurement whose points are all older than 30 days', async (t) => {
      if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
      const { page, program, folder } = suite;
      await page.evaluate(
        (detail) => document.dispatchEvent(new CustomEvent('open-table-export', { detail, cancelable: true })),
        { connectionId: 'e2e-screens-flux', database: peer.bucket, table: MEASUREMENT, dbType: 'influxdb2' },
      );
      const dialog = page.locator('[data-testid="table-export-dialog"]');
      await dialog.waitFor();
      const file = path.join(folder, 'old.csv');
      const answered = await fetch(`${program.origin}/test/dialog`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
        body: JSON.stringify(file),
      });
      assert.equal(answered.status, 200, await answered.text());
      await dialog.locator('[data-testid="table-export-confirm"]').click();
      await dialog.waitFor({ state: 'detached', timeout: scaled(30_000) });
      const [header, ...rows] = (await readFile(file, 'utf8')).trim().split('\n');
      const columns = header.split(',');
      const at = (name) => columns.indexOf(name);
      // One row per field of each point, as the server's own Flux answer has them.
      const exported = rows
        .map((row) => row.split(','))
        .map((cells) => `${cells[at('_time')].replaceAll('"', '')} ${cells[at('_field')].replaceAll('"', '')}`)
        .sort();
      const fields = ['count', 'note', 'ok', 'usage'];
      const expected = Array.from({ length: POINTS }, (_, i) =>
        fields.map((field) => `${new Date(BASE_MS + i * 1000).toISOString().replace('.000', '')} ${field}`),
      )
        .flat()
        .sort();
      assert.deepEqual(exported, expected);
      assert.deepEqual(page.pageErrors, []);
    });
  },
);

describe('the screens on InfluxDB 3.x', { timeout: scaled(240_000) }, () => {
  // The shared database of the 3.x peer; a table of this run's own.
  const DATABASE = 'tessaline';
  const TABLE = `e2e_screens_${process.pid}`;
  let peer;
  const api = (target, init = {}) =>
    fetch(`http://127.0.0.1:${peer.port}${target}`, {
      ...init,
      headers: { Authorization: `Bearer ${peer.token}`, ...(init.headers ?? {}) },
    });
  /** The server's own rows of a SQL statement, each cell as text. */
  const server = async (query) => {
    const answer = await api(`/api/v3/query_sql?db=${DATABASE}&format=json&q=${encodeURIComponent(query)}`);
    assert.equal(answer.status, 200, await answer.clone().text());
    return answer.json();
  };
  /** The server's own answer to InfluxQL. */
  const influxql = async (query) => {
    const answer = await api(`/api/v3/query_influxql?db=${DATABASE}&format=json&q=${encodeURIComponent(query)}`);
    assert.equal(answer.status, 200, await answer.clone().text());
    return answer.json();
  };
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb3', 'influxdb3', ['port', 'token'], { timeout: scaled(60_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
      const written = await api(`/api/v3/write_lp?db=${DATABASE}&precision=nanosecond`, {
        method: 'POST',
        body: Array.from({ length: POINTS }, (_, i) => influxLine(TABLE, i)).join('\n'),
      });
      assert.equal(written.status, 204, await written.text());
    },
    connections: (started) => [
      {
        id: 'e2e-screens-3',
        name: 'e2e screens three',
        host: '127.0.0.1',
        port: started.port,
        ssl: false,
        timeout: 15,
        version: '3.x',
        v2Config: { apiToken: started.token, organization: '', bucket: DATABASE, v1CompatibilityApi: false },
      },
    ],
    page: PERMISSIONS,
    cleanup: async () => {
      await api(`/api/v3/configure/table?db=${DATABASE}&table=${TABLE}`, { method: 'DELETE' });
    },
  });

  it("shows what the server holds in the page's own SQL", async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 3 is not installed here');
    const { page } = suite;
    await expandConnection(page, 'e2e screens three', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, TABLE, 60_000);
    const held = await server(`SELECT * FROM "${TABLE}" ORDER BY time`);
    assert.equal(held.length, POINTS);

    const browser = await browse(page, TABLE, 'view_table_data');
    const shown = textRows(await copiedGrid(page));
    assert.equal(shown.length, POINTS);
    // The server's values, field by field (its times are in its own text form).
    for (const [at, row] of held.entries())
      for (const name of ['host', 'usage', 'count', 'note', 'ok'])
        assert.equal(shown[at][name], String(row[name]), name);
    await screenshotsInBothThemes(page, SHOTS, 'screens-3x-browser');
    assert.ok(await browser.isVisible());

    const { dialog, figures } = await tableInfoFigures(page, TABLE);
    assert.deepEqual(figures, { records: String(POINTS), fields: '4', tags: '1' });
    await closeDialog(page, dialog);
    const designer = await designerFields(page, TABLE);
    const fieldTypes = await influxql(`SHOW FIELD KEYS FROM "${TABLE}"`);
    assert.equal(fieldTypes.length, 4);
    for (const { fieldKey, fieldType } of fieldTypes)
      assert.match(designer.text, new RegExp(`${fieldKey}.*?${fieldType}`));
    await closeDialog(page, designer.dialog);

    assert.equal((await chartPoints(page, DATABASE, `SELECT usage, time FROM "${TABLE}"`)).length, POINTS);
    assert.deepEqual(page.pageErrors, []);
  });

  it('runs the table query and the sample queries of a table as SQL', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 3 is not installed here');
    const { page } = suite;
    await reloadExpanded(suite, 'e2e screens three', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, TABLE, 60_000);
    await runSamples(page, TABLE, async (statement) => (await server(statement)).length, {
      query_table: POINTS,
      generate_select_query: POINTS,
      generate_count_query: 1,
    });
    assert.deepEqual(page.pageErrors, []);
  });
});

describe('the screens on IoTDB', { timeout: scaled(300_000) }, () => {
  const GROUP = 'root.e2escreens';
  const DEVICE = `${GROUP}.d1`;
  const COPY = `${GROUP}.copy`;
  const SERIES = [
    ['temp', 'FLOAT'],
    ['count', 'INT64'],
    ['label', 'TEXT'],
    ['ok', 'BOOLEAN'],
  ];
  const create = (device) =>
    SERIES.map(([name, type]) => `CREATE TIMESERIES ${device}.${name} WITH DATATYPE=${type}, ENCODING=PLAIN`);
  const suite = workbenchSuite({
    peer: () =>
      scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { install: true, timeout: scaled(180_000) }),
    shots: SHOTS,
    seed: (peer) =>
      iotdbClient(
        peer,
        [
          `DELETE DATABASE ${GROUP}`,
          `CREATE DATABASE ${GROUP}`,
          ...create(DEVICE),
          ...create(COPY),
          ...Array.from(
            { length: POINTS },
            (_, i) =>
              `INSERT INTO ${DEVICE}(timestamp, temp, count, label, ok) VALUES ` +
              `(${BASE_MS + i * 1000}, ${i + 0.5}, ${i}, 'it''s ${i}', ${i % 2 === 0})`,
          ),
        ],
        { tolerate: ['not exist', 'does not exist'] },
      ),
    connections: (peer) => [iotdbConnection('e2e-screens-iot', 'e2e screens iot', peer)],
    connect: (program) => program.ipc('connect_to_database', { connectionId: 'e2e-screens-iot' }),
    page: PERMISSIONS,
  });
  const server = (device) => iotdbClient(suite.peer, [`SELECT * FROM ${device}`], { query: true });

  it('shows the device as the server holds it and copies statements it takes back', async (t) => {
    if (!suite.peer) return t.skip('IoTDB could not be installed');
    const { page } = suite;
    await reloadExpanded(suite, 'e2e screens iot', GROUP);
    await (await findTreeRow(page, GROUP)).dblclick();
    await findTreeRow(page, DEVICE);
    const expected = await server(DEVICE);
    assert.equal(expected.length, POINTS);

    await browse(page, DEVICE, 'view_device_data');
    await chooseCopyFormat(page, 'INSERT SQL');
    const statements = (await copiedGrid(page)).split('\n');
    assert.equal(statements.length, POINTS);
    assert.match(statements[0], /^INSERT INTO root\.e2escreens\.d1\(timestamp, /);
    // Written into a second device of the same timeseries, the copy gives the same rows.
    await iotdbClient(
      suite.peer,
      statements.map((statement) => statement.replace(`INSERT INTO ${DEVICE}(`, `INSERT INTO ${COPY}(`)),
    );
    await screenshotsInBothThemes(page, SHOTS, 'screens-iotdb-browser');
    const copied = await server(COPY);
    assert.deepEqual(copied.times, expected.times);
    const byName = (rows) =>
      rows.map((row) => Object.fromEntries(rows.columns.slice(1).map((name, at) => [name.split('.').pop(), row[at]])));
    assert.deepEqual(byName(copied), byName(expected));

    assert.equal((await chartPoints(page, GROUP, `SELECT temp FROM ${DEVICE}`)).length, POINTS);
    assert.deepEqual(page.pageErrors, []);
  });

  it('leaves an expression column out of a copy as INSERT and says so in the page language', async (t) => {
    if (!suite.peer) return t.skip('IoTDB could not be installed');
    const { page, program } = suite;
    const expression = `${DEVICE}.temp + 1`;
    const warnings = {
      'en-US': `Left out, not being a field, tag or timeseries of the table: ${expression}`,
      'zh-CN': `以下列不是该表的字段、标签或时间序列，未复制：${expression}`,
    };
    const expected = (await server(DEVICE)).times.map(
      (time, i) => `INSERT INTO ${DEVICE}(timestamp, temp) VALUES (${time}, ${i + 0.5});`,
    );
    for (const [language, warning] of Object.entries(warnings)) {
      await openDatabase(page, program, 'e2e screens iot', GROUP, { language });
      await queryTab(page, 'e2e screens iot', GROUP, `SELECT temp, temp + 1 FROM ${DEVICE}`);
      await runInPage(page);
      assert.deepEqual((await copiedResultAsInsert(page)).split('\n'), expected);
      await page.locator('[data-sonner-toast]', { hasText: warning }).waitFor({ timeout: scaled(10_000) });
      await screenshotsInPageLanguage(page, SHOTS, 'screens-insert-left-out');
    }
    assert.deepEqual(page.pageErrors, []);
  });
});
