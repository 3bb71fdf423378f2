// What the information screens and the result grid show, in Chromium against the real program in
// browser mode and a real InfluxDB 1.x: the series count of a measurement written into two shard
// groups is the server's listing (each series once), Ctrl+4 opens the connection's databases with
// the chosen one's information, a float cell shows the chosen places and copies its full value, a
// failed statement says its failure once, and a row count of one reads in the singular.
import assert from 'node:assert/strict';
import path from 'node:path';
import { tmpdir } from 'node:os';
import { describe, it } from 'node:test';

import {
  clickMenuItem,
  clipboardText,
  connectionOpen,
  findTreeRow,
  influx1Connection,
  influx2Connection,
  influx2Write,
  influx1Database,
  influx1Peer,
  influx1Query,
  openDatabase,
  queryTab,
  scriptPeer,
  runInPage,
  scaled,
  screenshotsInPageLanguage,
  setEditorText,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.TESSALINE_SHOTS || path.join(tmpdir(), 'tessaline-shots', 'screen-figures');
const DATABASE = 'e2e_screen_figures_db';
const CONNECTION = 'e2e screen figures';
const SERIES = 20;
const READING = 21.533333333333335;

describe('figures and grids as the server holds them', { timeout: scaled(300_000) }, () => {
  let peer;
  let program;
  let page;
  const suite = workbenchSuite({
    peer: influx1Peer,
    // Each series now and eight days ago: two shard groups of the default policy's seven days.
    seed: (started) => {
      const now = BigInt(Date.now()) * 1_000_000n;
      const old = now - 8n * 86_400n * 1_000_000_000n;
      const lines = Array.from({ length: SERIES }, (_, index) => [
        `reading,host=h${index + 1} v=${READING + index} ${now}`,
        `reading,host=h${index + 1} v=${index} ${old}`,
      ]).flat();
      return influx1Database(started, DATABASE, lines);
    },
    shots: SHOTS,
    env: { TESSALINE_TEST_HOOKS: '1' },
    connections: (started) => [influx1Connection('e2e-screen-figures', CONNECTION, started.port)],
    // The shared server's tree stays as short as it was.
    cleanup: async () => {
      await influx1Query(peer, `DROP DATABASE "${DATABASE}"`);
    },
    page: { permissions: ['clipboard-read', 'clipboard-write'] },
    open: async (started) => {
      ({ peer, program, page } = started);
      // The shared server lists many databases: the tree is scrolled to this one.
      await page.goto(program.url);
      await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
      await page.locator('[data-testid="tree-row"]', { hasText: CONNECTION }).first().waitFor();
      await connectionOpen(page, CONNECTION);
      await (await findTreeRow(page, DATABASE)).dblclick();
    },
  });

  it('counts each series of a measurement once, however many shards hold it', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const listed = await influx1Query(peer, 'SHOW SERIES FROM "reading"', DATABASE);
    assert.equal(listed.series[0].values.length, SERIES);
    await findTreeRow(page, 'reading');
    await treeMenuAction(page, 'reading', 'table_info');
    const info = page.locator('[data-testid="table-info-dialog"]');
    const figure = info.locator('[data-figure="series"]');
    await until(async () => new RegExp(`\\b${SERIES}\\b`).test(await figure.innerText()), `${SERIES} series`);
    assert.doesNotMatch(await figure.innerText(), new RegExp(`\\b${SERIES * 2}\\b`));
    await screenshotsInPageLanguage(page, SHOTS, 'table-info-series');
    await page.keyboard.press('Escape');
    await info.waitFor({ state: 'detached' });
  });

  it("opens the connection's databases on Ctrl+4, on the chosen database's information", async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    await queryTab(page, CONNECTION, DATABASE);
    await page.keyboard.press('Control+4');
    const sheet = page.locator('[data-testid="databases-sheet"]');
    await sheet.locator(`[data-database="${DATABASE}"]`).waitFor({ timeout: scaled(15_000) });
    const info = page.locator('[data-testid="database-info-dialog"]');
    await info.waitFor();
    assert.match(await info.innerText(), new RegExp(DATABASE));
    await until(
      async () => new RegExp(`\\b${SERIES}\\b`).test(await info.locator('[data-figure="series"]').innerText()),
      'the database counts its series',
    );
    await screenshotsInPageLanguage(page, SHOTS, 'database-info-from-keys');
    await page.keyboard.press('Escape');
    await info.waitFor({ state: 'detached' });
    await screenshotsInPageLanguage(page, SHOTS, 'databases-sheet');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
  });

  it('shows a float to the chosen places and copies all of its digits', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    await setEditorText(page, `SELECT "v" FROM "reading" WHERE "host" = 'h1' AND time > now() - 1d`);
    assert.match(await runInPage(page), /1 row\b/);
    const view = page.locator('[data-testid="data-view-0"]');
    await view.locator('[data-testid="glide-grid"]').waitFor();
    await view.locator('[data-testid="copy-format"]').click();
    await page.getByRole('option', { name: 'Text', exact: false }).first().click();
    await screenshotsInPageLanguage(page, SHOTS, 'grid-float-places');
    // The time cell of the first row (after the row markers), then the value beside it.
    const box = await view.locator('[data-testid="glide-grid"]').boundingBox();
    await page.mouse.click(box.x + 32 + 20, box.y + 32 + 14);
    await page.keyboard.press('ArrowRight');
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await page.keyboard.press('Control+c');
    const copied = await clipboardText(page);
    assert.deepEqual(copied.split('\n'), ['v', String(READING)]);
  });

  it('takes the decimal places from the query settings', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const settings = page.locator('[data-testid="settings-dialog"]');
    const open = async () => {
      await page.click('[data-testid="toolbar-settings"]');
      await page.click('[data-testid="settings-menu"] [data-tab="query"]');
      await page.locator('[data-testid="settings-page-query"]').waitFor();
    };
    await open();
    await page.locator('[data-testid="form-float_precision"]').click();
    await page.getByRole('option', { name: '2', exact: true }).click();
    await screenshotsInPageLanguage(page, SHOTS, 'settings-float-places');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    await open();
    assert.equal((await page.locator('[data-testid="form-float_precision"]').innerText()).trim(), '2');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    await runInPage(page);
    await screenshotsInPageLanguage(page, SHOTS, 'grid-float-two-places');
  });

  it("keeps a toast clear of a chart's axes", async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    await setEditorText(page, `SELECT "v" FROM "reading" WHERE time > now() - 10d GROUP BY "host"`);
    await runInPage(page);
    await page.locator('[data-testid="result-tab-visualization-0"]').click();
    const chart = page.locator('[data-testid="result-panel"] [_echarts_instance_]').first();
    await chart.waitFor();
    // A toast while the chart is shown: the connection test's.
    await page.evaluate(() => {
      for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
    });
    await clickMenuItem(program, 'test_connection');
    const toast = page.locator('[data-sonner-toast][data-mounted="true"]:not([data-seen])').first();
    await toast.waitFor();
    let last = null;
    let box = null;
    await until(async () => {
      box = await toast.boundingBox();
      const still = !!last && !!box && Math.abs(box.y - last.y) < 0.5 && Math.abs(box.x - last.x) < 0.5;
      last = box;
      return still;
    }, 'the toast settles');
    const frame = await chart.boundingBox();
    // The axes run along the chart's bottom and sides.
    const BAND = 64;
    const bands = [
      {
        left: frame.x,
        right: frame.x + frame.width,
        top: frame.y + frame.height - BAND,
        bottom: frame.y + frame.height,
      },
      { left: frame.x, right: frame.x + BAND, top: frame.y, bottom: frame.y + frame.height },
      {
        left: frame.x + frame.width - BAND,
        right: frame.x + frame.width,
        top: frame.y,
        bottom: frame.y + frame.height,
      },
    ];
    for (const band of bands) {
      const apart =
        box.x >= band.right || box.x + box.width <= band.left || box.y >= band.bottom || box.y + box.height <= band.top;
      assert.ok(apart, `the toast ${JSON.stringify(box)} covers the axes ${JSON.stringify(band)}`);
    }
    await screenshotsInPageLanguage(page, SHOTS, 'toast-beside-chart');
  });

  it('says a failed statement once and names no unknown kind', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    await setEditorText(page, 'SELEC nothing');
    await runInPage(page);
    const panel = page.locator('[data-testid="result-panel"]');
    await panel.locator('[data-testid="result-error"]').first().waitFor();
    const text = await panel.innerText();
    assert.doesNotMatch(text, /UNKNOWN/);
    const failure = (await panel.locator('[data-testid="result-error"]').first().innerText()).trim();
    assert.ok(failure.length > 0);
    assert.equal(text.split(failure).length - 1, 1, `the failure once: ${text}`);
    await screenshotsInPageLanguage(page, SHOTS, 'failed-statement');
  });

  it('shows the same screens in Chinese', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    await clickMenuItem(program, 'lang_chinese');
    await until(async () => (await page.locator('html').getAttribute('lang')) === 'zh-CN', 'the page is Chinese');
    await setEditorText(page, `SELECT "v" FROM "reading" WHERE "host" = 'h1' AND time > now() - 1d`);
    await runInPage(page);
    await page.locator('[data-testid="data-view-0"] [data-testid="glide-grid"]').waitFor();
    await screenshotsInPageLanguage(page, SHOTS, 'grid-float-places');
    await page.keyboard.press('Control+4');
    const info = page.locator('[data-testid="database-info-dialog"]');
    await info.waitFor();
    await until(async () => /序列/.test(await info.innerText()), 'the information is in Chinese');
    await screenshotsInPageLanguage(page, SHOTS, 'database-info-from-keys');
    await page.keyboard.press('Escape');
    await info.waitFor({ state: 'detached' });
    const sheet = page.locator('[data-testid="databases-sheet"]');
    assert.match(await sheet.innerText(), /的数据库/);
    await screenshotsInPageLanguage(page, SHOTS, 'databases-sheet');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    await page.click('[data-testid="toolbar-settings"]');
    await page.click('[data-testid="settings-menu"] [data-tab="query"]');
    const places = page.locator('[data-testid="settings-page-query"]');
    await until(async () => /小数位数/.test(await places.innerText()), 'the setting is in Chinese');
    await screenshotsInPageLanguage(page, SHOTS, 'settings-float-places');
    await page.keyboard.press('Escape');
    await clickMenuItem(program, 'lang_english');
  });
});

