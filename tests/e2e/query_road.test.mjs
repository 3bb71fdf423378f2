// The query road as a new user walks it, in Chromium against the real program in browser mode
// and real InfluxDB 1.x and 2.x and IoTDB servers: failures read in the page's language with the
// server's words and their place marked in the editor, every series labelled in the grid, copy
// of every row and as line protocol into the browser's clipboard, a forbidden DELETE refused
// before any confirmation, and a Flux text that names its bucket. Screenshots of the error and
// the grid, light and dark, English and Chinese, go to $E2E_SCREENSHOTS (default
// build/e2e-screenshots).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  clipboardText,
  connectionOpen,
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx1Post,
  influx2Connection,
  influx2Write,
  iotdbConnection,
  openDatabase,
  queryTab,
  runInPage,
  scaled,
  screenshotsInPageLanguage,
  scriptPeer,
  SELECT_OPTIONS,
  setEditorText,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_road_db';
const ROWS = 1200;

/** 1,200 points of cpu over two hosts and a few of mem. */
async function seed(peer) {
  const base = Date.UTC(2026, 0, 1) * 1e6;
  const lines = [];
  for (let index = 0; index < ROWS; index += 1)
    lines.push(`cpu,host=h${index % 2} usage=${(index % 100) / 4} ${base + index * 1e9}`);
  for (let index = 0; index < 3; index += 1) lines.push(`mem,host=h0 free=${1000 + index}i ${base + index * 1e9}`);
  await influx1Database(peer, DATABASE, lines);
}

