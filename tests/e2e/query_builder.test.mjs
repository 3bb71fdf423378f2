// The query builder in Chromium against the real program and real servers: opened from the tree
// (and the query toolbar), fields ticked and conditions added, the built statement run in a new
// tab, and its rows compared with those of the same statement written by hand. Measurement names
// made to break out of their quotes must stay names. Photographed light and dark, in English and
// Chinese.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx1Query,
  influx2Connection,
  iotdbConnection,
  reloadExpanded,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const OPTION = '[role="option"]:not(.cm-tooltip-autocomplete [role="option"])';

const dialog = (page) => page.locator('[data-testid="query-builder-dialog"]');

/** Opens the builder from the menu of `row` and waits until its fields are listed. */
async function openBuilder(page, row, field) {
  await treeMenuAction(page, row, 'query_builder');
  await dialog(page).waitFor({ timeout: scaled(15_000) });
  await page
    .locator(`[data-testid="query-builder-fields"] [data-field="${field}"]`)
    .waitFor({ timeout: scaled(20_000) });
}

async function statementText(page) {
  return (await page.locator('[data-testid="query-builder-statement"] .cm-content').innerText()).trim();
}

async function choose(page, trigger, text) {
  await trigger.click();
  await page.locator(OPTION, { hasText: text }).first().click();
}

async function addCondition(page, field, operator, value) {
  await dialog(page).locator('[data-testid="query-builder-add-condition"]').click();
  const row = dialog(page).locator('[data-testid="query-builder-condition"]').last();
  await choose(page, row.locator('[data-testid="query-builder-condition-field"]'), field);
  if (operator !== '=') {
    await row.locator('[data-testid="query-builder-condition-operator"]').click();
    await page
      .locator(OPTION)
      .filter({ hasText: new RegExp(`^${operator}$`) })
      .click();
  }
  await row.locator('[data-testid="query-builder-condition-value"]').fill(value);
}

/** Runs the built statement and answers the row count the new tab's result shows. */
async function executeAndCount(page, statement, expected) {
  await dialog(page).locator('[data-testid="query-builder-execute"]').click();
  await dialog(page).waitFor({ state: 'detached' });
  await until(
    async () => (await page.locator('[data-testid="active-editor"] .cm-content').innerText()).trim() === statement,
    'the new tab holds the built statement',
  );
  const paging = page.locator('[data-testid="paging-text"]:visible').first();
  await paging.waitFor({ timeout: scaled(30_000) });
  // The rows of the run before can be on screen a moment longer on a loaded machine: the count is
  // read until it is the one expected, and a wrong one is told as it stands.
  let shown = '';
  await until(async () => {
    shown = await paging.innerText();
    return Number(/ of (\d+)/.exec(shown)?.[1]) === expected;
  }, `${expected} rows shown`).catch(() => assert.fail(`the rows shown: ${shown}, not ${expected}`));
  return expected;
}

