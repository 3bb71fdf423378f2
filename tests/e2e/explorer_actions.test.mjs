// The explorer's menus and their actions in Chromium against the real program and real servers:
// for InfluxDB 1.x, 2.x and IoTDB each node kind's menu is checked against what it must offer, its
// actions run, and the server's state is read back afterwards. Every dialog is photographed in
// the light and the dark scheme.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { queryResultOf } from './answers.mjs';
import {
  expandConnection,
  findTreeRow,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';

/** The action ids of the menu of the tree row showing `text` (submenus opened). */
async function menuIds(page, text) {
  await (await findTreeRow(page, text)).click({ button: 'right' });
  const menu = page.locator('[data-testid="tree-context-menu"]');
  await menu.waitFor();
  const ids = await menu
    .locator('[data-action]')
    .evaluateAll((items) =>
      items.flatMap((item) => [item.getAttribute('data-action'), ...(item.dataset.submenu?.split(' ') ?? [])]),
    );
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  return ids;
}

async function dialogShot(page, testId, name) {
  const dialog = page.locator(`[data-testid="${testId}"]`);
  await dialog.waitFor({ timeout: scaled(15_000) });
  await until(
    async () => !/Loading|Analysing|加载中|正在/.test(await dialog.textContent()),
    `${testId} finishes loading`,
  );
  await screenshotsInBothThemes(page, SHOTS, name);
  return dialog;
}

async function closeDialog(page, dialog) {
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

// What each node kind's menu must offer and must not.
const MENUS = {
  connection: { has: ['test_connection', 'refresh_connection', 'create_database', 'connection_info', 'disconnect'] },
  database: {
    has: ['close_database', 'refresh_database', 'show_tables', 'database_info', 'manage_retention_policies'],
    also: ['export_metadata', 'copy_database_name', 'copy_use_statement', 'delete_database', 'add_favorite'],
  },
  measurement: {
    has: ['view_table_data', 'query_table', 'refresh_table', 'generate_select_query', 'generate_count_query'],
    also: ['table_statistics', 'data_preview', 'table_info', 'table_designer', 'copy_table_name', 'delete_table'],
    more: ['export_table_data', 'import_table_data', 'query_builder'],
  },
  field: { has: ['query_field', 'field_max', 'field_min', 'field_avg', 'field_sum', 'field_count', 'copy_field_name'] },
  tag: { has: ['query_tag', 'tag_values', 'generate_filter_query', 'copy_tag_name'] },
  retention_policy: { has: ['view_retention_policy', 'edit_retention_policy', 'copy_policy_name'] },
};

function checkMenu(kind, ids) {
  const want = MENUS[kind];
  for (const id of [...want.has, ...(want.also ?? []), ...(want.more ?? [])])
    assert.ok(ids.includes(id), `${kind} menu offers ${id}`);
  for (const id of want.lacks ?? []) assert.ok(!ids.includes(id), `${kind} menu hides ${id}`);
}

describe('explorer actions on InfluxDB 1.x', { timeout: scaled(240_000) }, () => {
  const DATABASE = 'e2e_actions_db';
  let peer;
  const q = async (query, db) => {
    const response = await fetch(
      `http://127.0.0.1:${peer.port}/query?q=${encodeURIComponent(query)}${db ? `&db=${db}` : ''}`,
      { method: 'POST' },
    );
    return (await response.json()).results[0];
  };
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
      await q(`DROP DATABASE "${DATABASE}"`);
      await q(`CREATE DATABASE "${DATABASE}"`);
      await fetch(`http://127.0.0.1:${peer.port}/write?db=${DATABASE}`, {
        method: 'POST',
        body: 'probe_m,host=alpha usage=1.5 1700000000000000000\nprobe_m,host=beta usage=2.5 1700000001000000000\nprobe_m,host=alpha usage=3 1700000002000000000',
      });
    },
    connect: async (program, started) => {
      const created = await program.ipc('create_connection', {
        config: {
          id: 'e2e-actions',
          name: 'e2e actions',
          dbType: 'influxdb',
          version: '1.x',
          host: '127.0.0.1',
          port: started.port,
          ssl: false,
          timeout: 30,
        },
      });
      assert.equal(created.status, 200, JSON.stringify(created.body));
      const spare = await program.ipc('create_connection', {
        config: {
          id: 'e2e-spare',
          name: 'e2e spare',
          dbType: 'influxdb',
          version: '1.x',
          host: '127.0.0.1',
          port: 9,
          ssl: false,
          timeout: 5,
        },
      });
      assert.equal(spare.status, 200, JSON.stringify(spare.body));
    },
  });

  it('offers every node kind its actions and runs them against the server', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await page.reload();
    await suite
      .row('e2e actions')
      .first()
      .waitFor({ timeout: scaled(20_000) });

    // A disconnected connection cannot be refreshed yet, and says so.
    await suite.row('e2e actions').first().click({ button: 'right' });
    const refreshItem = page.locator('[data-testid="tree-context-menu"] [data-action="refresh_connection"]');
    assert.match(await refreshItem.textContent(), /Connect first/);
    assert.doesNotMatch(await page.locator('[data-testid="tree-context-menu"]').textContent(), /⌘/);
    await page.keyboard.press('Escape');

    await expandConnection(page, 'e2e actions', DATABASE);
    checkMenu('connection', await menuIds(page, 'e2e actions'));
    await suite.row('e2e actions').first().click({ button: 'right' });
    assert.match(
      await page.locator('[data-testid="tree-context-menu"] [data-action="delete_connection"]').textContent(),
      /Disconnect first/,
    );
    await page.keyboard.press('Escape');

    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'probe_m');
    checkMenu('database', await menuIds(page, DATABASE));
    checkMenu('measurement', await menuIds(page, 'probe_m'));

    await treeMenuAction(page, 'probe_m', 'table_statistics');
    let dialog = await dialogShot(page, 'table-statistics-dialog', 'explorer-table-statistics');
    assert.match(await dialog.textContent(), /Records3data points/);
    // Two hosts, two series: counted by the server.
    assert.match(await dialog.textContent(), /Series2unique series/);
    await closeDialog(page, dialog);

    await treeMenuAction(page, 'probe_m', 'data_preview');
    dialog = await dialogShot(page, 'data-preview-dialog', 'explorer-data-preview');
    assert.match(await dialog.textContent(), /alpha/);
    await closeDialog(page, dialog);

    await treeMenuAction(page, 'probe_m', 'import_table_data');
    dialog = await dialogShot(page, 'table-import-dialog', 'explorer-import-data');
    assert.match(await dialog.textContent(), /probe_m/);
    await closeDialog(page, dialog);

    await treeMenuAction(page, 'probe_m', 'table_designer');
    dialog = page.locator('[data-testid="table-designer-dialog"]');
    await dialog.waitFor();
    await dialog.getByRole('tab', { name: 'Schema' }).click();
    await until(async () => /usage/.test(await dialog.textContent()), 'the designer lists the field');
    await screenshotsInBothThemes(page, SHOTS, 'explorer-table-designer');
    await closeDialog(page, dialog);

    await treeMenuAction(page, DATABASE, 'show_tables');
    dialog = await dialogShot(page, 'table-list-dialog', 'explorer-table-list');
    assert.match(await dialog.textContent(), /probe_m/);
    assert.equal(await dialog.locator('[data-testid="name-list-footer"]').textContent(), 'Showing 1 / 1 tables');
    await closeDialog(page, dialog);

    await treeMenuAction(page, DATABASE, 'database_info');
    dialog = page.locator('[data-testid="database-info-dialog"]');
    await until(async () => /autogen/.test((await dialog.textContent()) ?? ''), 'the database info lists its policy');
    assert.match(await dialog.textContent(), /∞/);
    const dbPreview = dialog.locator('[data-testid="database-info-preview"]');
    await until(async () => /alpha/.test((await dbPreview.textContent()) ?? ''), 'the first measurement is previewed');
    assert.match(await dbPreview.textContent(), /Data preview \(probe_m\)/);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-database-info');
    await closeDialog(page, dialog);

    // Fields show their type; tags list their values.
    await (await findTreeRow(page, 'probe_m')).locator('span').first().click();
    const field = await findTreeRow(page, 'usage');
    assert.match(await field.textContent(), /float/);
    checkMenu('field', await menuIds(page, 'usage'));
    checkMenu('tag', await menuIds(page, 'host'));
    await treeMenuAction(page, 'host', 'tag_values');
    dialog = await dialogShot(page, 'tag-values-dialog', 'explorer-tag-values');
    assert.match(await dialog.textContent(), /alpha/);
    assert.match(await dialog.textContent(), /beta/);
    await closeDialog(page, dialog);

    // Retention policies are nodes of the database, system nodes hidden or not.
    const policy = await findTreeRow(page, 'autogen');
    assert.match(await policy.textContent(), /∞/);
    checkMenu('retention_policy', await menuIds(page, 'autogen'));
    await treeMenuAction(page, DATABASE, 'manage_retention_policies');
    // The database's policies are listed; a new one is made from the list.
    await page.locator('[data-testid="retention-policy-list"] [data-testid="policy-create"]').click();
    await page.fill('#rp-name', 'e2e_week');
    await page.locator('[data-testid="rp-submit"]').click();
    await until(
      async () =>
        ((await q(`SHOW RETENTION POLICIES ON "${DATABASE}"`)).series?.[0]?.values ?? []).some(
          (row) => row[0] === 'e2e_week',
        ),
      'the policy exists on the server',
    );
    const policies = page.locator('[data-testid="retention-policy-list"]');
    await policies.locator('[data-policy="e2e_week"]').waitFor();
    await page.keyboard.press('Escape');
    await policies.waitFor({ state: 'detached' });
    await findTreeRow(page, 'e2e_week');
    // A drop from the tree waits for the statement controller's DROP switch too.
    const settings = (await suite.program.ipc('get_app_settings')).body;
    settings.security.controller.allow_drop_statements = true;
    assert.equal((await suite.program.ipc('update_app_settings', { newSettings: settings })).status, 200);
    await treeMenuAction(page, 'e2e_week', 'delete_retention_policy');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(
      async () =>
        !((await q(`SHOW RETENTION POLICIES ON "${DATABASE}"`)).series?.[0]?.values ?? []).some(
          (row) => row[0] === 'e2e_week',
        ),
      'the policy is dropped on the server',
    );
    settings.security.controller.allow_drop_statements = false;
    assert.equal((await suite.program.ipc('update_app_settings', { newSettings: settings })).status, 200);

    // Favourites appear above the tree.
    await treeMenuAction(page, 'probe_m', 'add_favorite');
    await page.locator('[data-testid="favorite-row"]', { hasText: 'probe_m' }).waitFor();

    // The global search finds the loaded measurement and opens its data.
    await page.locator('body').click({ position: { x: 700, y: 400 } });
    await page.keyboard.press('Control+Shift+P');
    const search = page.locator('[data-testid="global-search"]');
    await search.waitFor();
    await search.locator('input').fill('probe');
    await until(async () => /probe_m/.test(await search.textContent()), 'the search lists the measurement');
    await screenshotsInBothThemes(page, SHOTS, 'explorer-global-search');
    await page.keyboard.press('Enter');
    await page.locator('[data-testid="table-data-browser"]:visible').waitFor({ timeout: scaled(15_000) });

    // A dropped measurement is gone from the server, and from the favourites.
    await treeMenuAction(page, 'probe_m', 'delete_table');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(async () => !(await q('SHOW MEASUREMENTS', DATABASE)).series, 'the measurement is dropped');
    await page.locator('[data-testid="favorite-row"]', { hasText: 'probe_m' }).waitFor({ state: 'detached' });

    // Disconnecting asks in a panel beside the pointer; Cancel keeps the connection.
    const inline = page.locator('[data-testid="inline-confirm"]');
    await treeMenuAction(page, 'e2e actions', 'disconnect');
    await inline.waitFor();
    assert.match(await inline.textContent(), /Are you sure you want to disconnect\?/);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-inline-confirm');
    await inline.getByRole('button', { name: 'Cancel' }).click();
    await inline.waitFor({ state: 'detached' });
    assert.ok((await menuIds(page, 'e2e actions')).includes('disconnect'));
    await treeMenuAction(page, 'e2e actions', 'disconnect');
    await inline.locator('[data-testid="inline-confirm-ok"]').click();
    await until(async () => (await menuIds(page, 'e2e actions')).includes('connect'), 'the connection is disconnected');

    // A connection that cannot connect says why beside its row, for a few seconds.
    await suite.row('e2e spare').first().dblclick();
    const tip = page.locator('[data-testid="connection-error-tip"]');
    await until(
      async () => (await tip.count()) > 0 && (await tip.first().evaluate((node) => node.style.opacity)) === '1',
      'the error note shows',
    );
    await screenshotsInBothThemes(page, SHOTS, 'explorer-connection-error');
    await tip.first().waitFor({ state: 'detached', timeout: scaled(10_000) });

    // A press outside closes the panel; deleting a connection needs OK there.
    await treeMenuAction(page, 'e2e spare', 'delete_connection');
    await inline.waitFor();
    assert.match(await inline.textContent(), /cannot be undone/);
    // The press that opened the panel does not close it: only a later one does. The panel starts
    // listening a moment after it opens, so a press outside is made again while it is still there.
    await until(async () => {
      if ((await inline.count()) === 0) return true;
      await page.mouse.click(5, 5);
      return (await inline.count()) === 0;
    }, 'a press outside closes the panel');
    await treeMenuAction(page, 'e2e spare', 'delete_connection');
    await inline.locator('[data-testid="inline-confirm-ok"]').click();
    await suite.row('e2e spare').waitFor({ state: 'detached' });
    const left = await suite.program.ipc('get_connections', {});
    assert.ok(!left.body.some((entry) => entry.id === 'e2e-spare'), 'the back end forgot the connection');
    assert.deepEqual(suite.page.pageErrors, []);
  });

  it('shows the menus and dialogs in Chinese', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await fetch(`http://127.0.0.1:${peer.port}/write?db=${DATABASE}`, {
      method: 'POST',
      body: 'probe_zh,host=alpha usage=1 1700000000000000000',
    });
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await page.reload();
    await suite
      .row('e2e actions')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await expandConnection(page, 'e2e actions', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await (await findTreeRow(page, 'probe_zh')).click({ button: 'right' });
    const menu = page.locator('[data-testid="tree-context-menu"]');
    await menu.waitFor();
    assert.match(await menu.textContent(), /查看数据/);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-menu-zh');
    await page.keyboard.press('Escape');
    for (const [action, testId] of [
      ['table_statistics', 'table-statistics-dialog'],
      ['table_designer', 'table-designer-dialog'],
      ['data_preview', 'data-preview-dialog'],
    ]) {
      await treeMenuAction(page, 'probe_zh', action);
      const dialog = await dialogShot(page, testId, `explorer-${testId}-zh`);
      assert.doesNotMatch(await dialog.textContent(), /Records|Table Designer|Data Preview/);
      await closeDialog(page, dialog);
    }
    await treeMenuAction(page, DATABASE, 'database_info');
    const info = await dialogShot(page, 'database-info-dialog', 'explorer-database-info-zh');
    await closeDialog(page, info);
    await fetch(`http://127.0.0.1:${peer.port}/write?db=${DATABASE}`, {
      method: 'POST',
      body: 'probe_zh,host=alpha usage=2\nprobe_zh,host=beta usage=3',
    });
    await treeMenuAction(page, 'probe_zh', 'table_info');
    const tableInfo = page.locator('[data-testid="table-info-dialog"]');
    await tableInfo.locator('[data-testid="table-info-chart-load"]').click();
    await tableInfo
      .locator('.recharts-line-dot')
      .first()
      .waitFor({ state: 'attached', timeout: scaled(15_000) });
    assert.match(await tableInfo.textContent(), /时间序列数据趋势 \(最近1小时\)/);
    await tableInfo.locator('[data-testid="table-info-chart"]').scrollIntoViewIfNeeded();
    await screenshotsInBothThemes(page, SHOTS, 'explorer-table-info-chart-zh');
    await closeDialog(page, tableInfo);
    await treeMenuAction(page, 'e2e actions', 'disconnect');
    const inline = page.locator('[data-testid="inline-confirm"]');
    await inline.waitFor();
    assert.match(await inline.textContent(), /确定要断开连接吗/);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-inline-confirm-zh');
    await inline.getByRole('button', { name: '取消' }).click();
    await inline.waitFor({ state: 'detached' });
    await treeMenuAction(page, 'probe_zh', 'view_table_data');
    await page.locator('[data-testid="table-data-browser"]:visible').waitFor({ timeout: scaled(15_000) });
    await screenshotsInBothThemes(page, SHOTS, 'data-browser-zh');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
  });
});

