// The explorer's menus and their actions on InfluxDB 1.x, in Chromium against the real program and
// server: each node kind's menu is checked against what it must offer, its actions run, and the
// server's state is read back afterwards; the menus and dialogs in Chinese too.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { SHOTS, menuIds, dialogShot, closeDialog, checkMenu } from './explorer_actions.mjs';
import {
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx1Query,
  openTreeMenu,
  reloadExpanded,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

describe('explorer actions on InfluxDB 1.x', { timeout: scaled(240_000) }, () => {
  const DATABASE = 'e2e_actions_db';
  let peer;
  const q = (query, db) => influx1Query(peer, query, db);
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
      await influx1Database(peer, DATABASE, [
        'probe_m,host=alpha usage=1.5 1700000000000000000',
        'probe_m,host=beta usage=2.5 1700000001000000000',
        'probe_m,host=alpha usage=3 1700000002000000000',
      ]);
    },
    connections: (started) => [
      influx1Connection('e2e-actions', 'e2e actions', started.port),
      influx1Connection('e2e-spare', 'e2e spare', 9, { timeout: 5 }),
    ],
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
    let menu = await openTreeMenu(page, 'e2e actions');
    assert.match(await menu.locator('[data-action="refresh_connection"]').textContent(), /Connect first/);
    assert.doesNotMatch(await menu.textContent(), /⌘/);
    await page.keyboard.press('Escape');

    await expandConnection(page, 'e2e actions', DATABASE);
    checkMenu('connection', await menuIds(page, 'e2e actions'));
    menu = await openTreeMenu(page, 'e2e actions');
    assert.match(await menu.locator('[data-action="delete_connection"]').textContent(), /Disconnect first/);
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
    // A drop from the tree runs once the page has asked, under the default switches as every drop
    // of the explorer does.
    const settings = (await suite.program.ipc('get_app_settings')).body;
    assert.equal(settings.security.controller.allow_drop_statements, false);
    await treeMenuAction(page, 'e2e_week', 'delete_retention_policy');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(
      async () =>
        !((await q(`SHOW RETENTION POLICIES ON "${DATABASE}"`)).series?.[0]?.values ?? []).some(
          (row) => row[0] === 'e2e_week',
        ),
      'the policy is dropped on the server',
    );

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
    await (await findTreeRow(page, 'e2e spare')).dblclick();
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
    await reloadExpanded(suite, 'e2e actions', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    const menu = await openTreeMenu(page, 'probe_zh');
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

  it('lists a measurement imported from the tree without being refreshed', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await reloadExpanded(suite, 'e2e actions', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'probe_zh');
    await treeMenuAction(page, 'probe_zh', 'import_table_data');
    const dialog = page.locator('[data-testid="table-import-dialog"]');
    await dialog.waitFor();
    // Line protocol names its own measurement: one the database did not have yet.
    await dialog
      .locator('#import-data')
      .fill('imported_m,host=alpha usage=7 1700000000000000000\nimported_m,host=beta usage=8 1700000000000000000\n');
    await dialog.locator('[data-testid="import-submit"]').click();
    await dialog.locator('[data-testid="import-outcome"]').waitFor({ timeout: scaled(30_000) });
    // The count the server gives for the measurement the lines name.
    assert.equal(
      await dialog.locator('[data-testid="import-outcome"]').textContent(),
      'Imported 2 points. The server now holds 2 points in imported_m.',
    );
    const measurements = (await q('SHOW MEASUREMENTS', DATABASE)).series?.[0]?.values.flat() ?? [];
    assert.ok(measurements.includes('imported_m'), measurements.join(','));
    // The database stays open and its new measurement shows, beside the ones it had.
    await findTreeRow(page, 'imported_m', scaled(15_000));
    await findTreeRow(page, 'probe_zh');
    assert.deepEqual(page.pageErrors, []);
  });
});