describe('query builder on InfluxDB 1.x', { timeout: scaled(240_000) }, () => {
  const DATABASE = 'e2e_builder_db';
  const HOSTILE = 'cpu"; DROP DATABASE "e2e_builder_db';
  const MANY = 'e2e_builder_many';
  let peer;
  const q = (query, db) => influx1Query(peer, query, db);
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
      const now = Date.now() * 1e6;
      await influx1Database(peer, DATABASE, [
        `probe_b,host=alpha usage=1.5,idle=10i ${now - 120e9}`,
        `probe_b,host=beta usage=2.5,idle=20i ${now - 60e9}`,
        `probe_b,host=alpha usage=3,idle=30i ${now - 30e9}`,
        `${HOSTILE.replace(/ /g, '\\ ')},host=h v=1 ${now - 30e9}`,
      ]);
      const many = Array.from({ length: 10_000 }, (_, index) => `m${index} v=${index} ${now - 1e9}`);
      await influx1Database(peer, MANY, many);
    },
    connections: (started) => [influx1Connection('e2e-builder', 'e2e builder', started.port)],
  });
  const byHand = async (query) => {
    const answer = await suite.program.ipc('execute_query', {
      request: { connectionId: 'e2e-builder', database: DATABASE, query },
    });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    return answer.body.rowCount;
  };

  it('builds a statement from the tree, runs it and returns the rows of the hand-written one', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await reloadExpanded(suite, 'e2e builder', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'probe_b');

    await openBuilder(page, 'probe_b', 'usage');
    assert.equal(
      await statementText(page),
      'SELECT * FROM "probe_b" WHERE time > now() - 1h ORDER BY time DESC LIMIT 100',
    );
    // The field types come with the schema.
    const listed = await dialog(page).locator('[data-testid="query-builder-fields"]').innerText();
    assert.match(listed, /Float/);
    assert.match(listed, /Integer/);
    await dialog(page).locator('[data-field="usage"]').click();
    await dialog(page).locator('[data-tag="host"]').click();
    await addCondition(page, 'host', '=', 'alpha');
    const built = await statementText(page);
    assert.equal(
      built,
      `SELECT "usage", "host" FROM "probe_b" WHERE time > now() - 1h AND "host" = 'alpha' ORDER BY time DESC LIMIT 100`,
    );
    await screenshotsInBothThemes(page, SHOTS, 'query-builder-influxql');
    assert.equal(
      await executeAndCount(page, built, 2),
      await byHand(
        `SELECT usage, host FROM probe_b WHERE time > now() - 1h AND host = 'alpha' ORDER BY time DESC LIMIT 100`,
      ),
    );

    // LIKE and IN become a regex and an OR chain, grouped after the time condition.
    await openBuilder(page, 'probe_b', 'usage');
    await addCondition(page, 'host', 'LIKE', 'al%');
    await addCondition(page, 'usage', 'IN', '2.5, 3');
    const row = dialog(page).locator('[data-testid="query-builder-condition"]').last();
    await choose(page, row.locator('button').first(), 'OR');
    const mixed = await statementText(page);
    assert.equal(
      mixed,
      `SELECT * FROM "probe_b" WHERE time > now() - 1h AND ("host" =~ /^al.*$/ OR ("usage" = 2.5 OR "usage" = 3)) ORDER BY time DESC LIMIT 100`,
    );
    await executeAndCount(page, mixed, 3);

    // A mean per minute over the ticked field.
    await openBuilder(page, 'probe_b', 'usage');
    await dialog(page).locator('[data-field="usage"]').click();
    await choose(page, dialog(page).locator('[data-testid="query-builder-aggregate"]'), 'MEAN');
    await dialog(page).locator('#query-builder-interval').fill('1m');
    const mean = await statementText(page);
    assert.equal(
      mean,
      'SELECT MEAN("usage") AS "usage_mean" FROM "probe_b" WHERE time > now() - 1h GROUP BY time(1m) ORDER BY time DESC LIMIT 100',
    );
    await executeAndCount(
      page,
      mean,
      await byHand(
        'SELECT MEAN(usage) AS usage_mean FROM probe_b WHERE time > now() - 1h GROUP BY time(1m) ORDER BY time DESC LIMIT 100',
      ),
    );
    assert.deepEqual(page.pageErrors, []);
  });

  it('keeps a measurement named to break out of its quotes one name', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    const hostile = await findTreeRow(page, 'DROP DATABASE');
    await hostile.click({ button: 'right' });
    await page.locator('[data-testid="tree-context-menu"] [data-action="query_builder"]').click();
    await page.locator('[data-testid="query-builder-fields"] [data-field="v"]').waitFor({ timeout: scaled(20_000) });
    const built = await statementText(page);
    assert.equal(
      built,
      `SELECT * FROM "cpu\\"; DROP DATABASE \\"e2e_builder_db" WHERE time > now() - 1h ORDER BY time DESC LIMIT 100`,
    );
    await executeAndCount(page, built, 1);
    const databases = (await q('SHOW DATABASES')).series[0].values.flat();
    assert.ok(databases.includes(DATABASE), 'the database is still there');
  });

  it('opens from the query toolbar with a searchable measurement list', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await page.locator('[data-testid="open-query-builder"]').click();
    await dialog(page).waitFor();
    // A time range chosen before the measurement is kept when the measurement is chosen.
    await choose(page, dialog(page).locator('[data-testid="query-builder-range"]'), 'Last 24 hours');
    await dialog(page).locator('[data-testid="query-builder-table"]').click();
    await page.locator('[data-testid="query-builder-table-search"]').fill('probe');
    await page.locator('[role="option"]', { hasText: 'probe_b' }).waitFor();
    await screenshotsInBothThemes(page, SHOTS, 'query-builder-picker');
    await page.locator('[role="option"]', { hasText: 'probe_b' }).click();
    await page.locator('[data-testid="query-builder-fields"] [data-field="idle"]').waitFor({ timeout: scaled(20_000) });
    await dialog(page).locator('[data-field="idle"]').click();
    await addCondition(page, 'idle', '>=', '20');
    const built = await statementText(page);
    assert.equal(
      built,
      'SELECT "idle" FROM "probe_b" WHERE time > now() - 24h AND "idle" >= 20 ORDER BY time DESC LIMIT 100',
    );
    assert.match(await dialog(page).locator('[data-testid="query-builder-range"]').innerText(), /Last 24 hours/);
    await executeAndCount(page, built, 2);
  });

  it('lists ten thousand measurements without stalling', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    try {
      await (await findTreeRow(page, MANY)).dblclick();
      await choose(page, page.locator('[data-testid="database-select"]'), MANY);
      await page.locator('[data-testid="open-query-builder"]').click();
      await dialog(page).waitFor();
      await dialog(page).locator('[data-testid="query-builder-table"]').click();
      await until(
        async () => (await page.locator('[role="listbox"] [role="option"]').count()) === 200,
        'the first names are drawn',
      );
      assert.match(await page.locator('[data-radix-popper-content-wrapper]').innerText(), /200 of 10000/);
      await page.locator('[data-testid="query-builder-table-search"]').fill('m9999');
      await until(
        async () => (await page.locator('[role="listbox"] [role="option"]').count()) === 1,
        'the search narrows the list',
      );
      await page.locator('[role="option"]', { hasText: 'm9999' }).click();
      await page.locator('[data-testid="query-builder-fields"] [data-field="v"]').waitFor({ timeout: scaled(20_000) });
      const built = await statementText(page);
      assert.equal(built, 'SELECT * FROM "m9999" WHERE time > now() - 1h ORDER BY time DESC LIMIT 100');
      await executeAndCount(page, built, 1);
    } finally {
      await q(`DROP DATABASE "${MANY}"`);
    }
  });

  it('speaks Chinese', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await reloadExpanded(suite, 'e2e builder', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'probe_b');
    await openBuilder(page, 'probe_b', 'usage');
    await dialog(page).locator('[data-field="usage"]').click();
    await addCondition(page, 'usage', '>', 'abc');
    const text = await dialog(page).innerText();
    assert.match(text, /查询构建器/);
    assert.match(text, /与字段类型不符/);
    assert.doesNotMatch(text, /Select fields|Generated query/);
    await screenshotsInBothThemes(page, SHOTS, 'query-builder-zh');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
  });
});

