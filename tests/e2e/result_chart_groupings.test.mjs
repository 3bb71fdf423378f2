// Every grouping of a result charted as the server answered it, in Chromium against the real
// program in browser mode and real servers: InfluxQL aggregates grouped by one and two tags,
// GROUP BY time with fill(null), fill(previous) and fill(0), fields of different sizes on axes of
// their own, Flux tables and yields (2.x), IoTDB ALIGN BY DEVICE and 3.x SQL with date_bin and a
// tag. Each chart's series are compared with the server's own rows; the chart's layout is checked
// at the window's default and smallest sizes; a result's chart is saved to the visualization
// panel and opened from it after the program restarted. Screenshots go to $E2E_SCREENSHOTS.
import assert from 'node:assert/strict';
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
const DATABASE = 'e2e_chart_groups94';
const BASE = Date.UTC(2026, 0, 1);
const MINUTE = 60_000;
const RANGE = `time >= '2026-01-01T00:00:00Z' AND time < '2026-01-01T03:00:00Z'`;

/**
 * Two hosts in two data centres, a point every ten minutes from 00:00 to 00:50 and from 02:00 to
 * 02:50: the half hours from 01:00 to 01:59 have no data. usage is a percentage, pressure about
 * a thousand.
 */
async function seed(peer) {
  const lines = [];
  for (const [host, dc, offset] of [
    ['a', 'x', 0],
    ['a', 'y', 3],
    ['b', 'x', 7],
    ['b', 'y', 11],
  ]) {
    for (const start of [0, 120]) {
      for (let step = 0; step < 6; step += 1) {
        const minutes = start + step * 10;
        const usage = 10 + offset + ((minutes * 7) % 23);
        lines.push(
          `grp94,host=${host},dc=${dc} usage=${usage},pressure=${1000 + offset + step} ${(BASE + minutes * MINUTE) * 1e6}`,
        );
      }
    }
  }
  await influx1Database(peer, DATABASE, lines);
}

/** The chart's series as the page drew them: names, point counts, sums, gaps and value axes. */
async function drawn(chart) {
  const names = ['data-series', 'data-series-points', 'data-series-sums', 'data-series-gaps', 'data-series-axes'];
  const [series, points, sums, gaps, axes] = await Promise.all(names.map((name) => chart.getAttribute(name)));
  const lines = (text) => text.split('\n').map(Number);
  const [counts, totals, breaks, axis] = [points, sums, gaps, axes].map(lines);
  return series.split('\n').map((name, index) => ({
    name,
    points: counts[index],
    sum: totals[index],
    gaps: breaks[index],
    axis: axis[index],
  }));
}

/**
 * Series as a test expects them from the server's rows: `values` with null where the server has
 * none; a run of nulls between values is one gap of the line.
 */
function expected(series) {
  return series.map(({ name, values, axis = 0, line = true }) => {
    const present = values.filter((value) => value !== null);
    let gaps = 0;
    if (line) {
      const first = values.findIndex((value) => value !== null);
      const last = values.findLastIndex((value) => value !== null);
      for (let index = first + 1; index <= last; index += 1) {
        if (values[index] === null && values[index - 1] !== null) gaps += 1;
      }
    }
    return {
      name,
      points: present.length,
      sum: Number(present.reduce((total, value) => total + value, 0).toPrecision(12)),
      gaps,
      axis,
    };
  });
}

/** A series's tags as the chart names them. */
const tagsOf = (tags) =>
  Object.entries(tags)
    .map(([key, value]) => `${key}=${value}`)
    .join(', ');

/**
 * Loads the workbench and opens the seeded database: a shared server may list many databases,
 * and the tree is scrolled to it.
 */
async function openGroups(page, program) {
  // The address differs from the shown one only in its key fragment (a restarted program's
  // too): going to it does not load the page again, reloading it does.
  const shown = page.url().startsWith(program.origin);
  await page.goto(program.url);
  if (shown) await page.reload();
  await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
  await connectionOpen(page, 'e2e groups');
  await (await findTreeRow(page, DATABASE)).dblclick();
}