describe('explorer actions on InfluxDB 2.x', { timeout: scaled(240_000) }, () => {
  const BUCKET = 'e2e_actions_bucket';
  let peer;
  const api = (path, init = {}) =>
    fetch(`http://127.0.0.1:${peer.port}${path}`, {
      ...init,
      headers: { Authorization: `Token ${peer.token}`, 'Content-Type': 'application/json', ...(init.headers ?? {}) },
    });
  const bucket = async () => ((await (await api(`/api/v2/buckets?name=${BUCKET}`)).json()).buckets ?? [])[0];
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
      const old = await bucket();
      if (old) await api(`/api/v2/buckets/${old.id}`, { method: 'DELETE' });
    },
    connect: async (program, started) => {
      const created = await program.ipc('create_connection', {
        config: {
          id: 'e2e-actions-2',
          name: 'e2e actions two',
          host: '127.0.0.1',
          port: started.port,
          ssl: false,
          timeout: 15,
          version: '2.x',
          v2Config: {
            apiToken: started.token,
            organization: started.org,
            bucket: started.bucket,
            v1CompatibilityApi: false,
          },
        },
      });
      assert.equal(created.status, 200, JSON.stringify(created.body));
    },
  });

  it('creates a bucket, changes its retention and deletes it from the menus', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
    const { page } = suite;
    await page.reload();
    await suite
      .row('e2e actions two')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    // The shared server may hold many buckets: the tree is scrolled to the one of the test.
    await suite.row('e2e actions two').first().dblclick();
    await findTreeRow(page, peer.bucket, 60_000);
    const connectionMenu = await menuIds(page, 'e2e actions two');
    assert.ok(connectionMenu.includes('create_bucket') && !connectionMenu.includes('create_database'));

    await treeMenuAction(page, 'e2e actions two', 'create_bucket');
    await page.locator('[data-testid="create-database-dialog"]').waitFor();
    await screenshotsInBothThemes(page, SHOTS, 'explorer-create-bucket');
    await page.fill('#create-db-name', BUCKET);
    await page.fill('#create-db-retention', '30d');
    await page.locator('[data-testid="create-database-submit"]').click();
    await until(
      async () => (await bucket())?.retentionRules?.[0]?.everySeconds === 2592000,
      'the bucket exists with 30 days',
    );

    await findTreeRow(page, BUCKET);
    const bucketMenu = await menuIds(page, BUCKET);
    for (const id of ['open_bucket', 'bucket_info', 'update_bucket_retention', 'copy_bucket_name', 'delete_bucket'])
      assert.ok(bucketMenu.includes(id), `bucket menu offers ${id}`);
    assert.ok(!bucketMenu.includes('manage_retention_policies'));

    await treeMenuAction(page, BUCKET, 'update_bucket_retention');
    const dialog = await dialogShot(page, 'bucket-retention-dialog', 'explorer-bucket-retention');
    await page.fill('#bucket-retention', '7d');
    await page.locator('[data-testid="bucket-retention-submit"]').click();
    await dialog.waitFor({ state: 'detached' });
    await until(async () => (await bucket())?.retentionRules?.[0]?.everySeconds === 604800, 'the retention is 7 days');
    // Opened again, the dialog shows the retention the server now holds.
    await until(async () => {
      await treeMenuAction(page, BUCKET, 'update_bucket_retention');
      const shown = await page.locator('#bucket-retention').inputValue();
      await page.keyboard.press('Escape');
      await page.locator('[data-testid="bucket-retention-dialog"]').waitFor({ state: 'detached' });
      return shown === '7d';
    }, 'the dialog opens on the new retention');

    await treeMenuAction(page, BUCKET, 'bucket_info');
    const info = await dialogShot(page, 'details-dialog', 'explorer-bucket-info');
    assert.match(await info.textContent(), /604800/);
    await closeDialog(page, info);

    await treeMenuAction(page, BUCKET, 'delete_bucket');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(async () => !(await bucket()), 'the bucket is gone from the server');
    assert.deepEqual(suite.page.pageErrors, []);
  });
});