describe('query builder on InfluxDB 2.x', { timeout: scaled(240_000) }, () => {
  const MEASUREMENT = 'builder_probe';
  let peer;
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
      // The shared server keeps the points of an earlier run.
      await fetch(`http://127.0.0.1:${peer.port}/api/v2/delete?org=${peer.org}&bucket=${peer.bucket}`, {
        method: 'POST',
        headers: { Authorization: `Token ${peer.token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({
          start: '1970-01-01T00:00:00Z',
          stop: new Date(Date.now() + 60_000).toISOString(),
          predicate: `_measurement="${MEASUREMENT}"`,
        }),
      });
      const now = Math.floor(Date.now() / 1000);
      await fetch(`http://127.0.0.1:${peer.port}/api/v2/write?org=${peer.org}&bucket=${peer.bucket}&precision=s`, {
        method: 'POST',
        headers: { Authorization: `Token ${peer.token}` },
        body: [
          `${MEASUREMENT},host=alpha usage=1.5,idle=10i ${now - 120}`,
          `${MEASUREMENT},host=beta usage=2.5,idle=20i ${now - 60}`,
          `${MEASUREMENT},host=alpha usage=3,idle=30i ${now - 30}`,
        ].join('\n'),
      });
    },
    connections: (started) => [influx2Connection('e2e-builder-2', 'e2e builder two', started)],
  });

  it('builds a Flux query from the tree and returns the rows of the hand-written one', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
    const { page } = suite;
    await reloadExpanded(suite, 'e2e builder two', peer.bucket);
    await (await findTreeRow(page, peer.bucket)).dblclick();
    await findTreeRow(page, MEASUREMENT);
    await openBuilder(page, MEASUREMENT, 'usage');
    await dialog(page).locator('[data-field="usage"]').click();
    await addCondition(page, 'host', '=', 'alpha');
    const built = await statementText(page);
    assert.equal(
      built,
      [
        `from(bucket: "${peer.bucket}")`,
        '  |> range(start: -1h)',
        `  |> filter(fn: (r) => r._measurement == "${MEASUREMENT}")`,
        '  |> filter(fn: (r) => r._field == "usage")',
        '  |> filter(fn: (r) => r["host"] == "alpha")',
        '  |> sort(columns: ["_time"], desc: true)',
        '  |> limit(n: 100)',
      ].join('\n'),
    );
    await screenshotsInBothThemes(page, SHOTS, 'query-builder-flux');
    const shown = await executeAndCount(page, built, 2);
    const answer = await suite.program.ipc('execute_query', {
      request: {
        connectionId: 'e2e-builder-2',
        database: peer.bucket,
        language: 'flux',
        query: `from(bucket: "${peer.bucket}") |> range(start: -1h) |> filter(fn: (r) => r._measurement == "${MEASUREMENT}" and r._field == "usage" and r.host == "alpha")`,
      },
    });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(shown, answer.body.rowCount);
    assert.deepEqual(page.pageErrors, []);
  });
});