describe('every grouping of a result charted as the server answered it', { timeout: scaled(420_000) }, () => {
  let peer;
  let page;
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port']),
    seed,
    shots: SHOTS,
    connections: (started) => [influx1Connection('e2e-groups', 'e2e groups', started.port, { timeout: 10 })],
    page: { language: 'en-US', locale: 'en-US', timezoneId: 'UTC' },
    open: async (started) => {
      ({ peer, page } = started);
      await openGroups(page, started.program);
    },
  });

  const chart = () => page.locator('[data-testid="result-chart"]');

  async function influxql(statement) {
    const answer = await fetch(
      `http://127.0.0.1:${peer.port}/query?db=${DATABASE}&epoch=ms&q=${encodeURIComponent(statement)}`,
    );
    return (await answer.json()).results[0].series ?? [];
  }

  /** A query tab on `database` of `connection` running `text`, then its chart drawn. */
  async function chartOf(text, { connection = 'e2e groups', database = DATABASE } = {}) {
    await runInNewTab(page, text, { connection, database });
    await page.locator('[data-testid="result-tab-visualization-0"]').click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="result-chart"]')?.dataset.chartState === 'painted',
      null,
      { timeout: scaled(15_000) },
    );
  }

  it('draws InfluxQL aggregates by tags and by time with each fill, one series per group', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const byTags = [
      { statement: 'SELECT count(usage) FROM grp94 GROUP BY host', label: 'count(usage)' },
      { statement: 'SELECT sum(usage) FROM grp94 GROUP BY host, dc', label: 'sum(usage)' },
      { statement: 'SELECT mean(usage) FROM grp94 GROUP BY dc, host', label: 'mean(usage)' },
    ];
    for (const { statement, label } of byTags) {
      await chartOf(statement);
      const series = (await influxql(statement)).map((one) => ({
        name: `${label} {${tagsOf(one.tags)}}`,
        values: [one.values[0][1]],
        line: false,
      }));
      assert.ok(series.length >= 2, statement);
      assert.deepEqual(await drawn(chart()), expected(series), statement);
      assert.match(
        await chart().getAttribute('data-title'),
        new RegExp(`^grp94: ${label.replace(/[()]/g, '\\$&')} by`),
      );
    }
    await screenshotsInBothThemes(page, SHOTS, 'result-chart-aggregate-by-tags');

    for (const fill of ['null', 'previous', '0']) {
      const statement = `SELECT mean(usage) FROM grp94 WHERE ${RANGE} GROUP BY time(30m), host fill(${fill})`;
      await chartOf(statement);
      const series = (await influxql(statement)).map((one) => ({
        name: `mean(usage) {${tagsOf(one.tags)}}`,
        values: one.values.map(([, value]) => value),
      }));
      assert.equal(series.length, 2);
      const drawnSeries = await drawn(chart());
      assert.deepEqual(drawnSeries, expected(series), statement);
      // The empty hour breaks the line under fill(null) only.
      assert.deepEqual(
        drawnSeries.map((one) => one.gaps),
        fill === 'null' ? [1, 1] : [0, 0],
        fill,
      );
      assert.equal(await chart().getAttribute('data-title'), 'grp94: mean(usage) by host');
      if (fill === 'null') await screenshotsInBothThemes(page, SHOTS, 'result-chart-fill-null');
    }
  });

  it('gives fields of different sizes axes of their own', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const statement = `SELECT mean(usage), mean(pressure) FROM grp94 WHERE ${RANGE} GROUP BY time(30m) fill(none)`;
    await chartOf(statement);
    const [answer] = await influxql(statement);
    const series = [
      { name: 'mean(usage)', values: answer.values.map((row) => row[1]), axis: 0 },
      { name: 'mean(pressure)', values: answer.values.map((row) => row[2]), axis: 1 },
    ];
    assert.deepEqual(await drawn(chart()), expected(series));
    await screenshotsInBothThemes(page, SHOTS, 'result-chart-two-axes');
  });

  it('keeps the plot large and the legend clear of it at the window sizes', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const statement = `SELECT mean(usage) FROM grp94 WHERE ${RANGE} GROUP BY time(30m), host, dc fill(null)`;
    for (const [width, height] of [
      [1080, 700],
      [1000, 700],
    ]) {
      await page.setViewportSize({ width, height });
      await chartOf(statement);
      const layout = await chart().evaluate((element) => {
        const area = element.closest('[data-panel]').getBoundingClientRect();
        const box = element.getBoundingClientRect();
        const [top, plot] = element.dataset.plot.split(' ').map(Number);
        return { area: area.height, areaBottom: area.bottom, bottom: box.bottom, top, plot };
      });
      const shown = JSON.stringify(layout);
      assert.ok(layout.plot >= layout.area / 2, `${width}x${height}: the plot keeps half the result area: ${shown}`);
      // Nothing of the chart is cut off by the result area; the legend's row is above the plot.
      assert.ok(layout.bottom <= layout.areaBottom + 0.5, `${width}x${height}: the chart inside the area: ${shown}`);
      assert.ok(layout.top >= 30, `${width}x${height}: the legend above the plot: ${shown}`);
      await screenshotsInBothThemes(page, SHOTS, `result-chart-${width}x${height}`);
    }
    await page.setViewportSize({ width: 1400, height: 900 });
  });

  it('saves a chart to the visualization panel and opens it from there after a restart', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const statement = `SELECT mean(usage) FROM grp94 WHERE ${RANGE} GROUP BY time(30m), host fill(null)`;
    await chartOf(statement);
    await page.locator('[data-testid="chart-save"]').click();
    await page.getByText('Chart saved to the visualization panel').first().waitFor();
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('visualization-charts')));
    const saved = stored.find((entry) => entry.query === statement);
    assert.equal(saved.title, 'grp94: mean(usage) by host');
    assert.deepEqual(
      saved.options.series.map((one) => one.name),
      ['mean(usage) {host=a}', 'mean(usage) {host=b}'],
    );

    await suite.restart({ samePort: true });
    await openGroups(page, suite.program);
    const panel = page.locator('[data-testid="chart-list-panel"]');
    if (!(await panel.isVisible())) await page.getByTestId('function-visualization').click();
    const card = panel.locator('[data-testid="saved-chart"]', { hasText: 'grp94: mean(usage) by host' });
    await card.waitFor();
    // Drawn from what was kept, without a query: the same series, its gap included.
    const canvas = card.locator('[data-testid="saved-chart-canvas"]');
    await until(async () => (await canvas.getAttribute('data-chart-state')) === 'painted', 'the card drawn');
    const answer = await influxql(statement);
    const kept = (await drawn(canvas)).map(({ name, points, gaps }) => ({ name, points, gaps }));
    assert.deepEqual(
      kept,
      expected(
        answer.map((one) => ({ name: `mean(usage) {${tagsOf(one.tags)}}`, values: one.values.map(([, v]) => v) })),
      ).map(({ name, points, gaps }) => ({ name, points, gaps })),
    );
    await screenshotsInBothThemes(page, SHOTS, 'chart-list-saved-result');
    // Refreshed, it runs the statement again and draws it as the result view did.
    await card.locator('[data-testid="saved-chart-menu"]').click();
    await page.locator('[data-action="refresh"]').click();
    await page.getByText('Chart refreshed').first().waitFor();
    await until(
      async () => (await canvas.getAttribute('data-series')) === 'mean(usage) {host=a}\nmean(usage) {host=b}',
      'the refreshed card',
    );
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });
    await card.locator('[data-testid="saved-chart-menu"]').click();
    await page.locator('[data-action="delete"]').click();
    await card.waitFor({ state: 'detached' });
  });

  it('names the grouped charts in Chinese on the zh-CN page', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const english = page;
    page = await newWorkbenchPage(suite.browser, suite.program, {
      language: 'zh-CN',
      locale: 'zh-CN',
      timezoneId: 'Asia/Shanghai',
    });
    try {
      await openGroups(page, suite.program);
      await chartOf('SELECT count(usage) FROM grp94 GROUP BY host');
      assert.equal(await chart().getAttribute('data-title'), 'grp94: count(usage)（按 host 分组）');
      await screenshotsInBothThemes(page, SHOTS, 'result-chart-aggregate-by-tags-zh');
      await chartOf(`SELECT mean(usage), mean(pressure) FROM grp94 WHERE ${RANGE} GROUP BY time(30m), host fill(null)`);
      assert.equal(await chart().getAttribute('data-title'), 'grp94: mean(usage), mean(pressure)（按 host 分组）');
      await screenshotsInBothThemes(page, SHOTS, 'result-chart-fill-null-zh');
    } finally {
      await page.context().close();
      page = english;
    }
  });

  it('draws a result as the default chart type of the settings until another is chosen', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const settings = async (type) => {
      const { body } = await suite.program.ipc('get_app_settings');
      const answer = await suite.program.ipc('update_visualization_settings', {
        visualizationSettings: { ...body.visualization, default_chart_type: type },
      });
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
    };
    await settings('area');
    try {
      // Read when the page starts.
      await openGroups(page, suite.program);
      await chartOf(`SELECT mean(usage) FROM grp94 WHERE ${RANGE} GROUP BY time(30m), host fill(null)`);
      assert.equal((await page.locator('[data-testid="chart-type"]').innerText()).trim(), 'Area Chart');
    } finally {
      await settings('line');
    }
  });

  it('draws Flux tables and yields, IoTDB devices and 3.x date_bin bins as the servers answered them', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const v2 = await scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], {
      timeout: scaled(90_000),
    });
    const iotdb = await scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { timeout: scaled(300_000) });
    const v3 = await scriptPeer('influxdb3', 'influxdb3', ['port', 'token'], { timeout: scaled(60_000) });
    if (!v2 || !iotdb || !v3) return t.skip('InfluxDB 2.x, 3.x or IoTDB is not available here');
    const storage = 'root.e2e_charts94';
    try {
      const lines = [];
      for (let index = 0; index < 6; index += 1) {
        lines.push(`chart94,host=a v=${index * 2} ${BASE + index * 1000}`);
        lines.push(`chart94,host=b v=${100 - index} ${BASE + index * 1000}`);
      }
      await influx2Write(v2, lines, 'ms');
      const written = await fetch(`http://127.0.0.1:${v3.port}/api/v3/write_lp?db=tessaline&precision=millisecond`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${v3.token}` },
        body: lines.map((line) => line.replace('chart94,', 'chart94_sql,')).join('\n'),
      });
      assert.equal(written.status, 204, await written.text());
      await iotdbClient(
        iotdb,
        [
          `CREATE DATABASE ${storage}`,
          ...Array.from({ length: 4 }, (_, index) => [
            `INSERT INTO ${storage}.d1(timestamp, temperature, humidity) VALUES (${BASE + index * 1000}, ${20 + index}, ${60 - index})`,
            `INSERT INTO ${storage}.d2(timestamp, temperature) VALUES (${BASE + index * 1000}, ${30 + index * 0.5})`,
          ]).flat(),
        ],
        { tolerate: ['already'] },
      );
      await createConnections(
        suite.program,
        influx2Connection('e2e-groups-v2', 'e2e groups v2', v2, { defaultQueryLanguage: 'Flux' }),
        iotdbConnection('e2e-groups-iotdb', 'e2e groups iotdb', iotdb),
        {
          id: 'e2e-groups-v3',
          name: 'e2e groups v3',
          dbType: 'influxdb',
          version: '3.x',
          host: '127.0.0.1',
          port: v3.port,
          ssl: false,
          timeout: 15,
          database: 'tessaline',
          v2Config: { apiToken: v3.token, organization: '', bucket: '', v1CompatibilityApi: false },
        },
      );

      // The 2.x query API's own tables, yield by yield: each block of the CSV answer is one yield.
      const flux =
        `data = from(bucket: "${v2.bucket}") |> range(start: 2025-12-31T00:00:00Z, stop: 2026-01-02T00:00:00Z)` +
        ' |> filter(fn: (r) => r._measurement == "chart94")\n' +
        'data |> aggregateWindow(every: 2s, fn: mean, createEmpty: false) |> yield(name: "mean")\n' +
        'data |> aggregateWindow(every: 2s, fn: max, createEmpty: false) |> yield(name: "max")';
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
      const tables = new Map();
      for (const block of csv.trim().split(/\r?\n\s*\r?\n/)) {
        const [header, ...records] = block.split(/\r?\n/).map((line) => line.split(','));
        const at = (name) => header.indexOf(name);
        for (const record of records) {
          const key = `${record[at('result')]}/${record[at('table')]}`;
          const table = tables.get(key) ?? {
            name: `v {host=${record[at('host')]}, yield=${record[at('result')]}}`,
            values: [],
          };
          table.values.push(Number(record[at('_value')]));
          tables.set(key, table);
        }
      }
      assert.equal(tables.size, 4);

      // The IoTDB client's rows: one series per device and measurement the device has.
      const aligned = `SELECT temperature, humidity FROM ${storage}.** ALIGN BY DEVICE`;
      const rows = await iotdbClient(iotdb, [aligned], { query: true });
      const measurements = rows.columns.filter((column) => column !== 'Time' && column !== 'Device');
      const devices = [...new Set(rows.map((cells) => cells[0]))];
      const iotdbSeries = measurements.flatMap((measurement, index) =>
        devices
          .map((device) => ({
            name: `${device}.${measurement}`,
            values: rows
              .filter((cells) => cells[0] === device)
              .map((cells) => cells[index + 1])
              .filter((cell) => cell !== 'None')
              .map(Number),
          }))
          .filter((one) => one.values.length > 0),
      );
      assert.equal(iotdbSeries.length, 3);

      // The 3.x server's own rows of date_bin and a tag.
      const sql =
        "SELECT date_bin(INTERVAL '2 seconds', time) AS bin, host, avg(v) AS avg_v FROM chart94_sql " +
        "WHERE time >= '2026-01-01T00:00:00Z' AND time < '2026-01-01T00:01:00Z' GROUP BY bin, host ORDER BY bin, host";
      const sqlRows = await (
        await fetch(
          `http://127.0.0.1:${v3.port}/api/v3/query_sql?db=tessaline&format=json&q=${encodeURIComponent(sql)}`,
          {
            headers: { Authorization: `Bearer ${v3.token}` },
          },
        )
      ).json();
      const hosts = [...new Set(sqlRows.map((row) => row.host))];
      const sqlSeries = hosts.map((host) => ({
        name: `avg_v {host=${host}}`,
        values: sqlRows.filter((row) => row.host === host).map((row) => row.avg_v),
      }));
      assert.equal(sqlSeries.length, 2);

      const cases = [
        {
          connection: 'e2e groups v2',
          database: v2.bucket,
          statement: flux,
          series: [...tables.values()],
          shot: 'flux-yields',
        },
        {
          connection: 'e2e groups iotdb',
          database: storage,
          statement: aligned,
          series: iotdbSeries,
          shot: 'iotdb-align-by-device',
        },
        { connection: 'e2e groups v3', database: 'tessaline', statement: sql, series: sqlSeries, shot: 'sql-date-bin' },
      ];
      await page.reload();
      for (const { connection, database, statement, series, shot } of cases) {
        await connectionOpen(page, connection);
        await (await findTreeRow(page, database)).dblclick();
        await chartOf(statement, { connection, database });
        // Flux sends its yields in no fixed order: the series are compared by name.
        const byName = (list) => [...list].sort((a, b) => a.name.localeCompare(b.name));
        assert.deepEqual(byName(await drawn(chart())), byName(expected(series)), connection);
        await screenshotsInBothThemes(page, SHOTS, `result-chart-${shot}`);
      }
    } finally {
      await iotdbClient(iotdb, [`DELETE DATABASE ${storage}`], { tolerate: ['not exist', 'does not'] });
    }
  });
});
