// Results as pictures in Chromium against the real program in browser mode and a real InfluxDB
// 1.x: a SELECT drawn as every chart type, its series picked in the field menu, a chart written
// as PNG at the save dialog's path, the insights matching the rows, and the visualization
// panel's saved chart surviving a reload. Screenshots of each chart type, light and dark, and of
// the views in zh-CN go to $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  connectionOpen,
  createConnections,
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx2Connection,
  influx2Write,
  iotdbClient,
  iotdbConnection,
  newWorkbenchPage,
  runInNewTab,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_charts_db';
const POINTS = 120;
const BASE = Date.UTC(2026, 0, 1);

/**
 * 120 points of cpu one second apart: usage climbs in the newer half, idle is constant, and
 * status takes three texts; five points of mem.
 */
async function seed(peer) {
  const lines = [];
  for (let index = 0; index < POINTS; index += 1) {
    const usage = index < POINTS - 50 ? 10 + (index % 5) : 40 + (index % 5);
    const status = ['ok', 'warn', 'fail'][index % 3];
    lines.push(`cpu,host=h${index % 2} usage=${usage},idle=50,status="${status}" ${(BASE + index * 1000) * 1e6}`);
  }
  for (let index = 0; index < 5; index += 1) lines.push(`mem free=${1000 + index} ${(BASE + index * 1000) * 1e6}`);
  // Two sensors every 20 minutes for three hours: what a GROUP BY time and tag sums up.
  for (let index = 0; index < 9; index += 1) {
    for (const [sensor, offset] of [
      ['a', 0],
      ['b', 5],
    ]) {
      lines.push(`temp,sensor=${sensor} temperature=${20 + offset + index * 0.5} ${(BASE + index * 1_200_000) * 1e6}`);
    }
  }
  await influx1Database(peer, DATABASE, lines);
}

/** The chart's series as the page drew them: names, point counts and sums of the values. */
async function drawn(chart) {
  const [names, points, sums] = await Promise.all(
    ['data-series', 'data-series-points', 'data-series-sums'].map((name) => chart.getAttribute(name)),
  );
  const counts = points.split('\n').map(Number);
  const totals = sums.split('\n').map(Number);
  return names.split('\n').map((name, index) => ({ name, points: counts[index], sum: totals[index] }));
}

/** Series named and summed as a test expects them, the sums to twelve digits as the page writes them. */
function expected(series) {
  return series.map(({ name, values }) => ({
    name,
    points: values.length,
    sum: Number(values.reduce((total, value) => total + value, 0).toPrecision(12)),
  }));
}