describe('query builder on IoTDB', { timeout: scaled(300_000) }, () => {
  const GROUP = 'root.e2ebuilder';
  const suite = workbenchSuite({
    peer: () =>
      scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { install: true, timeout: scaled(180_000) }),
    shots: SHOTS,
    connections: (peer) => [iotdbConnection('e2e-builder-iot', 'e2e builder iot', peer)],
    connect: async (program) => {
      await program.ipc('connect_to_database', { connectionId: 'e2e-builder-iot' });
      // A shared server keeps the group of an earlier run: its series go, the group may stay.
      for (const series of ['temp', 'label'])
        await program.ipc('delete_iotdb_timeseries', {
          connectionId: 'e2e-builder-iot',
          timeseriesPath: `${GROUP}.pump.${series}`,
        });
      const made = await program.ipc('create_iotdb_storage_group', {
        connectionId: 'e2e-builder-iot',
        storageGroup: GROUP,
      });
      assert.ok(made.status === 200 || /already/.test(JSON.stringify(made.body)), JSON.stringify(made.body));
      const now = Date.now();
      for (const [offset, temp, label] of [
        [90_000, 1.5, 'a'],
        [60_000, 2.5, "b'c"],
        [30_000, 3.5, 'd'],
      ]) {
        const written = await program.ipc('execute_query', {
          request: {
            connectionId: 'e2e-builder-iot',
            database: GROUP,
            query: `INSERT INTO ${GROUP}.pump(timestamp, temp, label) VALUES (${now - offset}, ${temp}, '${label.replace(/'/g, "''")}')`,
          },
        });
        assert.equal(written.status, 200, JSON.stringify(written.body));
      }
    },
  });

  it('builds a statement for a device and returns the rows of the hand-written one', async (t) => {
    if (!suite.peer) return t.skip('IoTDB could not be installed');
    const { page } = suite;
    await reloadExpanded(suite, 'e2e builder iot', GROUP);
    await (await findTreeRow(page, GROUP)).dblclick();
    await findTreeRow(page, `${GROUP}.pump`);
    await openBuilder(page, `${GROUP}.pump`, 'temp');
    await dialog(page).locator('[data-field="temp"]').click();
    await dialog(page).locator('[data-field="label"]').click();
    await addCondition(page, 'label', '!=', "b'c");
    const built = await statementText(page);
    assert.equal(
      built,
      `SELECT temp, label FROM ${GROUP}.pump WHERE time > now() - 1h AND label != 'b''c' ORDER BY TIME DESC LIMIT 100`,
    );
    await screenshotsInBothThemes(page, SHOTS, 'query-builder-iotdb');
    const shown = await executeAndCount(page, built, 2);
    const answer = await suite.program.ipc('execute_query', {
      request: {
        connectionId: 'e2e-builder-iot',
        database: GROUP,
        query: `SELECT temp, label FROM ${GROUP}.pump WHERE time > now() - 1h AND label != 'b''c'`,
      },
    });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(shown, answer.body.rowCount);
    assert.deepEqual(page.pageErrors, []);
  });
});
