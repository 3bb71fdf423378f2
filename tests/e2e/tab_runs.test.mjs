// A query tab runs on what its connection needs, in Chromium against the real program: an IoTDB
// tab runs a full-path statement with no storage group picked, by the Run button and by Ctrl+Enter
// (which never types a line break instead); a running query shows a Stop button that ends it, and
// the program closes its request to the server; on a real 1.x server the statement is gone from the
// server's own list of running statements.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';

import {
  createConnections,
  influx1Connection,
  influx1Database,
  influx1Query,
  iotdbClient,
  iotdbConnection,
  launchBrowser,
  newWorkbenchPage,
  openDatabase,
  openWorkbench,
  queryTab,
  runInPage,
  scaled,
  screenshotsInPageLanguage,
  scriptPeer,
  startProgram,
  until,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';

/**
 * A 1.x server that answers its ping and SHOW DATABASES but holds every SELECT unanswered; it notes
 * when the program closes a held request.
 */
async function startStallingInflux1() {
  const held = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/ping') {
      response.writeHead(204, { 'X-Influxdb-Version': '1.8.10' });
      response.end();
      return;
    }
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      const q = url.searchParams.get('q') ?? new URLSearchParams(body).get('q') ?? '';
      if (/^\s*SELECT/i.test(q)) {
        const entry = { query: q, closed: false };
        held.push(entry);
        response.on('close', () => (entry.closed = true));
        return;
      }
      const series = /SHOW DATABASES/i.test(q)
        ? [{ name: 'databases', columns: ['name'], values: [['stall_db']] }]
        : undefined;
      response.writeHead(200, { 'Content-Type': 'application/json', 'X-Influxdb-Version': '1.8.10' });
      response.end(JSON.stringify({ results: [{ statement_id: 0, ...(series ? { series } : {}) }] }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    held,
    stop: () => new Promise((resolve) => server.close(resolve) || server.closeAllConnections()),
  };
}

describe('a query tab runs on what its connection needs', { timeout: scaled(300_000) }, () => {
  const GROUP = `root.e2e_tab_${process.pid}`;
  let iotdb;
  let stalling;
  let one;
  let guarded;
  let program;
  let browser;
  const STOP_DB = `tab_stop_${process.pid}`;
  const READER = `tab_reader_${process.pid}`;
  // Two points, and 10^12 one-nanosecond windows filled and skipped: the server works on, answering nothing.
  const SLOW =
    'SELECT count(v) FROM slow WHERE time >= 0 AND time < 1000s GROUP BY time(1ns) fill(0) LIMIT 1 OFFSET 999999999999';
  before(async () => {
    one = await scriptPeer('influxdb1', 'influxdb1', ['port']);
    if (one) await influx1Database(one, STOP_DB, ['slow v=1 1000000000', 'slow v=2 2000000000']);
    // A user who may read the database but not list or stop the server's statements.
    guarded = await scriptPeer('influxdb1', 'influxdb1_auth', ['port', 'user', 'password'], {
      flags: ['--auth'],
      timeout: scaled(60_000),
    });
    if (guarded) {
      await influx1Database(guarded, STOP_DB, ['slow v=1 1000000000', 'slow v=2 2000000000']);
      for (const statement of [
        `DROP USER "${READER}"`,
        `CREATE USER "${READER}" WITH PASSWORD 'reader-pass'`,
        `GRANT READ ON "${STOP_DB}" TO "${READER}"`,
      ])
        await influx1Query(guarded, statement);
    }
    iotdb = await scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], {
      install: true,
      timeout: scaled(180_000),
    });
    if (iotdb)
      await iotdbClient(iotdb, [`INSERT INTO ${GROUP}.d1(timestamp, s1) VALUES (1700000000000, 42)`], {
        tolerate: ['already'],
      });
    stalling = await startStallingInflux1();
    program = await startProgram();
    await createConnections(
      program,
      ...(iotdb ? [iotdbConnection('tab-iotdb', 'tab iotdb', iotdb)] : []),
      influx1Connection('tab-stall', 'tab stall', stalling.port, { timeout: 60 }),
      ...(one ? [influx1Connection('tab-one', 'tab one', one.port, { timeout: 60 })] : []),
      ...(guarded
        ? [
            influx1Connection('tab-reader', 'tab reader', guarded.port, {
              timeout: 60,
              username: READER,
              password: 'reader-pass',
            }),
          ]
        : []),
    );
    for (const id of [
      ...(iotdb ? ['tab-iotdb'] : []),
      'tab-stall',
      ...(one ? ['tab-one'] : []),
      ...(guarded ? ['tab-reader'] : []),
    ]) {
      const connected = await program.ipc('connect_to_database', { connectionId: id });
      assert.equal(connected.status, 200, JSON.stringify(connected.body));
    }
    browser = await launchBrowser();
  });
  after(async () => {
    if (iotdb) await iotdbClient(iotdb, [`DELETE DATABASE ${GROUP}`], { tolerate: ['not exist', 'does not'] });
    await browser?.close();
    await program?.stop();
    await stalling?.stop();
    if (one) await influx1Query(one, `DROP DATABASE "${STOP_DB}"`);
    if (guarded)
      for (const statement of [`DROP USER "${READER}"`, `DROP DATABASE "${STOP_DB}"`])
        await influx1Query(guarded, statement);
  });

  it('runs an IoTDB statement without a storage group, by the button and by Ctrl+Enter', async (t) => {
    if (!iotdb) return t.skip('no IoTDB server');
    const page = await openWorkbench(browser, program);
    const statement = `SELECT s1 FROM ${GROUP}.d1`;
    await queryTab(page, 'tab iotdb', undefined, statement);
    const run = page.locator('[data-testid="run-query"]');
    await until(async () => await run.isEnabled(), 'Run enabled without a storage group');
    assert.match(await runInPage(page), /1 rows?/);
    const editorText = () => page.locator('[data-testid="active-editor"] .cm-content').innerText();
    assert.equal((await editorText()).trim(), statement, 'Ctrl+Enter typed nothing');
    await page.evaluate(() => {
      for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
    });
    await run.click();
    const toast = page.locator('[data-sonner-toast]:not([data-seen])').first();
    await toast.waitFor({ timeout: scaled(30_000) });
    assert.match(await toast.innerText(), /1 rows?/);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  it('stops a 1.x statement on the server: its own list no longer holds it', async (t) => {
    if (!one) return t.skip('no InfluxDB 1.x server');
    const running = async () => {
      const listed = await influx1Query(one, 'SHOW QUERIES');
      const rows = listed.series?.[0]?.values ?? [];
      return rows.filter((row) => row[1] === SLOW && row[2] === STOP_DB);
    };
    const page = await openWorkbench(browser, program);
    await openDatabase(page, program, 'tab one', STOP_DB);
    await queryTab(page, 'tab one', STOP_DB, SLOW);
    await page.locator('[data-testid="run-query"]').click();
    const stop = page.locator('[data-testid="stop-query"]');
    await stop.waitFor({ timeout: scaled(10_000) });
    await until(async () => (await running()).length > 0, 'the server running the statement');
    await stop.click();
    await page.locator('[data-sonner-toast]', { hasText: 'Query cancelled' }).waitFor({ timeout: scaled(15_000) });
    await until(async () => (await running()).length === 0, 'the server no longer running the statement');
    assert.equal(await page.locator('[data-sonner-toast]', { hasText: /failed|here only/ }).count(), 0);
    await screenshotsInPageLanguage(page, SHOTS, 'query-cancelled');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  it('says so when the server refuses the stop', async (t) => {
    if (!guarded) return t.skip('no InfluxDB 1.x server with authentication');
    const page = await openWorkbench(browser, program);
    await openDatabase(page, program, 'tab reader', STOP_DB);
    await queryTab(page, 'tab reader', STOP_DB, SLOW);
    await page.locator('[data-testid="run-query"]').click();
    const stop = page.locator('[data-testid="stop-query"]');
    await stop.waitFor({ timeout: scaled(10_000) });
    const listed = async () =>
      ((await influx1Query(guarded, 'SHOW QUERIES')).series?.[0]?.values ?? []).some((row) => row[1] === SLOW);
    await until(listed, 'the server running the statement');
    await stop.click();
    const told = page.locator('[data-sonner-toast]', { hasText: 'stopped here only' });
    await told.waitFor({ timeout: scaled(15_000) });
    assert.match(await told.innerText(), /not authorized/);
    await until(async () => await page.locator('[data-testid="run-query"]').isEnabled(), 'Run enabled again');
    await screenshotsInPageLanguage(page, SHOTS, 'query-stop-refused');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  for (const language of ['en-US', 'zh-CN']) {
    it(`shows a Stop button while a query runs, which ends it (${language})`, async () => {
      const page = await newWorkbenchPage(browser, program, { language });
      await openDatabase(page, program, 'tab stall', 'stall_db');
      await until(
        async () => (await page.evaluate(() => document.documentElement.lang)) === language,
        `the page in ${language}`,
      );
      await queryTab(page, 'tab stall', 'stall_db', 'SELECT * FROM held');
      const heldBefore = stalling.held.length;
      await page.locator('[data-testid="run-query"]').click();
      const stop = page.locator('[data-testid="stop-query"]');
      await stop.waitFor({ timeout: scaled(10_000) });
      await until(async () => stalling.held.length > heldBefore, 'the statement reaching the server');
      assert.equal((await stop.innerText()).trim(), language === 'en-US' ? 'Stop' : '停止');
      await screenshotsInPageLanguage(page, SHOTS, 'query-running-stop');
      await stop.click();
      await stop.waitFor({ state: 'detached' });
      // The program closes its request too: the server sees the statement given up.
      await until(() => stalling.held.at(-1).closed, 'the program closing its request to the server');
      await until(
        async () => await page.locator('[data-testid="run-query"]').isEnabled(),
        'Run enabled again after the stop',
      );
      await page
        .locator('[data-sonner-toast]', { hasText: language === 'en-US' ? 'Query cancelled' : '查询已取消' })
        .waitFor();
      await screenshotsInPageLanguage(page, SHOTS, 'query-stopped');
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    });
  }
});
