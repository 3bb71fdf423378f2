// The explorer in Chromium against the real program in browser mode and a real InfluxDB 1.x:
// connect by double-click, expand database and measurement, read a measurement's information,
// create a database and a retention policy from the dialogs, drop a measurement after confirming,
// and menus that follow the connection's state, and a database of many measurements read by
// scrolling the tree. Every change is checked on the server itself.
import assert from 'node:assert/strict';

import { describe, it } from 'node:test';

import {
  createConnections,
  influx1Connection,
  influx1Database,
  influx1Query,
  newWorkbenchPage,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';

const DATABASE = 'e2e_tree_db';

/** The shared authenticated 1.x peer of the test run, or one of our own; null without influxd. */
const influxPeer = () =>
  scriptPeer('influxdb1', 'influxdb1_auth', ['port', 'user', 'password'], {
    flags: ['--auth'],
    timeout: scaled(60_000),
  });

const column = (result) => (result.series?.[0]?.values ?? []).map((row) => row[0]);

describe('explorer in the browser', { timeout: scaled(180_000) }, () => {
  let peer;
  let program;
  let page;
  let browser;
  const name = 'e2e tree';

  workbenchSuite({
    peer: influxPeer,
    // A shared server keeps what an earlier run made: the database and the policy the test makes
    // from the page must not be there before, or their checks on the server would hold at once.
    seed: async (started) => {
      const dropped = await influx1Query(started, 'DROP DATABASE "e2e_created_db"');
      assert.equal(dropped.error, undefined, JSON.stringify(dropped));
      await influx1Database(started, DATABASE, ['cpu_seed,host=a usage=1.5', 'cpu_keep,host=b usage=2']);
    },
    shots: SHOTS,
    open: (suite) => ({ peer, program, page, browser } = suite),
  });

  const row = (text) => page.locator('[data-testid="tree-row"]', { hasText: text });
  const menuIds = async (text) => {
    await row(text).first().click({ button: 'right' });
    const menu = page.locator('[data-testid="tree-context-menu"]');
    await menu.waitFor();
    const ids = await menu
      .locator('[data-action]')
      .evaluateAll((items) => items.map((item) => item.getAttribute('data-action')));
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    return ids;
  };
  async function menuAction(text, action) {
    await row(text).first().click({ button: 'right' });
    await page.locator(`[data-testid="tree-context-menu"] [data-action="${action}"]`).click();
  }

  it('browses and administers a 1.x server from the tree', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const listed = await program.ipc('get_tree_nodes', { connectionId: 'none' });
    if (listed.status === 400 && String(listed.body).includes('not found'))
      return t.skip('the program has no tree commands yet');
    await createConnections(
      program,
      influx1Connection('e2e-tree', name, peer.port, { username: peer.user, password: peer.password }),
    );

    await page.goto(program.url);
    await row(name).waitFor({ timeout: scaled(20_000) });
    const disconnectedMenu = await menuIds(name);
    assert.ok(disconnectedMenu.includes('connect') && !disconnectedMenu.includes('disconnect'));

    await row(name).dblclick();
    await row(DATABASE).waitFor({ timeout: scaled(20_000) });
    const connectedMenu = await menuIds(name);
    assert.ok(connectedMenu.includes('disconnect') && !connectedMenu.includes('connect'));

    // database → measurement → its fields and tags (a 1.x connection's tree lists measurements
    // right under the database; its policies are in the table information)
    await row(DATABASE).dblclick();
    await row('cpu_seed').waitFor();
    await row('cpu_seed').locator('span').first().click();
    await row('usage').waitFor();
    await row('host').first().waitFor();

    await menuAction('cpu_seed', 'table_info');
    const info = page.locator('[data-testid="table-info-dialog"]');
    await info.waitFor();
    await until(
      async () => /usage/.test(await info.locator('[data-testid="table-info-fields"]').textContent()),
      'the field is listed',
    );
    assert.match(await info.locator('[data-testid="table-info-tags"]').textContent(), /host/);
    assert.match(await info.locator('[data-testid="table-info-policies"]').textContent(), /autogen/);
    // The preview reads ten rows at most from the server.
    const preview = info.locator('[data-testid="table-info-preview"]');
    await preview.getByRole('button').click();
    await preview.locator('tbody tr').first().waitFor();
    assert.ok((await preview.locator('tbody tr').count()) <= 10);
    assert.match(await preview.locator('thead').textContent(), /usage/);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-table-info');
    // The last hour's points as a line per numeric column.
    const chart = info.locator('[data-testid="table-info-chart"]');
    await chart.locator('[data-testid="table-info-chart-load"]').click();
    // One point in the hour: its dot is drawn (dots show up to 20 points).
    await chart
      .locator('.recharts-line-dot')
      .first()
      .waitFor({ state: 'attached', timeout: scaled(15_000) });
    assert.match(await chart.textContent(), /usage/);
    await chart.scrollIntoViewIfNeeded();
    await screenshotsInBothThemes(page, SHOTS, 'explorer-table-info-chart');
    await page.keyboard.press('Escape');
    await info.waitFor({ state: 'detached' });

    await menuAction(name, 'create_database');
    await page.fill('#create-db-name', 'e2e_created_db');
    await page.locator('[data-testid="create-database-submit"]').click();
    await until(
      async () => column(await influx1Query(peer, 'SHOW DATABASES')).includes('e2e_created_db'),
      'the database exists on the server',
    );

    await menuAction(DATABASE, 'manage_retention_policies');
    // The database's policies are listed; a new one is made from the list.
    await page.locator('[data-testid="retention-policy-list"] [data-testid="policy-create"]').click();
    await page.fill('#rp-name', 'e2e_month');
    await page.locator('[data-testid="rp-submit"]').click();
    await until(
      async () => column(await influx1Query(peer, `SHOW RETENTION POLICIES ON "${DATABASE}"`)).includes('e2e_month'),
      'the policy exists on the server',
    );
    const policies = page.locator('[data-testid="retention-policy-list"]');
    await policies.locator('[data-policy="e2e_month"]').waitFor();
    await page.keyboard.press('Escape');
    await policies.waitFor({ state: 'detached' });

    await menuAction('cpu_seed', 'delete_table');
    const confirm = page.locator('[data-testid="explorer-confirm"]');
    assert.match(await confirm.textContent(), /cpu_seed/);
    assert.match(await confirm.textContent(), new RegExp(DATABASE));
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(
      async () => !column(await influx1Query(peer, 'SHOW MEASUREMENTS', DATABASE)).includes('cpu_seed'),
      'the measurement is gone from the server',
    );
    assert.ok(
      column(await influx1Query(peer, 'SHOW MEASUREMENTS', DATABASE)).includes('cpu_keep'),
      'only the named measurement was dropped',
    );
    await row('cpu_seed').waitFor({ state: 'detached' });
  });

  it('lists a database of many measurements in the server order as the tree scrolls', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const many = 'e2e_tree_many';
    await influx1Database(
      peer,
      many,
      Array.from({ length: 600 }, (_, index) => `m_${String(index).padStart(4, '0')} v=1 1700000000000000000`),
    );
    const expected = column(await influx1Query(peer, 'SHOW MEASUREMENTS', many));
    assert.equal(expected.length, 600);
    await createConnections(
      program,
      influx1Connection('e2e-many', 'e2e many', peer.port, { username: peer.user, password: peer.password }),
    );
    // A page of its own: nothing the first test opened is expanded in it.
    const own = await newWorkbenchPage(browser, program);
    t.after(() => own.context().close());
    const ownRow = (text) => own.locator('[data-testid="tree-row"]', { hasText: text });
    await own.goto(program.url);
    await ownRow('e2e many').dblclick();
    await ownRow(many).waitFor({ timeout: scaled(20_000) });
    await ownRow(many).dblclick();
    await own.locator('[data-testid="tree-row"][data-node-type="measurement"]').first().waitFor();
    await ownRow(expected[2]).click();

    // The rows drawn at a scroll position: names in order from the top, and the view's extent.
    const shownAt = (top) =>
      own.evaluate((wanted) => {
        const tree = document.querySelector('[data-testid="explorer-tree"]');
        tree.scrollTop = wanted;
        const rows = [...tree.querySelectorAll('[data-testid="tree-row"]')]
          .map((element) => ({ element, at: element.getBoundingClientRect().top }))
          .sort((a, b) => a.at - b.at);
        const box = tree.getBoundingClientRect();
        return {
          top: tree.scrollTop,
          // Drawn rows from the view's top edge to its bottom one (at the list's end too).
          covered:
            rows.length > 0 && rows[0].at <= box.top && rows[rows.length - 1].at + 24 >= box.top + tree.clientHeight,
          end: tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1,
          names: rows.map(({ element }) => element.textContent.trim()),
          types: rows.map(({ element }) => element.dataset.nodeType),
          selected: rows.filter(({ element }) => element.getAttribute('aria-selected') === 'true').length,
        };
      }, top);
    const seen = [];
    let selectedWhenAway = -1;
    for (let top = 0, done = false; !done; top += 400) {
      let view;
      await until(async () => (view = await shownAt(top)).covered, `the rows at ${top} px are drawn`);
      assert.ok(view.names.length < 80, `only the rows in view are drawn (${view.names.length})`);
      view.names.forEach((label, index) => {
        if (view.types[index] === 'measurement' && /^m_\d{4}$/.test(label) && !seen.includes(label)) seen.push(label);
      });
      if (top === 2000) selectedWhenAway = view.selected;
      done = view.end;
    }
    assert.deepEqual(seen, expected, 'every measurement, once, in the server order');
    assert.equal(selectedWhenAway, 0, 'a row drawn again for another node does not keep the selection');
    await until(async () => (await shownAt(0)).selected === 1, 'the selected row is marked again at the top');
    assert.equal(await ownRow(expected[2]).getAttribute('aria-selected'), 'true', 'the selection stays on its node');
  });

  it('lists every measurement of a long listing, its retention policy after them, and finds the last by search', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    // Long enough that the tree draws its first rows before it has read the whole answer.
    const big = 'e2e_tree_big';
    const count = 3000;
    await influx1Database(
      peer,
      big,
      Array.from({ length: count }, (_, index) => `big_${String(index).padStart(4, '0')} v=1 1700000000000000000`),
    );
    const expected = column(await influx1Query(peer, 'SHOW MEASUREMENTS', big));
    assert.equal(expected.length, count);
    await createConnections(
      program,
      influx1Connection('e2e-big', 'e2e big', peer.port, { username: peer.user, password: peer.password }),
    );
    const own = await newWorkbenchPage(browser, program);
    t.after(() => own.context().close());
    const ownRow = (text) => own.locator('[data-testid="tree-row"]', { hasText: text });
    await own.goto(program.url);
    await ownRow('e2e big').dblclick();
    await ownRow(big).waitFor({ timeout: scaled(20_000) });
    await ownRow(big).dblclick();
    await ownRow(expected[0]).waitFor();

    // The rows drawn from the one at `index` on, in order, once the view there is drawn.
    const rowsFrom = (index) =>
      own.evaluate((first) => {
        const tree = document.querySelector('[data-testid="explorer-tree"]');
        tree.scrollTop = first * 24;
        return [...tree.querySelectorAll('[data-testid="tree-row"]')]
          .map((element) => ({ element, at: element.getBoundingClientRect().top }))
          .sort((a, b) => a.at - b.at)
          .map(({ element }) => ({ name: element.textContent.trim(), type: element.dataset.nodeType }));
      }, index);
    const databaseIndex = await own.evaluate((name) => {
      const tree = document.querySelector('[data-testid="explorer-tree"]');
      const element = [...tree.querySelectorAll('[data-testid="tree-row"]')].find(
        (candidate) => candidate.textContent.trim() === name,
      );
      return Math.round((element.getBoundingClientRect().top - tree.getBoundingClientRect().top + tree.scrollTop) / 24);
    }, big);
    const height = () => own.evaluate(() => document.querySelector('[data-testid="explorer-tree"]').scrollHeight);
    // The database's measurements and its policy, under the rows above it.
    await until(async () => (await height()) >= (databaseIndex + count + 2) * 24, 'the whole listing is in the tree');
    let tail;
    await until(
      async () => (tail = await rowsFrom(databaseIndex + count - 4)).some((entry) => entry.name === expected.at(-1)),
      'the last measurement is drawn',
    );
    const last = tail.findIndex((entry) => entry.name === expected.at(-1));
    const after = tail.slice(last - 3, last + 2);
    assert.deepEqual(
      after.map((entry) => (entry.type === 'measurement' ? entry.name : entry.type)),
      [...expected.slice(-4), 'retention_policy'],
      "the last measurements in the server order, then the database's policy",
    );
    // The policy's row reads its name, its duration and that it is the default.
    assert.match(after[4].name, /^autogen/);

    // The search reads the whole listing, its end too.
    await own.locator('input[placeholder="Search connections, databases, tables..."]').fill(expected.at(-1));
    let found;
    await until(
      async () => (found = (await rowsFrom(0)).map((entry) => entry.name)).at(-1) === expected.at(-1),
      'the search keeps the last measurement',
    );
    assert.deepEqual(found.slice(-2), [big, expected.at(-1)], 'the measurement under its database, alone');
  });
});