describe('result charts, insights and the chart list in the browser', { timeout: scaled(300_000) }, () => {
  let peer;
  let program;
  let browser;
  let page;
  workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port']),
    seed,
    shots: SHOTS,
    env: { TESSALINE_TEST_HOOKS: '1' },
    connections: (started) => [influx1Connection('e2e-charts', 'e2e charts', started.port, { timeout: 10 })],
    page: { language: 'en-US', locale: 'en-US', timezoneId: 'UTC' },
    open: async (suite) => {
      ({ peer, program, browser, page } = suite);
      await openWorkbench();
    },
  });

  const chart = () => page.locator('[data-testid="result-chart"]');

  /** A fresh browser context whose page speaks `locale` in the time zone `timezoneId`, on the workbench. */
  async function openContext(locale, timezoneId = 'UTC') {
    await page.context().close();
    page = await newWorkbenchPage(browser, program, { language: locale, locale, timezoneId });
    await openWorkbench();
  }

  /** Opens the visualization panel unless it is open already. */
  async function openChartList() {
    const panel = page.locator('[data-testid="chart-list-panel"]');
    if (!(await panel.isVisible())) await page.getByTestId('function-visualization').click();
    await panel.waitFor();
    return panel;
  }

  /** The workbench with the seeded database open; a shared server lists many, and the tree is scrolled to it. */
  async function openWorkbench() {
    // The address differs from the shown one only in its key fragment: going to it does not load
    // the page again, reloading it does.
    const shown = page.url().startsWith(program.origin);
    await page.goto(program.url);
    if (shown) await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
    await connectionOpen(page, 'e2e charts');
    await (await findTreeRow(page, DATABASE)).dblclick();
  }

  const screenshots = (name) => screenshotsInBothThemes(page, SHOTS, name);

  /** A query tab on the seeded database running `text`; waits for the result panel. */
  const runQuery = (text, { connection = 'e2e charts', database = DATABASE } = {}) =>
    runInNewTab(page, text, { connection, database });

  async function painted() {
    await page.waitForFunction(
      () => document.querySelector('[data-testid="result-chart"]')?.dataset.chartState === 'painted',
      null,
      { timeout: scaled(15_000) },
    );
  }

  /** Clicks the field's entry of the field menu and closes the menu again. */
  async function toggleField(field) {
    await page.locator('[data-testid="chart-fields"]').click();
    await page.locator(`[data-field="${field}"]`).click();
    await page.keyboard.press('Escape');
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });
  }

  async function chooseType(type) {
    // The menu closing from the last choice may swallow the first press.
    await until(async () => {
      if (!(await page.locator('[role="menu"]').isVisible())) await page.locator('[data-testid="chart-type"]').click();
      return page.locator(`[data-chart-type="${type}"]`).isVisible();
    }, 'the chart type menu open');
    await page.locator(`[data-chart-type="${type}"]`).click();
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });
    await painted();
  }

  it('draws the SELECT as a line chart and redraws it with the series picked', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await runQuery('SELECT usage, idle, status FROM cpu');
    await page.locator('[data-testid="result-tab-visualization-0"]').click();
    await painted();
    assert.equal(await chart().getAttribute('data-series'), 'usage\nidle');
    assert.equal(Number(await chart().getAttribute('data-points')), POINTS * 2);
    // SELECT usage, idle, status: the text field splits nothing.
    const fields = page.locator('[data-testid="chart-fields"]');
    assert.equal((await fields.innerText()).trim(), 'Fields (2/2)');
    await toggleField('idle');
    await until(
      async () => (await chart().getAttribute('data-series')) === 'usage',
      'the chart redrawn with usage only',
    );
    assert.equal((await fields.innerText()).trim(), 'Fields (1/2)');
    // The last ticked field stays ticked.
    await toggleField('usage');
    await page.waitForTimeout(300);
    assert.equal(await chart().getAttribute('data-series'), 'usage');
    await toggleField('idle');
    await until(async () => (await chart().getAttribute('data-series')) === 'usage\nidle', 'both series again');
    // An alias names the series; Escape in the alias box removes it again.
    await page.locator('[data-testid="chart-fields"]').click();
    await page.locator('[data-field="usage"] + button').click();
    await page.locator('[data-testid="chart-alias-input"]').fill('CPU %');
    await page.keyboard.press('Enter');
    await until(async () => (await chart().getAttribute('data-series')) === 'CPU %\nidle', 'the alias drawn');
    assert.match(await page.locator('[data-field="usage"]').innerText(), /CPU % \(usage\)/);
    await page.locator('[data-field="usage"] + button').click();
    await page.keyboard.press('Escape');
    await until(async () => (await chart().getAttribute('data-series')) === 'usage\nidle', 'the alias removed');
    await page.keyboard.press('Escape');
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });
    // A custom title: Enter keeps it.
    await page.locator('[data-testid="chart-title"]').click();
    await page.locator('[data-testid="chart-title-input"]').fill('Load');
    await page.keyboard.press('Enter');
    assert.equal((await page.locator('[data-testid="chart-title"]').innerText()).trim(), 'Load');
    await page.locator('[data-testid="chart-title"]').click();
    await page.keyboard.press('Escape');
    assert.equal((await page.locator('[data-testid="chart-title"]').innerText()).trim(), 'Edit title');
    assert.deepEqual(page.pageErrors, []);
  });

  it('draws every chart type of the result', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    // A taller result panel, as one looks at a chart.
    const handle = await page.locator('[data-panel-resize-handle-id][data-panel-group-direction="vertical"]').first();
    const box = await handle.boundingBox();
    if (box) {
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y - 250, { steps: 5 });
      await page.mouse.up();
    }
    for (const type of ['line', 'area', 'bar', 'scatter', 'heatmap', 'radar', 'pie', 'category-bar', 'category-pie']) {
      await chooseType(type);
      if (type === 'category-bar' || type === 'category-pie') {
        assert.equal(await chart().getAttribute('data-series'), 'status', type);
      }
      if (type === 'pie' || type === 'radar') await page.locator('[data-testid="chart-time-point"]').waitFor();
      await screenshots(`result-chart-${type}`);
    }
    await chooseType('line');
  });

  it('writes the chart as a PNG at the path the save dialog answers', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const target = path.join(program.home, 'chart.png');
    const answer = await fetch(`${program.origin}/test/dialog`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
      body: JSON.stringify(target),
    });
    assert.equal(answer.status, 200);
    await page.locator('[data-testid="chart-export"]').click();
    await until(
      () =>
        stat(target).then(
          () => true,
          () => false,
        ),
      'the PNG written',
    );
    await page.getByText('Chart exported').first().waitFor();
    const bytes = await readFile(target);
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    // Twice the pixel density of the drawn chart.
    const width = bytes.readUInt32BE(16);
    const drawn = await chart().evaluate((element) => element.clientWidth);
    assert.equal(width, drawn * 2);
  });

  it('lists the insights that the rows hold', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await page.locator('[data-testid="result-tab-insights"]').click();
    await page.locator('[data-testid="insight-card"]').first().waitFor();
    const cards = await page.locator('[data-testid="insight-card"]').evaluateAll((elements) =>
      elements.map((element) => ({
        key: element.dataset.insight,
        text: element.querySelector('[data-testid="insight-description"]').textContent,
      })),
    );
    const byKey = Object.fromEntries(cards.map((card) => [card.key, card.text]));
    assert.equal(byKey['timeSeries.secondLevelSampling'], 'Points are about 1.0 seconds apart.');
    assert.equal(byKey['timeSeries.shortTimeSpan'], `The data covers ${((POINTS - 1) / 60).toFixed(1)} minutes.`);
    assert.equal(byKey['numericFields.constantField'], 'idle always has the value 50.');
    assert.equal(byKey['categoricalFields'], 'These fields have few distinct values and suit grouping: status');
    assert.equal(byKey['dataQuality.noNullFields'], 'No field has a null value.');
    assert.equal(byKey['uniqueIdentifierFields'], 'Every row has its own value in: time');
    // The last 100 usage values: 50 of 10..14 then 50 of 40..44, mean 12 then 42.
    assert.equal(byKey['significantTrendUp'], 'usage rose by 250.0% over the latest points.');
    // Lowest confidence first.
    const confidences = await page
      .locator('[data-testid="insight-card"]')
      .evaluateAll((elements) => elements.map((element) => Number(element.textContent.match(/(\d+)%\s*$/)[1])));
    assert.deepEqual(
      confidences,
      [...confidences].sort((a, b) => a - b),
    );
    const badge = await page.locator('[data-testid="result-tab-insights"]').innerText();
    assert.match(badge, new RegExp(`${cards.length}$`));
    await screenshots('result-insights');
  });

  it('draws a GROUP BY time and tag as one series per tag set, as the server answered it', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const statement =
      `SELECT mean(temperature) FROM temp WHERE time >= '2026-01-01T00:00:00Z' AND time < '2026-01-01T04:00:00Z' ` +
      'GROUP BY time(1h), sensor';
    await runQuery(statement);
    // The statistics and insights of an aggregate, as of any result of data.
    for (const tab of ['statistics', 'insights', 'visualization-0']) {
      await page.locator(`[data-testid="result-tab-${tab}"]`).waitFor();
    }
    await page.locator('[data-testid="result-tab-visualization-0"]').click();
    await painted();
    const answer = await (
      await fetch(`http://127.0.0.1:${peer.port}/query?db=${DATABASE}&q=${encodeURIComponent(statement)}`)
    ).json();
    const series = answer.results[0].series.map((one) => ({
      name: `mean(temperature) {sensor=${one.tags.sensor}}`,
      values: one.values.map(([, value]) => value).filter((value) => value !== null),
    }));
    assert.equal(series.length, 2);
    assert.deepEqual(await drawn(chart()), expected(series));
    await screenshots('result-chart-group-by');
    // Zooming in with the wheel draws the window: a narrower window, fewer points.
    const box = await chart().boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.45);
    for (let step = 0; step < 4; step += 1) await page.mouse.wheel(0, -300);
    await until(async () => (await chart().getAttribute('data-zoom')) !== '0-100', 'the chart zoomed in');
    const [start, end] = (await chart().getAttribute('data-zoom')).split('-').map(Number);
    assert.ok(end - start < 60, `${start}-${end}`);
    await page.locator('[data-testid="result-tab-statistics"]').click();
    await page.locator('[data-testid="statistics-view"]').getByText('mean', { exact: true }).waitFor();
    await screenshots('result-statistics-group-by');
  });

  it('warms the panel and a chart out of sight at idle and leaves nothing behind', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const fresh = await newWorkbenchPage(browser, program, { language: 'en-US', locale: 'en-US', timezoneId: 'UTC' });
    try {
      // The hidden hosts are the body's inert children: each one added and removed is counted.
      await fresh.addInitScript(() => {
        const hosts = { added: 0, removed: 0 };
        window.__warmHosts = hosts;
        new MutationObserver((changes) => {
          for (const change of changes) {
            for (const node of change.addedNodes) if (node.inert) hosts.added += 1;
            for (const node of change.removedNodes) if (node.inert) hosts.removed += 1;
          }
        }).observe(document, { childList: true, subtree: true });
      });
      await fresh.goto(program.url);
      await fresh.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
      const warmed = (count) =>
        fresh.evaluate(
          (hosts) => window.__warmHosts.added >= hosts && window.__warmHosts.removed === window.__warmHosts.added,
          count,
        );
      await until(() => warmed(1), 'the panel warmed and gone', 30_000);
      // A page that has run nothing does not hold the chart's code: the chart waits for a first result.
      await new Promise((done) => setTimeout(done, 3_000));
      assert.equal(await fresh.evaluate(() => window.__warmHosts.added), 1);
      await connectionOpen(fresh, 'e2e charts');
      await (await findTreeRow(fresh, DATABASE)).dblclick();
      await runInNewTab(fresh, `SELECT * FROM cpu LIMIT 5`, { connection: 'e2e charts', database: DATABASE });
      await until(() => warmed(2), 'the chart warmed and gone after the first result', 30_000);
      assert.deepEqual(await fresh.evaluate(() => document.querySelectorAll('body > [inert]').length), 0);
      assert.deepEqual(fresh.pageErrors, []);
    } finally {
      await fresh.context().close();
    }
  });

  it('keeps a chart of the visualization panel across a reload, then deletes it', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const panel = await openChartList();
    await page.locator('[data-testid="chart-list-create"]').click();
    const dialog = page.locator('[data-testid="chart-create-dialog"]');
    // A loaded machine may still be moving the dialog in or the list out: the clicks wait until
    // the page has finished its own animations, so that no overlay stands over what they aim at.
    const settledDialog = () =>
      dialog.evaluate((element) =>
        Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)),
      );
    await settledDialog();
    await dialog.getByLabel('Chart title').fill('CPU usage');
    await dialog.locator('[data-testid="chart-form-database"]').click();
    await page.getByRole('option', { name: DATABASE }).click();
    await page.locator('[role="listbox"]').waitFor({ state: 'detached' });
    await dialog.getByLabel('Query').fill('SELECT usage FROM cpu');
    await settledDialog();
    await dialog.locator('[data-testid="chart-form-submit"]').click();
    await dialog.waitFor({ state: 'detached' });
    await panel.locator('[data-testid="saved-chart"]').waitFor();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="saved-chart-canvas"]')?.dataset.chartState === 'painted',
    );
    await screenshots('chart-list');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('visualization-charts')));
    assert.equal(stored.length, 1);
    assert.equal(stored[0].title, 'CPU usage');
    assert.equal(stored[0].options.series[0].data.length, POINTS);

    await openWorkbench();
    await openChartList();
    await panel.locator('[data-testid="saved-chart"]').waitFor();
    assert.equal(await panel.locator('[data-testid="saved-chart-title"]').innerText(), 'CPU usage');
    await page.waitForFunction(
      () => document.querySelector('[data-testid="saved-chart-canvas"]')?.dataset.points === String(120),
    );
    await panel.locator('[data-testid="chart-list-search"]').fill('cpu');
    assert.equal(await panel.locator('[data-testid="saved-chart"]').count(), 1);
    await panel.locator('[data-testid="chart-list-search"]').fill('memory');
    await panel.getByText('No matching charts').waitFor();
    await panel.locator('[data-testid="chart-list-search"]').fill('');

    // Refreshing runs the query again on the chart's own connection and stores the new time.
    await panel.locator('[data-testid="saved-chart-menu"]').click();
    await page.locator('[data-action="refresh"]').click();
    await page.getByText('Chart refreshed').first().waitFor();
    const refreshed = JSON.parse(await page.evaluate(() => localStorage.getItem('visualization-charts')));
    assert.ok(Date.parse(refreshed[0].updatedAt) > Date.parse(stored[0].updatedAt));
    assert.equal(refreshed[0].options.series[0].data.length, POINTS);
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });

    // Renaming keeps the chart and its data under the new title, after a reload too.
    await panel.locator('[data-testid="saved-chart-menu"]').click();
    await page.locator('[data-action="rename"]').click();
    const rename = page.locator('[data-testid="chart-rename-dialog"]');
    await rename.locator('#chart-rename-title').fill('CPU load');
    await rename.locator('[data-testid="chart-rename-save"]').click();
    await rename.waitFor({ state: 'detached' });
    const renamed = JSON.parse(await page.evaluate(() => localStorage.getItem('visualization-charts')));
    assert.equal(renamed[0].title, 'CPU load');
    assert.equal(renamed[0].options.series[0].data.length, POINTS);
    await openWorkbench();
    await openChartList();
    await until(
      async () => (await panel.locator('[data-testid="saved-chart-title"]').innerText()) === 'CPU load',
      'the new title after a reload',
    );

    await panel.locator('[data-testid="saved-chart-menu"]').click();
    await page.locator('[data-action="delete"]').click();
    await panel.getByText('No charts yet').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('visualization-charts')), '[]');
  });

  it('draws a 2.x Flux answer table by table and an IoTDB aggregate, as the servers answered them', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const v2 = await scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], {
      timeout: scaled(90_000),
    });
    const iotdb = await scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { timeout: scaled(300_000) });
    if (!v2 || !iotdb) return t.skip('InfluxDB 2.x or IoTDB is not available here');
    const device = 'root.e2e_charts53.d1';
    try {
      // Two fields of two hosts: four tables, each its own series; one line through them zig-zags.
      const lines = [];
      for (let index = 0; index < 6; index += 1) {
        for (const [host, offset] of [
          ['a', 0],
          ['b', 100],
        ]) {
          lines.push(`chart53,host=${host} v=${index * 2 + offset},w=${50 - index + offset} ${BASE + index * 1000}`);
        }
      }
      await influx2Write(v2, lines, 'ms');
      await createConnections(
        program,
        influx2Connection('e2e-charts-v2', 'e2e charts v2', v2, { defaultQueryLanguage: 'Flux' }),
        iotdbConnection('e2e-charts-iotdb', 'e2e charts iotdb', iotdb),
      );
      await iotdbClient(
        iotdb,
        [
          'CREATE DATABASE root.e2e_charts53',
          ...Array.from(
            { length: 8 },
            (_, index) =>
              `INSERT INTO ${device}(timestamp, temperature) VALUES (${BASE + index * 1000}, ${20 + index * 1.5})`,
          ),
        ],
        { tolerate: ['already'] },
      );

      // The servers' own answers: the 2.x query API's tables, the IoTDB client's rows.
      const flux =
        `from(bucket: "${v2.bucket}") |> range(start: 2025-12-31T00:00:00Z, stop: 2026-01-02T00:00:00Z)` +
        ' |> filter(fn: (r) => r._measurement == "chart53")';
      const csv = await (
        await fetch(`http://127.0.0.1:${v2.port}/api/v2/query?org=${v2.org}`, {
          method: 'POST',
          headers: {
            Authorization: `Token ${v2.token}`,
            'Content-Type': 'application/vnd.flux',
            Accept: 'application/csv',
          },
          body: flux,
        })
      ).text();
      const [header, ...records] = csv
        .trim()
        .split(/\r?\n/)
        .map((line) => line.split(','));
      const at = (name) => header.indexOf(name);
      const tables = new Map();
      for (const record of records.filter(
        (cells) => cells.length === header.length && cells[at('table')] !== 'table',
      )) {
        const table = tables.get(record[at('table')]) ?? {
          field: record[at('_field')],
          host: record[at('host')],
          values: [],
        };
        table.values.push(Number(record[at('_value')]));
        tables.set(record[at('table')], table);
      }
      assert.equal(tables.size, 4);
      const fluxSeries = ['v', 'w'].flatMap((field) =>
        [...tables.values()]
          .filter((table) => table.field === field)
          .map((table) => ({ name: `${field} {host=${table.host}}`, values: table.values })),
      );
      const aggregate = `SELECT avg(temperature), max_value(temperature) FROM ${device} GROUP BY ([${BASE}, ${BASE + 8000}), 2s)`;
      const rows = await iotdbClient(iotdb, [aggregate], { query: true });
      const iotdbSeries = rows.columns
        .filter((column) => column !== 'Time')
        .map((column, index) => ({ name: column, values: rows.map((cells) => Number(cells[index])) }));
      assert.equal(iotdbSeries.length, 2);

      const cases = [
        { connection: 'e2e charts v2', database: v2.bucket, statement: flux, series: fluxSeries },
        { connection: 'e2e charts iotdb', database: 'root.e2e_charts53', statement: aggregate, series: iotdbSeries },
      ];
      await page.reload();
      for (const { connection, database, statement, series } of cases) {
        await connectionOpen(page, connection);
        // A shared server may list many databases: the tree is scrolled to this one.
        await (await findTreeRow(page, database)).dblclick();
        await runQuery(statement, { connection, database });
        for (const tab of ['statistics', 'insights']) await page.locator(`[data-testid="result-tab-${tab}"]`).waitFor();
        await page.locator('[data-testid="result-tab-visualization-0"]').click();
        await painted();
        assert.deepEqual(await drawn(chart()), expected(series), connection);
        await screenshots(`result-chart-${connection.replace(/ /g, '-')}`);
      }
    } finally {
      await iotdbClient(iotdb, ['DELETE DATABASE root.e2e_charts53'], { tolerate: ['not exist', 'does not'] });
    }
  });

  it('shows the chart and insight views in Chinese', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await openContext('zh-CN', 'Asia/Shanghai');
    await runQuery('SELECT usage, idle, status FROM cpu');
    await page.locator('[data-testid="result-tab-visualization-0"]').click();
    await painted();
    assert.equal((await page.locator('[data-testid="chart-fields"]').innerText()).trim(), '字段 (2/2)');
    await screenshots('result-chart-zh');
    // Times are the user's: the last row, 00:01:59 UTC, at eight hours east.
    await chooseType('pie');
    assert.match(await page.locator('[data-testid="chart-time-point"]').innerText(), /2026\/01\/01 08:01:59/);
    await chooseType('category-pie');
    await screenshots('result-chart-category-pie-zh');
    await chooseType('line');
    await page.locator('[data-testid="result-tab-insights"]').click();
    await page.locator('[data-testid="insight-card"]').first().waitFor();
    await page.getByText('数据点间隔约 1.0 秒。').waitFor();
    await screenshots('result-insights-zh');
    // An aggregate grouped by time and tag, with its views, in Chinese.
    await runQuery(
      `SELECT mean(temperature) FROM temp WHERE time >= '2026-01-01T00:00:00Z' AND time < '2026-01-01T04:00:00Z' ` +
        'GROUP BY time(1h), sensor',
    );
    await page.locator('[data-testid="result-tab-visualization-0"]').click();
    await painted();
    assert.equal(
      await chart().getAttribute('data-series'),
      'mean(temperature) {sensor=a}\nmean(temperature) {sensor=b}',
    );
    await screenshots('result-chart-group-by-zh');
    await page.locator('[data-testid="result-tab-statistics"]').click();
    await screenshots('result-statistics-group-by-zh');
    await openChartList();
    await screenshots('chart-list-zh');
  });
});