describe('the import dialog from a measurement of a 2.x bucket', { timeout: scaled(240_000) }, () => {
  const MEASUREMENT = `e2e_import_${process.pid}`;
  let peer;
  const api = (path, init = {}) =>
    fetch(`http://127.0.0.1:${peer.port}${path}`, {
      ...init,
      headers: { Authorization: `Token ${peer.token}`, ...(init.headers ?? {}) },
    });
  const points = async () => {
    const flux = `from(bucket: "${peer.bucket}") |> range(start: 0) |> filter(fn: (r) => r._measurement == "${MEASUREMENT}")`;
    const answer = await api(`/api/v2/query?org=${encodeURIComponent(peer.org)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/vnd.flux', Accept: 'application/csv' },
      body: flux,
    });
    return (await answer.text()).split('\n').filter((line) => line.includes(MEASUREMENT)).length;
  };
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
      const written = await api(
        `/api/v2/write?org=${encodeURIComponent(peer.org)}&bucket=${encodeURIComponent(peer.bucket)}`,
        { method: 'POST', body: `${MEASUREMENT},host=a v=1i ${BigInt(Date.now()) * 1_000_000n}` },
      );
      assert.equal(written.status, 204, await written.text());
    },
    connect: async (program, started) => {
      const created = await program.ipc('create_connection', {
        config: {
          id: 'e2e-import-2',
          name: 'e2e import two',
          host: '127.0.0.1',
          port: started.port,
          ssl: false,
          timeout: 15,
          version: '2.x',
          v2Config: {
            apiToken: started.token,
            organization: started.org,
            bucket: started.bucket,
            v1CompatibilityApi: false,
          },
        },
      });
      assert.equal(created.status, 200, JSON.stringify(created.body));
    },
  });

  it('writes into the bucket the measurement is in', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 2.x is not built here');
    const { page } = suite;
    await page.reload();
    await suite
      .row('e2e import two')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await suite.row('e2e import two').first().dblclick();
    await (await findTreeRow(page, peer.bucket, 60_000)).dblclick();
    await findTreeRow(page, MEASUREMENT, 60_000);
    assert.ok((await menuIds(page, MEASUREMENT)).includes('import_table_data'));
    await treeMenuAction(page, MEASUREMENT, 'import_table_data');
    const dialog = await dialogShot(page, 'table-import-dialog', 'explorer-import-bucket-measurement');
    assert.ok((await dialog.textContent()).includes(`InfluxDB 2.x - ${peer.bucket} / ${MEASUREMENT}`));
    await dialog.locator('#import-data').fill(`${MEASUREMENT},host=b v=2i ${BigInt(Date.now()) * 1_000_000n}`);
    await dialog.locator('[data-testid="import-submit"]').click();
    await until(
      async () => (await dialog.locator('[data-testid="import-outcome"]').textContent()) === 'Imported 1 points.',
      'the import is done',
    );
    await until(async () => (await points()) === 2, 'the bucket holds both points');
    assert.deepEqual(page.pageErrors, []);
  });
});

describe('explorer actions on IoTDB', { timeout: scaled(300_000) }, () => {
  const GROUP = 'root.e2eactions';
  const TEMPLATE = 'e2e_tpl';
  const TEMPLATE_PATH = `${GROUP}.tpl_dev`;
  const suite = workbenchSuite({
    peer: () =>
      scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { install: true, timeout: scaled(180_000) }),
    shots: SHOTS,
    connect: async (program, peer) => {
      const created = await program.ipc('create_connection', {
        config: {
          id: 'e2e-actions-iot',
          name: 'e2e actions iot',
          dbType: 'iotdb',
          host: '127.0.0.1',
          port: peer.port,
          username: peer.username,
          password: peer.password,
          ssl: false,
          timeout: 30,
        },
      });
      assert.equal(created.status, 200, JSON.stringify(created.body));
      await program.ipc('connect_to_database', { connectionId: 'e2e-actions-iot' });
      // A group left by an earlier run on the same server goes first; deleting it is a DROP, which
      // the statement guard allows only once the settings say so.
      const controller = (allow) => ({
        allow_delete_statements: allow,
        allow_drop_statements: allow,
        allow_dangerous_operations: allow,
        require_confirmation_for_delete: true,
        require_confirmation_for_drop: true,
      });
      // So is a template an earlier run left mounted.
      await program.ipc('unmount_iotdb_template', {
        connectionId: 'e2e-actions-iot',
        templateName: TEMPLATE,
        path: TEMPLATE_PATH,
      });
      await program.ipc('drop_iotdb_template', { connectionId: 'e2e-actions-iot', templateName: TEMPLATE });
      await program.ipc('update_controller_settings', { controllerSettings: controller(true) });
      await program.ipc('delete_iotdb_storage_group', { connectionId: 'e2e-actions-iot', storageGroup: GROUP });
      await program.ipc('update_controller_settings', { controllerSettings: controller(false) });
      const made = await program.ipc('create_iotdb_storage_group', {
        connectionId: 'e2e-actions-iot',
        storageGroup: GROUP,
      });
      assert.equal(made.status, 200, JSON.stringify(made.body));
    },
  });
  const series = async () => {
    const answer = await suite.program.ipc('execute_query', {
      request: { connectionId: 'e2e-actions-iot', database: GROUP, query: `SHOW TIMESERIES ${GROUP}.**` },
    });
    return (queryResultOf(answer.body)?.data ?? []).map((row) => row[0]);
  };

  it('creates a device, reads it and deletes it from the menus', async (t) => {
    if (!suite.peer) return t.skip('IoTDB could not be installed');
    const { page } = suite;
    await page.reload();
    await suite
      .row('e2e actions iot')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await expandConnection(page, 'e2e actions iot', GROUP);

    await treeMenuAction(page, GROUP, 'create_device');
    await dialogShot(page, 'create-device-dialog', 'explorer-create-device');
    await page.fill('#create-device-name', 'pump1');
    await page.fill('#create-device-series', 'pressure');
    await page.locator('[data-testid="create-device-submit"]').click();
    await until(
      async () => (await series()).includes(`${GROUP}.pump1.pressure`),
      'the timeseries exists on the server',
    );

    await treeMenuAction(page, GROUP, 'show_devices');
    let dialog = await dialogShot(page, 'device-list-dialog', 'explorer-device-list');
    assert.match(await dialog.textContent(), /pump1/);
    assert.match(
      await dialog.locator('[data-testid="name-list-footer"]').textContent(),
      /^Showing \d+ \/ \d+ devices$/,
    );
    await closeDialog(page, dialog);

    await (await findTreeRow(page, GROUP)).dblclick();
    await findTreeRow(page, `${GROUP}.pump1`);
    await treeMenuAction(page, `${GROUP}.pump1`, 'device_info');
    dialog = await dialogShot(page, 'device-info-dialog', 'explorer-device-info');
    assert.match(await dialog.textContent(), /1/);
    await closeDialog(page, dialog);

    await (await findTreeRow(page, `${GROUP}.pump1`)).locator('span').first().click();
    await findTreeRow(page, 'pressure');
    await treeMenuAction(page, 'pressure', 'timeseries_info');
    dialog = await dialogShot(page, 'timeseries-info-dialog', 'explorer-timeseries-info');
    assert.match(await dialog.textContent(), /FLOAT/);
    await closeDialog(page, dialog);

    // A template is created in the dialog's create tab, mounted, unmounted and deleted.
    const templates = async () =>
      (await suite.program.ipc('get_iotdb_templates', { connectionId: 'e2e-actions-iot' })).body ?? [];
    const mountedOn = async () => {
      const answer = await suite.program.ipc('execute_query', {
        request: {
          connectionId: 'e2e-actions-iot',
          database: GROUP,
          query: `SHOW PATHS SET SCHEMA TEMPLATE ${TEMPLATE}`,
        },
      });
      return (queryResultOf(answer.body)?.data ?? []).map((row) => row[0]);
    };
    await treeMenuAction(page, 'e2e actions iot', 'manage_templates');
    dialog = await dialogShot(page, 'iotdb-template-dialog', 'explorer-iotdb-templates');
    await dialog.getByRole('tab', { name: 'Create' }).click();
    const form = dialog.locator('[data-testid="template-create-form"]');
    await form.locator('[data-testid="create-template-submit"]').click();
    await page.getByText('Enter a template name').first().waitFor();
    await form.locator('#template-name').fill(TEMPLATE);
    await form.locator('[data-testid="create-template-submit"]').click();
    await page.getByText('Add at least one time series').first().waitFor();
    await form.locator('[data-testid="template-add-row"]').click();
    await form.locator('[data-testid="template-add-row"]').click();
    await form.getByLabel('Measurement 1').fill('temperature');
    await form.getByLabel('Measurement 2').fill('humidity');
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-template-create');
    await form.locator('[data-testid="create-template-submit"]').click();
    await until(async () => (await templates()).includes(TEMPLATE), 'the template exists on the server');
    await dialog.locator('[data-testid="template-names"]', { hasText: TEMPLATE }).waitFor();
    assert.equal(await dialog.getByRole('tab', { name: 'Templates' }).getAttribute('data-state'), 'active');

    const pick = async (trigger, name) => {
      await dialog.locator(trigger).click();
      await page.getByRole('option', { name }).click();
    };
    await dialog.getByRole('tab', { name: 'Mount' }).click();
    await pick('#mount-template', TEMPLATE);
    await dialog.locator('#mount-path').fill(TEMPLATE_PATH);
    await dialog.locator('[data-testid="template-mount"]').click();
    await until(async () => (await mountedOn()).includes(TEMPLATE_PATH), 'the template is mounted on the path');
    // The template's own Unmount item opens the form at the path it is mounted on.
    await closeDialog(page, dialog);
    await page.getByRole('button', { name: 'Show System Nodes' }).click();
    await (await findTreeRow(page, 'Schema Templates')).locator('span').first().click();
    await findTreeRow(page, TEMPLATE);
    await treeMenuAction(page, TEMPLATE, 'unmount_template');
    await dialog.waitFor();
    await until(
      async () => (await dialog.locator('#unmount-path').inputValue()) === TEMPLATE_PATH,
      'the unmount form names the mounted path',
    );
    await dialog.getByRole('tab', { name: 'Mount' }).click();
    await pick('#unmount-template', TEMPLATE);
    await dialog.locator('#unmount-path').fill(TEMPLATE_PATH);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-template-mount');
    await dialog.locator('[data-testid="template-unmount"]').click();
    await until(async () => (await mountedOn()).length === 0, 'the template is unmounted');

    await dialog.getByRole('tab', { name: 'Templates' }).click();
    await dialog.locator('[data-testid="template-names"] button', { hasText: TEMPLATE }).click();
    await dialog.locator('[data-testid="template-detail"]', { hasText: 'humidity' }).waitFor();
    page.once('dialog', (box) => void box.accept());
    await dialog.locator('[data-testid="template-delete"]').click();
    await until(async () => !(await templates()).includes(TEMPLATE), 'the template is deleted');
    await closeDialog(page, dialog);
    await page.getByRole('button', { name: 'Hide System Nodes' }).click();

    // The device's own menu imports into it: typed CSV, inserted by the back end's IoTDB import.
    await treeMenuAction(page, `${GROUP}.pump1`, 'import_table_data');
    dialog = await dialogShot(page, 'table-import-dialog', 'explorer-import-device');
    assert.ok((await dialog.textContent()).includes(`IoTDB - ${GROUP} / ${GROUP}.pump1`));
    assert.equal(await dialog.locator('[data-testid="import-format"]').textContent(), 'CSV');
    await dialog.locator('#import-data').fill('time,pressure\n1700000002000,3.5\n');
    await dialog.locator('[data-testid="import-submit"]').click();
    await until(
      async () => (await dialog.locator('[data-testid="import-outcome"]').textContent()) === 'Imported 1 points.',
      'the device import is done',
    );
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    // The device's points open in a data-browser tab.
    for (const [time, value] of [
      [1700000000000, 1.5],
      [1700000001000, 2.5],
    ]) {
      const written = await suite.program.ipc('execute_query', {
        request: {
          connectionId: 'e2e-actions-iot',
          database: GROUP,
          query: `INSERT INTO ${GROUP}.pump1(timestamp, pressure) VALUES (${time}, ${value})`,
        },
      });
      assert.equal(written.status, 200, JSON.stringify(written.body));
    }
    await treeMenuAction(page, `${GROUP}.pump1`, 'view_device_data');
    const browser = page.locator('[data-testid="table-data-browser"]:visible');
    await browser.waitFor({ timeout: scaled(20_000) });
    await until(
      async () => /\b3\b/.test((await browser.locator('[data-testid="paging-text"]').textContent()) ?? ''),
      'the device rows are counted',
    );
    await screenshotsInBothThemes(page, SHOTS, 'data-browser-iotdb');

    await treeMenuAction(page, `${GROUP}.pump1`, 'delete_device');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(async () => (await series()).length === 0, 'the device has no timeseries left');

    // The management containers show with the system nodes, and list their items in a sheet.
    await page.getByRole('button', { name: 'Show System Nodes' }).click();
    await findTreeRow(page, 'Functions');
    await treeMenuAction(page, 'Functions', 'management_details');
    const sheet = page.locator('[data-testid="iotdb-management-sheet"]');
    await until(async () => /CONST/.test((await sheet.textContent()) ?? ''), 'the sheet lists the functions');
    await sheet.locator('[data-testid="management-search"]').fill('cons');
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-management');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    await findTreeRow(page, 'Version Information');
    await treeMenuAction(page, 'Version Information', 'management_details');
    await until(async () => /Version: \d/.test((await sheet.textContent()) ?? ''), 'the sheet shows the version');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Hide System Nodes' }).click();

    // The same screens in Chinese.
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await page.reload();
    await suite
      .row('e2e actions iot')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await expandConnection(page, 'e2e actions iot', GROUP);
    await treeMenuAction(page, 'e2e actions iot', 'manage_templates');
    dialog = page.locator('[data-testid="iotdb-template-dialog"]');
    await dialog.getByRole('tab', { name: '创建模板' }).click();
    await dialog.locator('[data-testid="template-add-row"]').click();
    assert.match(await dialog.textContent(), /添加时间序列/);
    assert.equal(
      await dialog.locator('#template-name').getAttribute('placeholder'),
      '例如: temperature_sensor_template',
    );
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-template-create-zh');
    await closeDialog(page, dialog);
    await page.getByRole('button', { name: '显示系统节点' }).click();
    await findTreeRow(page, 'Functions');
    await treeMenuAction(page, 'Functions', 'management_details');
    await until(async () => /IoTDB 函数列表/.test((await sheet.textContent()) ?? ''), 'the sheet is titled in Chinese');
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-management-zh');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    assert.deepEqual(suite.page.pageErrors, []);
  });
});