describe('the query road in the browser', { timeout: scaled(300_000) }, () => {
  let peer;
  let page;
  const { row } = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port']),
    seed,
    shots: SHOTS,
    connections: (started) => [influx1Connection('e2e-road', 'e2e road', started.port, { timeout: 10 })],
    page: { permissions: ['clipboard-read', 'clipboard-write'] },
    open: async (suite) => {
      ({ peer, page } = suite);
      await openDatabase(page, suite.program, 'e2e road', DATABASE);
      await newQueryTab();
    },
  });

  const newQueryTab = () => queryTab(page, 'e2e road', DATABASE);

  const setText = (text) => setEditorText(page, text);
  /** Runs the editor's text; resolves with the text of the toast that reports the run. */
  const run = () => runInPage(page);

  /**
   * Runs the editor's text with every failure's text replaced by nonsense on its way to the page,
   * its record kept: what the page shows must come from the record. Resolves with the toast's text.
   */
  async function runWithNonsenseTexts() {
    const nonsense = async (route) => {
      const response = await route.fetch();
      if (response.status() !== 400) return route.fulfill({ response });
      return route.fulfill({ response, body: JSON.stringify('zz 无关 qq') });
    };
    await page.route('**/ipc/execute_query', nonsense);
    try {
      return await run();
    } finally {
      await page.unroute('**/ipc/execute_query', nonsense);
    }
  }

  /** The failure of an unfinished statement, read from its record: the server's words and place. */
  async function failureFromRecord(lead) {
    await setText('SELECT usage FROM cpu WHERE host = ');
    const toast = await runWithNonsenseTexts();
    assert.match(toast, new RegExp(`^${lead}: error parsing query: found EOF`));
    assert.doesNotMatch(toast, /zz|qq/);
    const mark = page.locator('[data-testid="active-editor"] .cm-lintRange-error');
    await mark.waitFor();
    assert.equal(await mark.innerText(), '=');
  }

  const screenshots = (name) => screenshotsInPageLanguage(page, SHOTS, name);

  it('shows a failed statement with the server words once and marks its place', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await setText('SELECT usage FROM cpu WHERE host = ');
    const toast = await run();
    assert.match(toast, /^Query failed: error parsing query: found EOF/);
    assert.doesNotMatch(toast, /\{"|failed:.*failed:/i);
    const view = page.locator('[data-testid="data-view-0"]');
    await view.waitFor();
    assert.equal(await view.locator('[data-testid="result-failed-badge"]').innerText(), 'Failed');
    assert.doesNotMatch(await view.locator('[data-testid="result-panel-header"]').innerText(), /Rows/);
    assert.match(
      await view.locator('[data-testid="result-error"]').innerText(),
      /^error parsing query: .* at line 1, char 35$/,
    );
    // The server's place, the end of the text, is marked on the last character.
    const mark = page.locator('[data-testid="active-editor"] .cm-lintRange-error');
    await mark.waitFor();
    assert.equal(await mark.innerText(), '=');
    await screenshots('road-error');
    // The next edit clears the mark.
    await page.keyboard.type("'h0'");
    await mark.waitFor({ state: 'detached' });
  });

  it("reads a failure from its record, whatever the failure's text says", async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await failureFromRecord('Query failed');
    await page.keyboard.type("'h0'");
  });

  it('names the rule of a statement the controller refuses from its record', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await setText('SELECT AVG(usage) FROM cpu');
    const toast = await runWithNonsenseTexts();
    assert.match(toast, /The statement was refused: AVG\(\) is not an InfluxQL function, use MEAN\(\) instead/);
    assert.doesNotMatch(toast, /zz|qq/);
    await screenshots('road-guard-refused');
  });

  /** Waits until every toast has come in and is in place: none is on its way out or still moving. */
  async function toastsInPlace() {
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('[data-sonner-toast]')].every(
          (toast) =>
            toast.dataset.mounted === 'true' && toast.dataset.removed !== 'true' && toast.getAnimations().length === 0,
        ),
      null,
      { timeout: scaled(10_000) },
    );
  }

  /** Whether the centre of a control is free of toasts and popups drawn over it. */
  function uncovered(locator) {
    return locator.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return top !== null && !top.closest('[data-sonner-toast], .cm-tooltip');
    });
  }

  /** The whole result copied from the grid with select-all, in the chosen format. */
  async function copyAll(format) {
    const view = page.locator('[data-testid="data-view-0"]');
    await view.waitFor();
    if (format) {
      await view.locator('[data-testid="copy-format"]').click();
      await page.getByRole('option', { name: format }).click();
      await page.locator('[role="listbox"]').waitFor({ state: 'detached' });
    }
    await page.evaluate(() => navigator.clipboard.writeText(''));
    const box = await view.locator('[data-testid="glide-grid"]').boundingBox();
    await page.mouse.click(box.x + 100, box.y + 32 + 14);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+c');
    return clipboardText(page);
  }

  it('labels every series: one group keeps its tag, several measurements their names', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await setText("SELECT mean(usage) FROM cpu WHERE host = 'h0' GROUP BY host");
    assert.match(await run(), /succeeded: 1 row\b/i);
    const grouped = (await copyAll('Copy as text')).split('\n');
    assert.deepEqual(grouped[0].split('\t'), ['host', 'mean']);
    assert.equal(grouped[1].split('\t')[0], 'h0');

    await setText('SELECT * FROM cpu, mem LIMIT 1');
    await run();
    const mixed = (await copyAll()).split('\n').map((line) => line.split('\t'));
    assert.deepEqual(mixed[0], ['measurement', 'time', 'free', 'host', 'usage']);
    assert.deepEqual(
      mixed.slice(1).map((cells) => cells[0]),
      ['cpu', 'mem'],
    );
    await screenshots('road-series');
  });

  it('copies every row of a paged result, and as line protocol', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await setText("SELECT usage FROM cpu WHERE host = 'h1'");
    await run();
    const copiedText = await copyAll('Copy as text');
    const lines = copiedText.split('\n');
    // The header and all 600 rows, though the grid shows 500 a page.
    assert.equal(lines.length, 1 + ROWS / 2);
    // The copy's toast is up (it comes once the clipboard holds the rows): the pager's controls
    // stay reachable.
    await page.locator('[data-sonner-toast]', { hasText: 'Copied as' }).first().waitFor();
    // Toasts slide in from below; once in place they stay clear of the pager.
    await toastsInPlace();
    for (const control of await page.locator('[data-testid="paging-bar"] button, [data-testid="page-size"]').all())
      assert.ok(await uncovered(control), await control.evaluate((element) => element.outerHTML.slice(0, 120)));
    assert.equal(
      await page.locator('[data-testid="paging-text"]').innerText(),
      `Showing 1 - 500 of ${ROWS / 2} records`,
    );
    await screenshots('road-grid');

    await setText("SELECT usage FROM cpu WHERE host = 'h1' LIMIT 2");
    await run();
    assert.equal(
      await copyAll('Copy as INSERT'),
      'cpu usage=0.25 1767225601000000000\ncpu usage=0.75 1767225603000000000',
    );
    await setText('SELECT usage FROM cpu GROUP BY host LIMIT 1');
    await run();
    assert.equal(
      await copyAll('Copy as INSERT'),
      'cpu,host=h0 usage=0 1767225600000000000\ncpu,host=h1 usage=0.25 1767225601000000000',
    );
  });

  it('shows the first rows of a large answer while the rest arrives, then every row', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    const points = 90_000;
    const base = Date.UTC(2026, 1, 1) * 1e6;
    for (let start = 0; start < points; start += 30_000) {
      const lines = [];
      for (let index = start; index < start + 30_000; index += 1)
        lines.push(`wide,host=h${index % 3} n=${index}i,note="row ${index}, [\\"quoted\\"]" ${base + index * 1e9}`);
      await influx1Post(peer, `/write?db=${DATABASE}&precision=ns`, lines.join('\n'));
    }
    // What the page showed while the rows arrived.
    await page.evaluate(() => {
      const seen = { counts: [] };
      window.__arriving = seen;
      new MutationObserver(() => {
        const note = document.querySelector('[data-testid="rows-arriving"]');
        if (note) seen.counts.push(Number(note.textContent.replace(/[^\d]/g, '')));
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await setText('SELECT * FROM wide');
    assert.match(await run(), new RegExp(`succeeded: ${points} rows`));
    const { counts } = await page.evaluate(() => window.__arriving);
    assert.ok(counts.length > 0, 'no rows were shown before the last arrived');
    assert.ok(counts[0] > 0 && counts[0] < points, String(counts));
    await page.locator('[data-testid="rows-arriving"]').waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-testid="paging-text"]').innerText(), `Showing 1 - 500 of ${points} records`);
    // Their insights are worked out off the page, the table sent over a column at a time.
    await page.locator('[data-testid="result-tab-insights"]').click();
    const insights = page.locator('[data-testid="insights-view"]');
    await insights.waitFor();
    await insights.locator('.animate-spin').waitFor({ state: 'detached', timeout: scaled(30_000) });
    assert.match(await insights.innerText(), /Query 1|No insights/);
    await page.locator('[data-testid="result-tab-data-0"]').click();
    // The rows are the server's, in its order, texts with commas, brackets and quotes whole.
    await setText('SELECT * FROM wide');
    await run();
    const copied = (await copyAll('Copy as text')).split('\n');
    assert.equal(copied.length, 1 + points);
    assert.deepEqual(copied[0].split('\t'), ['time', 'host', 'n', 'note']);
    assert.deepEqual(copied[points].split('\t').slice(1), [
      `h${(points - 1) % 3}`,
      String(points - 1),
      `row ${points - 1}, ["quoted"]`,
    ]);
    assert.deepEqual(page.pageErrors, []);
  });

  it('offers each keyword once and closes the list when a dialog opens', async (t) => {
    if (!peer) return t.skip('no InfluxDB 1.x peer');
    await setText('');
    await page.keyboard.type('SEL', { delay: 30 });
    const list = page.locator('.cm-tooltip-autocomplete');
    await list.waitFor();
    await page.waitForTimeout(500);
    const labels = await list.locator('.cm-completionLabel').allInnerTexts();
    assert.equal(labels.filter((label) => label.toUpperCase() === 'SELECT').length, 1, labels.join(','));
    assert.equal(new Set(labels).size, labels.length, labels.join(','));
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('open-connection-dialog')));
    await page.locator('[data-testid="connection-editor"]').waitFor();
    await list.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="connection-editor"]').waitFor({ state: 'detached' });
  });

  it('runs the statement while the completion list is open, and closes the list', async (t) => {
    if (!peer) return t.skip('no InfluxDB 1.x peer');
    await setText('');
    await page.keyboard.type('SELECT free FROM mem', { delay: 30 });
    const list = page.locator('.cm-tooltip-autocomplete');
    await list.locator('.cm-completionLabel', { hasText: /^mem$/ }).waitFor();
    await run();
    await list.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-testid="paging-text"]').innerText(), 'Showing 1 - 3 of 3 records');
    assert.equal(await page.locator('[data-testid="active-editor"] .cm-content').innerText(), 'SELECT free FROM mem');
  });

  it('refuses a DELETE that the settings forbid before any confirmation, saying how to allow it', async (t) => {
    if (!peer) return t.skip('no InfluxDB 1.x peer');
    await setText("DELETE FROM mem WHERE host = 'h0'");
    const toast = await run();
    assert.match(toast, /DELETE statements are turned off/);
    assert.match(toast, /Security Settings/);
    assert.equal(await page.locator('[data-testid="confirm-dialog"]').count(), 0);
    const response = await fetch(
      `http://127.0.0.1:${peer.port}/query?db=${DATABASE}&q=${encodeURIComponent('SELECT count(free) FROM mem')}`,
    );
    assert.equal((await response.json()).results[0].series[0].values[0][1], 3);
    await screenshots('road-refused');
  });

  it('checks the connection form before a test, and starts MinIO with http and path-style', async (t) => {
    if (!peer) return t.skip('no InfluxDB 1.x peer');
    await page.locator('[data-testid="explorer-add-connection"]').click();
    const editor = page.locator('[data-testid="connection-editor"]');
    await editor.waitFor();
    await page.fill('#conn-field-name', 'e2e unchecked');
    await page.fill('#conn-field-host', '');
    await page.fill('#conn-field-port', '70000');
    await page.locator('[data-testid="connection-test"]').click();
    await editor.getByText('Host is required').first().waitFor();
    await editor
      .getByText(/Port must be/)
      .first()
      .waitFor();
    assert.equal(await page.locator('[data-testid="connection-test-result"]').count(), 0);
    // A toast while the dialog is open keeps clear of its buttons (those from before it go).
    await page.locator('[data-sonner-toast]:not([data-removed="true"])').first().waitFor();
    await toastsInPlace();
    for (const id of ['connection-test', 'connection-save'])
      assert.ok(await uncovered(page.locator(`[data-testid="${id}"]`)), id);
    await screenshots('road-connection-checked');

    await page.locator('[data-testid="connection-kind-object-storage"]').click();
    await page.locator('#conn-field-objectStorageProvider').click();
    await page.locator(SELECT_OPTIONS, { hasText: 'MinIO' }).first().click();
    await editor.getByRole('tab', { name: 'Advanced' }).click();
    assert.equal(await page.locator('#conn-field-s3UseSSL').getAttribute('data-state'), 'unchecked');
    assert.equal(await page.locator('#conn-field-s3PathStyle').getAttribute('data-state'), 'checked');

    // A real store refusing a wrong key: the text names the keys.
    const moto = await scriptPeer('moto', 'moto', ['port', 'accessKey', 'secretKey']);
    if (moto) {
      await editor.getByRole('tab', { name: 'General' }).click();
      await page.fill('#conn-field-s3Endpoint', `http://127.0.0.1:${moto.port}`);
      await page.fill('#conn-field-s3AccessKey', moto.accessKey);
      await page.fill('#conn-field-s3SecretKey', 'not-the-secret');
      await page.locator('[data-testid="connection-test"]').click();
      const result = page.locator('[data-testid="connection-test-result"]');
      await result.waitFor({ timeout: scaled(30_000) });
      const words = await result.innerText();
      assert.match(words, /access key or secret key/);
      assert.doesNotMatch(words, /username|password/i);
      await moto.stop();
    }
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
  });

  it('reads in Chinese on a Chinese page: the failure, its badge and the grid', async (t) => {
    if (!peer) return t.skip('no InfluxDB 1.x peer');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
    await row('e2e road')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await connectionOpen(page, 'e2e road');
    await row(DATABASE)
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await row(DATABASE).first().dblclick();
    await page.locator('[data-testid="active-editor"] .cm-content').waitFor();
    await setText('SELECT usage FROM cpu WHERE host = ');
    const toast = await run();
    assert.match(toast, /^查询执行失败: error parsing query/);
    const view = page.locator('[data-testid="data-view-0"]');
    assert.equal(await view.locator('[data-testid="result-failed-badge"]').innerText(), '执行失败');
    await page.locator('[data-testid="active-editor"] .cm-lintRange-error').waitFor();
    await screenshots('road-error');
    await failureFromRecord('查询执行失败');

    await setText('SELECT AVG(usage) FROM cpu');
    assert.match(await run(), /查询验证失败: AVG\(\) 函数在 InfluxQL 中不支持，请使用 MEAN\(\) 代替/);
    await screenshots('road-guard-refused');

    await setText("SELECT mean(usage) FROM cpu WHERE time >= '2026-01-01T00:00:00Z' GROUP BY time(1m), host LIMIT 3");
    assert.match(await run(), /^查询执行成功/);
    await view.locator('[data-testid="glide-grid"]').waitFor();
    await screenshots('road-grid');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
  });
});