describe('a Flux result grid in a code font', { timeout: scaled(240_000) }, () => {
  const MEASUREMENT = `e2e_screen_flux_${process.pid}`;
  let peer;
  let program;
  let page;
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) }),
    seed: async (started) => {
      const now = Math.floor(Date.now() / 1000);
      await influx2Write(started, [`${MEASUREMENT},host=a note="r |> f => a == b != c",v=${READING} ${now}`]);
    },
    shots: SHOTS,
    connections: (started) => [influx2Connection('e2e-screen-flux', 'e2e screen flux', started)],
    // The shared bucket keeps no measurement of this run.
    cleanup: async () => {
      await fetch(
        `http://127.0.0.1:${peer.port}/api/v2/delete?org=${encodeURIComponent(peer.org)}&bucket=${encodeURIComponent(peer.bucket)}`,
        {
          method: 'POST',
          headers: { Authorization: `Token ${peer.token}`, 'Content-Type': 'application/json' },
          body: JSON.stringify({
            start: '1970-01-01T00:00:00Z',
            stop: '2100-01-01T00:00:00Z',
            predicate: `_measurement="${MEASUREMENT}"`,
          }),
        },
      );
    },
    open: async (started) => {
      ({ peer, program, page } = started);
      // A code font that draws those signs as ligatures where it may.
      const current = await program.ipc('get_user_preferences');
      const next = structuredClone(current.body);
      next.accessibility.font_family = 'jetbrains-mono';
      assert.equal((await program.ipc('update_user_preferences', { preferences: next })).status, 200);
      await openDatabase(page, program, 'e2e screen flux', peer.bucket, { language: 'en-US' });
    },
  });

  it('draws the times and the code signs of a Flux table as they are', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
    await queryTab(page, 'e2e screen flux', peer.bucket);
    await setEditorText(
      page,
      `from(bucket: "${peer.bucket}") |> range(start: -1h) |> filter(fn: (r) => r._measurement == "${MEASUREMENT}")`,
    );
    await runInPage(page);
    const grid = page.locator('[data-testid="data-view-0"] [data-testid="glide-grid"]');
    await grid.waitFor();
    // The chosen family joins signs: the grid draws in a plain code font instead.
    assert.match(await grid.getAttribute('data-font'), /DejaVu Sans Mono/);
    await screenshotsInPageLanguage(page, SHOTS, 'flux-grid-code-font');
  });
});