describe('Flux on InfluxDB 2.x in the browser', { timeout: scaled(180_000) }, () => {
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) }),
    seed: (peer) => influx2Write(peer, ['road,host=a v=1 1767225600']),
    connections: (peer) => [
      influx2Connection('e2e-road-flux', 'e2e road flux', peer, { defaultQueryLanguage: 'Flux' }),
    ],
    shots: SHOTS,
  });

  it('runs a Flux text that names its bucket without one picked, and marks a Flux error', async (t) => {
    const { peer, page, row } = suite;
    if (!peer) return t.skip('InfluxDB 2.x is not built here');
    await row('e2e road flux').first().dblclick();
    await findTreeRow(page, peer.bucket);
    await queryTab(
      page,
      'e2e road flux',
      null,
      `from(bucket: "${peer.bucket}")\n  |> range(start: 2026-01-01T00:00:00Z, stop: 2026-01-02T00:00:00Z)\n  |> filter(fn: (r) => r._measurement == "road")`,
    );
    assert.equal(
      await page
        .locator('[data-testid="database-select"]')
        .innerText()
        .then((text) => text.includes(peer.bucket)),
      false,
    );
    assert.equal(await page.locator('[data-testid="run-query"]').isEnabled(), true);
    assert.match(await runInPage(page), /Query succeeded: 1 row\b/);

    await page.locator('[data-testid="active-editor"] .cm-content').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText(`from(bucket: "${peer.bucket}")\n  |> range(start: -1h)\n  |> nosuch()`);
    const toast = await runInPage(page);
    assert.doesNotMatch(toast, /\{"|failed:.*failed:/i);
    const mark = page.locator('[data-testid="active-editor"] .cm-lintRange-error');
    await mark.waitFor();
    assert.equal(await mark.innerText(), 'nosuch');
  });
});

describe('IoTDB failures in the browser', { timeout: scaled(300_000) }, () => {
  const STORAGE = 'root.e2e_road';
  const suite = workbenchSuite({
    peer: () =>
      scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { install: true, timeout: scaled(180_000) }),
    connections: (peer) => [iotdbConnection('e2e-road-iot', 'e2e road iot', peer)],
    connect: async (program) => {
      await program.ipc('connect_to_database', { connectionId: 'e2e-road-iot' });
      await program.ipc('execute_query', {
        request: { connectionId: 'e2e-road-iot', database: 'root', query: `CREATE DATABASE ${STORAGE}` },
      });
    },
    shots: SHOTS,
  });

  it('calls a failed SELECT a query failure and marks where the server points', async (t) => {
    const { peer, page, row } = suite;
    if (!peer) return t.skip('IoTDB is not installed');
    await row('e2e road iot')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await connectionOpen(page, 'e2e road iot');
    await (await findTreeRow(page, STORAGE)).dblclick();
    await queryTab(page, 'e2e road iot', STORAGE, `SELECT s1 FRM ${STORAGE}.d1`);
    const toast = await runInPage(page);
    assert.doesNotMatch(toast, /update|更新/i);
    const mark = page.locator('[data-testid="active-editor"] .cm-lintRange-error');
    await mark.waitFor();
    assert.equal(await mark.innerText(), 'FRM');
    assert.match(
      await page.locator('[data-testid="data-view-0"] [data-testid="result-error"]').innerText(),
      /^Error occurred while parsing SQL to physical plan: line 1:10 /,
    );
    await screenshotsOf(page, 'road-iotdb-error');
  });
});

const screenshotsOf = (page, name) => screenshotsInPageLanguage(page, SHOTS, name);
