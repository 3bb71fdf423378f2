// The right-hand panels in Chromium against the real program in browser mode and a real
// InfluxDB 1.x: the history lists statements run in the editor and opens one in a tab on its
// connection; a statement saved from the editor survives a restart, is edited, marked and deleted;
// the workspace panel restores a saved tab and skips an open one; the extensions panel adds a
// webhook that notifies a loopback receiver, a plugin that is switched and uninstalled, a rule that
// runs, and an integration whose failing endpoint is reported, and deletes them; the monitor shows
// an opened source's measured figures. Screenshots in both themes and both languages go to
// $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import { describe, it } from 'node:test';

import {
  influx1Connection,
  influx1Database,
  newWorkbenchPage,
  openDatabase,
  queryTab,
  scaled,
  screenshotsInBothThemes,
  screenshotsInPageLanguage,
  scriptPeer,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_panels_db';
const CONNECTION = 'e2e panels';

/** A loopback HTTP server answering `status` to every request and keeping what it received. */
async function receiver(status = 200) {
  const requests = [];
  const server = http.createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      requests.push({ method: request.method, url: request.url, headers: request.headers, body });
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end('{}');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('right-hand panels in the browser', { timeout: scaled(300_000) }, () => {
  let peer;
  let program;
  let browser;
  let page;
  let connectionId;

  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port'], { timeout: scaled(60_000) }),
    seed: (started) => {
      const base = Date.UTC(2026, 0, 1) * 1e6;
      const lines = [0, 1, 2, 3].map((index) => `cpu,host=h${index % 2} usage=${index * 10} ${base + index * 1e9}`);
      lines.push(`mem,host=h0 free=1000i ${base}`);
      return influx1Database(started, DATABASE, lines);
    },
    shots: SHOTS,
    // The application menu's items are clicked through the program's test hooks.
    // The collector samples every 1.5 s here, so that the monitor has a history to draw.
    env: { TESSALINE_TEST_HOOKS: '1', TESSALINE_TEST_COLLECTOR_MS: '1500' },
    connections: (started) => [influx1Connection('e2e-panels', CONNECTION, started.port, { timeout: 10 })],
    open: async (started) => {
      ({ peer, program, browser, page } = started);
      [connectionId] = started.connections;
      await openWorkbench();
    },
  });

  /** Ends the program and starts it again on the first run's home. */
  async function restartProgram() {
    await suite.restart();
    program = suite.program;
  }

  const menu = (id) =>
    fetch(`${program.origin}/test/menu`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
      body: JSON.stringify(id),
    });
  const editorText = () => page.locator('[data-testid="active-editor"] .cm-content').innerText();
  const toast = (text) => page.locator('[data-sonner-toast]', { hasText: text }).first();

  const openWorkbench = () => openDatabase(page, program, CONNECTION, DATABASE);

  const screenshots = (name) => screenshotsInBothThemes(page, SHOTS, name);

  /** Opens the function bar's `entry` unless it is the panel shown already. */
  async function openFunction(entry) {
    const button = page.locator(`[data-testid="function-${entry}"]`);
    await button.waitFor({ timeout: scaled(10_000) });
    const pressed = await button.evaluate((element) => element.className.includes('bg-primary'));
    if (!pressed) await button.click();
  }

  /** Picks `item` from the card menu of `card`, once an earlier menu has gone. */
  async function cardMenu(card, item) {
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });
    await card.locator('[data-testid="history-card-menu"]').click();
    await page.locator(`[data-testid="${item}"]`).click();
  }

  const newQueryTab = (text) => queryTab(page, CONNECTION, DATABASE, text);

  it('lists three statements run in the editor and opens one in a tab on its connection', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await newQueryTab('SELECT * FROM cpu LIMIT 2;\nSELECT * FROM mem;\nSELECT * FROM cpu WHERE host = ;');
    await page.keyboard.press('Control+Enter');
    await page
      .locator('[data-testid="executor-view"], [data-testid^="data-view-"]')
      .first()
      .waitFor({ timeout: scaled(30_000) });
    await openFunction('history');
    const entries = page.locator('[data-testid="history-entry"]');
    await until(async () => (await entries.count()) === 3, 'three history entries');
    const texts = await page.locator('[data-testid="history-entry"] [data-testid="history-statement"]').allInnerTexts();
    // Newest first.
    assert.deepEqual(texts, ['SELECT * FROM cpu WHERE host = ;', 'SELECT * FROM mem;', 'SELECT * FROM cpu LIMIT 2;']);
    assert.equal(await entries.nth(0).locator('[data-testid="history-failure"]').count(), 1);
    assert.equal(await entries.nth(1).locator('[data-testid="history-success"]').count(), 1);
    assert.match(await page.locator('[data-testid="history-tab"]').innerText(), /\(3\)/);

    // The search narrows the list; a database filter that matches nothing empties it.
    await page.locator('[data-testid="history-search"]').fill('mem');
    await until(async () => (await entries.count()) === 1, 'one match for "mem"');
    await page.locator('[data-testid="history-search"]').fill('');
    await until(async () => (await entries.count()) === 3, 'all three again');
    await screenshots('panel-history');

    await entries.nth(1).locator('[data-testid="history-execute"]').click();
    await toast('opened in a new query tab').waitFor();
    await until(async () => (await editorText()) === 'SELECT * FROM mem;', 'the statement in the new tab');
    // The new tab runs on the entry's connection and database.
    assert.match(await page.locator('[data-testid="datasource-select"]').innerText(), new RegExp(CONNECTION));
    assert.match(await page.locator('[data-testid="database-select"]').innerText(), new RegExp(DATABASE));

    // Deleting an entry removes it here and in the back end.
    await cardMenu(entries.nth(0), 'history-delete');
    await until(async () => (await entries.count()) === 2, 'two entries after the delete');
    const kept = await program.ipc('get_query_history', { limit: 10, offset: 0 });
    assert.equal(kept.body.length, 2);
  });

  it("words a refused statement's entry from its record: the server's own words, in either language", async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const statement = 'SELECT usage FROM cpu WHERE';
    // What the server itself answers to the statement: its status and its own words.
    const direct = await fetch(
      `http://127.0.0.1:${peer.port}/query?db=${DATABASE}&q=${encodeURIComponent(statement)}`,
      { method: 'POST' },
    );
    assert.equal(direct.status, 400);
    const words = (await direct.json()).error;
    assert.ok(words, 'the server gives its words');

    const close = page.locator('[data-testid="history-close"]');
    if (await close.count()) await close.click();
    await newQueryTab(statement);
    await page.keyboard.press('Control+Enter');
    await openFunction('history');
    const newest = page.locator('[data-testid="history-entry"]').first();
    await until(
      async () => (await newest.locator('[data-testid="history-statement"]').innerText()) === statement,
      'the refused statement listed first',
    );
    const shown = (on) => on.locator('[data-testid="history-entry"]').first().locator('[data-testid="history-error"]');
    assert.equal(await shown(page).innerText(), `Query failed: ${words}`);
    await screenshotsInPageLanguage(page, SHOTS, 'panel-history-failed');

    const chinese = await newWorkbenchPage(browser, program, { language: 'zh-CN' });
    try {
      await chinese.goto(program.url);
      await chinese.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
      await chinese.locator('[data-testid="function-history"]').click();
      await shown(chinese).waitFor({ timeout: scaled(10_000) });
      assert.equal(await shown(chinese).innerText(), `查询执行失败: ${words}`);
      await screenshotsInPageLanguage(chinese, SHOTS, 'panel-history-failed');
      for (const text of [await shown(page).innerText(), await shown(chinese).innerText()]) {
        assert.doesNotMatch(text, /\{"error"|Operation failed|操作失败/);
      }
    } finally {
      await chinese.context().close();
    }
  });

  it('saves the editor statement as a query that survives a restart, edits, marks and deletes it', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await newQueryTab("SELECT usage FROM cpu WHERE host = 'h1'");
    // Query → Favourites opens the panel on the saved queries; Query → Save Query asks for a name.
    const close = page.locator('[data-testid="history-close"]');
    if (await close.count()) await close.click();
    await page.locator('[data-testid="query-history-panel"]').waitFor({ state: 'detached' });
    assert.equal((await menu('query_favorites')).status, 200);
    await until(
      async () => (await page.locator('[data-testid="saved-tab"]').getAttribute('data-state')) === 'active',
      'the saved queries shown',
    );
    assert.equal((await menu('save_query')).status, 200);
    const dialog = page.locator('[data-testid="saved-query-dialog"]');
    await dialog.waitFor();
    assert.equal(
      await dialog.locator('[data-testid="saved-query-statement"]').inputValue(),
      "SELECT usage FROM cpu WHERE host = 'h1'",
    );
    assert.equal(await dialog.locator('[data-testid="saved-query-database"]').inputValue(), DATABASE);
    await dialog.locator('[data-testid="saved-query-name"]').fill('usage of h1');
    await dialog.locator('[data-testid="saved-query-tags"]').fill('cpu, h1');
    await dialog.locator('[data-testid="saved-query-submit"]').click();
    await dialog.waitFor({ state: 'detached' });
    const saved = page.locator('[data-testid="saved-entry"]');
    await until(async () => (await saved.count()) === 1, 'the saved query listed');

    // A restart of the program on the same home keeps the saved query and the history.
    const historyBefore = (await program.ipc('get_query_history', { limit: 100, offset: 0 })).body.length;
    await restartProgram();
    await openWorkbench();
    await openFunction('history');
    await page.locator('[data-testid="saved-tab"]').click();
    await until(async () => (await saved.count()) === 1, 'the saved query after a restart');
    assert.equal((await program.ipc('get_query_history', { limit: 100, offset: 0 })).body.length, historyBefore);
    assert.equal(await saved.locator('[data-testid="saved-name"]').innerText(), 'usage of h1');

    await cardMenu(saved, 'saved-toggle-favorite');
    await saved.locator('[data-testid="saved-favorite"]').waitFor();
    await cardMenu(saved, 'saved-edit');
    await dialog.waitFor();
    await dialog.locator('[data-testid="saved-query-name"]').fill('usage of host h1');
    await dialog.locator('[data-testid="saved-query-submit"]').click();
    await dialog.waitFor({ state: 'detached' });
    await until(
      async () => (await saved.locator('[data-testid="saved-name"]').innerText()) === 'usage of host h1',
      'the edited name',
    );
    const stored = (await program.ipc('get_saved_queries')).body;
    assert.equal(stored.length, 1);
    assert.equal(stored[0].name, 'usage of host h1');
    assert.equal(stored[0].favorite, true);
    assert.deepEqual(stored[0].tags, ['cpu', 'h1']);
    await screenshots('panel-saved-queries');

    await saved.locator('[data-testid="saved-execute"]').click();
    await until(
      async () => (await editorText()) === "SELECT usage FROM cpu WHERE host = 'h1'",
      'the saved statement in a tab',
    );
    await cardMenu(saved, 'saved-delete');
    await until(async () => (await saved.count()) === 0, 'the saved query deleted');
    assert.equal((await program.ipc('get_saved_queries')).body.length, 0);
  });

  it('restores a saved workspace tab and skips one that is open', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    for (const [tabId, title, content] of [
      ['ws-1', 'Saved cpu', 'SELECT * FROM cpu LIMIT 1'],
      ['ws-2', 'Saved mem', 'SELECT * FROM mem LIMIT 1'],
    ]) {
      const answer = await program.ipc('save_tab_to_workspace', {
        tabId,
        title,
        content,
        tabType: 'query',
        database: DATABASE,
        connectionId,
        tableName: null,
      });
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
    }
    await openFunction('workspace');
    const cards = page.locator('[data-testid="workspace-tab"]');
    await page.locator('[data-testid="workspace-refresh"]').click();
    await until(async () => (await cards.count()) === 2, 'two saved tabs');
    await cards.filter({ hasText: 'Saved cpu' }).click();
    await page.locator('[data-testid="workspace-restore"]').click();
    await toast('Restored 1 tab').waitFor();
    await until(async () => (await editorText()) === 'SELECT * FROM cpu LIMIT 1', 'the restored tab');
    await until(
      async () => (await cards.filter({ hasText: 'Saved cpu' }).getAttribute('data-open')) === 'true',
      'the restored tab counted as open',
    );
    // Select all takes the open one too; restoring skips it.
    await page.locator('[data-testid="workspace-select-all"]').click();
    await page.locator('[data-testid="workspace-restore"]').click();
    await toast('Restored 1 tab, skipped 1 already open').waitFor();
    // However narrow the panel, nothing in it runs past its edges (a focused tool would scroll
    // a wider row sideways and cut off the title and the cards).
    const sideways = await page.locator('[data-testid="workspace-panel"]').evaluate((panel) => {
      const frames = [panel.parentElement, panel, ...panel.children];
      return [
        ...frames.filter((node) => node.scrollWidth > node.clientWidth + 1),
        ...[...panel.querySelectorAll('*')].filter((node) => node.scrollLeft > 0),
      ].length;
    });
    assert.equal(sideways, 0);
    await screenshots('panel-workspace');
    const state = await page.evaluate(() => JSON.parse(localStorage.getItem('tab-storage')).state);
    assert.equal(state.tabs.filter((tab) => tab.id === 'ws-1').length, 1);
    assert.equal(state.tabs.filter((tab) => tab.id === 'ws-2').length, 1);

    // A tab saved from the editor shows up at once as open; closed, it is restored with its text.
    await newQueryTab('SELECT count(usage) FROM cpu');
    await page.locator('[data-testid="save-tab"]').click();
    const mine = cards.filter({ hasText: 'SELECT count(usage) FROM cpu' });
    await mine.waitFor();
    assert.equal(await mine.getAttribute('data-open'), 'true');
    const title = await mine.locator('[data-testid="workspace-tab-title"]').innerText();
    await page.locator('[data-testid="tab"]', { hasText: title }).locator('[data-testid="tab-close"]').click();
    await until(async () => (await mine.getAttribute('data-open')) === 'false', 'the closed tab selectable again');
    await mine.click();
    await page.locator('[data-testid="workspace-restore"]').click();
    await until(
      async () => (await editorText()) === 'SELECT count(usage) FROM cpu',
      'the saved tab back in the editor',
    );

    // Deleting asks first, then empties the workspace; the open tabs stay.
    await page.locator('[data-testid="workspace-select-all"]').click();
    await page.locator('[data-testid="workspace-delete"]').click();
    const confirm = page.getByRole('dialog', { name: 'Delete selected' });
    await confirm.waitFor();
    assert.match(await confirm.innerText(), /Delete the 3 selected tabs/);
    await confirm.getByRole('button', { name: 'OK' }).click();
    await page.locator('[data-testid="workspace-empty"]').waitFor();
    assert.deepEqual((await program.ipc('get_workspace_tabs')).body, []);
    assert.equal(await editorText(), 'SELECT count(usage) FROM cpu');
  });

  it('adds a webhook that notifies a loopback receiver, and switches and uninstalls a plugin', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const hook = await receiver(200);
    const failing = await receiver(500);
    try {
      await openFunction('extensions');
      const panel = page.locator('[data-testid="extensions-panel"]');
      await panel.waitFor();

      await page.locator('[data-testid="extension-add"]').click();
      await page.locator('[data-testid="extension-add-webhooks"]').click();
      const dialog = page.locator('[data-testid="create-extension-dialog"]');
      await dialog.locator('[data-testid="extension-field-name"]').fill('loopback hook');
      await dialog.locator('[data-testid="extension-field-url"]').fill(`${hook.url}/hook`);
      await dialog.locator('[data-testid="extension-field-events"]').fill('query_completed');
      await dialog.locator('[data-testid="extension-field-secret"]').fill('s3cret-value');
      await dialog.locator('[data-testid="create-extension-submit"]').click();
      await dialog.waitFor({ state: 'detached' });
      const card = page.locator('[data-testid="webhook-card"]');
      await card.waitFor();
      // The secret never comes back to the page in clear.
      assert.ok(!(await panel.innerText()).includes('s3cret-value'));
      const listed = (await program.ipc('get_webhooks')).body;
      assert.notEqual(listed[0].secret, 's3cret-value');

      await card.locator('[data-testid="webhook-test"]').click();
      await until(() => hook.requests.length === 1, 'the webhook delivered');
      const delivered = hook.requests[0];
      assert.equal(delivered.method, 'POST');
      assert.equal(delivered.url, '/hook');
      assert.equal(JSON.parse(delivered.body).event, 'query_completed');
      assert.match(delivered.headers['x-webhook-signature'], /^sha256=[0-9a-f]{64}$/);
      await toast('Webhook notified').waitFor();

      // Switched off, the webhook sends nothing.
      await card.locator('[data-testid="webhook-switch"]').click();
      await toast('Webhook disabled').waitFor();
      await card.locator('[data-testid="webhook-test"]').click();
      await toast('Nothing was sent').waitFor();
      assert.equal(hook.requests.length, 1);
      await screenshots('panel-extensions-webhooks');

      await page.locator('[data-testid="extension-tab-plugins"]').click();
      await page.locator('[data-testid="extension-add"]').click();
      await page.locator('[data-testid="extension-add-plugins"]').click();
      await dialog.locator('[data-testid="extension-field-name"]').fill('Line counter');
      await dialog.locator('[data-testid="extension-field-author"]').fill('e2e');
      await dialog.locator('[data-testid="create-extension-submit"]').click();
      await dialog.waitFor({ state: 'detached' });
      const plugin = page.locator('[data-testid="plugin-card"]');
      await plugin.waitFor();
      assert.equal(await plugin.locator('[data-testid="extension-status"]').getAttribute('data-status'), 'active');
      await plugin.locator('[data-testid="plugin-switch"]').click();
      // A switch that happened is reported as done, not as a failure.
      await toast('Plugin disabled').waitFor();
      assert.equal(await plugin.locator('[data-testid="extension-status"]').getAttribute('data-status'), 'inactive');
      assert.equal((await program.ipc('get_installed_plugins')).body[0].enabled, false);
      await plugin.locator('[data-testid="extension-menu"]').click();
      await page.locator('[data-testid="plugin-uninstall"]').click();
      await toast('Removed').waitFor();
      await plugin.waitFor({ state: 'detached' });
      assert.equal((await program.ipc('get_installed_plugins')).body.length, 0);

      // An integration is kept only when its endpoint answers; a later failure is reported.
      const integration = {
        id: 'e2e-api',
        name: 'flaky api',
        integration_type: 'rest',
        endpoint: `${failing.url}/health`,
        authentication: { auth_type: 'bearer', credentials: { token: 'tok-e2e' } },
        headers: {},
        enabled: true,
      };
      const kept = await program.ipc('create_api_integration', { integration });
      assert.equal(kept.status, 200, JSON.stringify(kept.body));
      await page.locator('[data-testid="extension-refresh"]').click();
      await page.locator('[data-testid="extension-tab-api"]').click();
      const api = page.locator('[data-testid="integration-card"]');
      await api.waitFor();
      assert.ok(!(await api.innerText()).includes('tok-e2e'));
      await api.locator('[data-testid="integration-test"]').click();
      await toast('API connection test failed').waitFor();
      assert.equal(failing.requests.at(-1).headers.authorization, 'Bearer tok-e2e');
      await page.locator('[role="menu"]').waitFor({ state: 'detached' });
      await api.locator('[data-testid="extension-menu"]').click();
      await page.locator('[data-testid="integration-delete"]').click();
      await api.waitFor({ state: 'detached' });
      assert.deepEqual((await program.ipc('get_api_integrations')).body, []);

      // A rule added here runs (its actions are only recorded) and is deleted.
      await page.locator('[data-testid="extension-add"]').click();
      await page.locator('[data-testid="extension-add-automation"]').click();
      await dialog.locator('[data-testid="extension-field-name"]').fill('nightly report');
      await dialog.locator('[data-testid="create-extension-submit"]').click();
      await dialog.waitFor({ state: 'detached' });
      const rule = page.locator('[data-testid="rule-card"]');
      await rule.waitFor();
      await rule.locator('[data-testid="rule-execute"]').click();
      await until(
        async () => (await rule.locator('[data-testid="rule-count"]').innerText()) === 'Run 1 time',
        'one run',
      );
      assert.equal((await program.ipc('get_automation_rules')).body[0].execution_count, 1);
      await screenshots('panel-extensions-automation');
      await rule.locator('[data-testid="extension-menu"]').click();
      await page.locator('[data-testid="rule-delete"]').click();
      await rule.waitFor({ state: 'detached' });

      await page.locator('[data-testid="extension-tab-webhooks"]').click();
      await card.locator('[data-testid="extension-menu"]').click();
      await page.locator('[data-testid="webhook-delete"]').click();
      await card.waitFor({ state: 'detached' });
      assert.deepEqual((await program.ipc('get_webhooks')).body, []);
    } finally {
      await hook.close();
      await failing.close();
    }
  });

  it('shows the opened source with the figures the back end measured, each saying whose it is', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const key = `${connectionId}/${DATABASE}`;
    // Statements on the source, and two collector cycles after them: a history with rates.
    for (let index = 0; index < 3; index += 1) {
      const ran = await program.ipc('execute_query', {
        request: { connectionId, database: DATABASE, query: 'SELECT usage FROM cpu' },
      });
      assert.equal(ran.status, 200, JSON.stringify(ran.body));
    }
    let history = [];
    await until(async () => {
      const answer = await program.ipc('get_datasource_performance_history', { datasourceKey: key, timeRange: '1h' });
      history = answer.body.history;
      return history.length >= 2;
    }, 'two history points');
    // The first point has no rates yet, and says why; the points' memory is this computer's.
    assert.equal(history[0].queries, null);
    assert.equal(typeof history[0].reason, 'string');
    assert.equal(typeof history[1].queries, 'number');
    const meminfo = Object.fromEntries(
      (await readFile('/proc/meminfo', 'utf8'))
        .split('\n')
        .map((line) => line.split(/:\s+/))
        .filter(([name]) => name)
        .map(([name, value]) => [name, Number.parseInt(value, 10)]),
    );
    const used = ((meminfo.MemTotal - meminfo.MemAvailable) / meminfo.MemTotal) * 100;
    assert.ok(Math.abs(history.at(-1).memory - used) < 5, `${history.at(-1).memory} against ${used}`);

    await openFunction('monitoring');
    const card = page.locator('[data-testid="monitor-source"]', { hasText: CONNECTION });
    await card.waitFor({ timeout: scaled(20_000) });
    const [record] = (await program.ipc('get_opened_datasources_performance', { openedDatasources: [key] })).body;
    assert.match(await card.innerText(), new RegExp(`${DATABASE} • `));
    const queries = await card.locator('[data-testid="monitor-source-queries"]').innerText();
    if (record.totalQueriesToday === null) assert.match(queries, /N\/A/);
    else assert.equal(queries, `Statements (this program): ${record.totalQueriesToday.toLocaleString('en-US')}`);
    // A latency in a unit that shows it: a server on this machine answers in microseconds.
    const latency = await card.locator('[data-testid="monitor-source-latency"]').innerText();
    if (record.connectionLatency >= 0) assert.match(latency, /^Server response: \d+(\.\d+)? (µs|ms|s)$/);
    else assert.match(latency, /N\/A/);
    assert.doesNotMatch(latency, /0\.000/);
    // The version is the one the back end reports for the server.
    assert.equal(
      await card.locator('[data-testid="monitor-source-version"]').innerText(),
      `Server ${record.dbVersion}`,
    );
    // A figure the back end could not measure is not drawn as a number.
    for (const [field, testId] of [
      ['databaseSize', 'monitor-source-size'],
      ['tableCount', 'monitor-source-tables'],
    ]) {
      const shown = await card.locator(`[data-testid="${testId}"]`).innerText();
      if (record[field] === null) assert.match(shown, /N\/A/, `${field}: ${shown}`);
    }
    assert.match(await page.locator('[data-testid="monitor-active-badge"]').innerText(), /^\d+\/\d+ active$/);
    await page.locator('[data-testid="monitor-latency-chart"]').waitFor({ timeout: scaled(40_000) });
    await screenshots('panel-monitor-charts');
    await card.click();
    await page.locator('[data-testid="monitor-source-details"]').waitFor();
    // Findings and reasons are worded from the keys beside the back end's texts: no Chinese here.
    assert.equal(record.recommendationKeys.length, record.recommendations.length);
    assert.equal(record.issueKeys.length, record.issues.length);
    const details = await page.locator('[data-testid="monitor-source-details"]').innerText();
    assert.doesNotMatch(details, /[\u3400-\u9fff]/, details);
    const recordCountWhy = await page
      .locator('[data-testid="monitor-source-details"] [title]')
      .first()
      .getAttribute('title');
    assert.doesNotMatch(recordCountWhy ?? '', /[\u3400-\u9fff]/, recordCountWhy);
    await page.locator('[data-testid="monitor-source-details"]').scrollIntoViewIfNeeded();
    await screenshots('panel-monitor-findings');
    await page.locator('[data-testid="monitor-range-1h"]').click();
    // Every chart says whose figures it shows.
    await page.locator('[data-testid="monitor-resource-chart"]').waitFor({ timeout: scaled(40_000) });
    const owner = (chart) => page.locator(`[data-testid="${chart}"] [data-testid="monitor-chart-owner"]`).innerText();
    assert.match(await owner('monitor-resource-chart'), /^This computer \(where the program runs\), not the server$/);
    for (const chart of ['monitor-latency-chart', 'monitor-error-chart']) {
      assert.equal(await owner(chart), `${CONNECTION} / ${DATABASE} · measured by this program for its own statements`);
    }
    await screenshots('panel-monitor');
  });

  it('reads in Chinese when the page is set to zh-CN', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await openWorkbench();
    for (const [entry, title, panel] of [
      ['history', '查询历史', 'query-history-panel'],
      ['workspace', '工作区', 'workspace-panel'],
      ['extensions', '扩展', 'extensions-panel'],
    ]) {
      await openFunction(entry);
      const shown = page.locator(`[data-testid="${panel}"]`);
      await shown.waitFor();
      const frame = page.locator('[data-testid="right-function-frame"]');
      const text = (await frame.count()) ? await frame.innerText() : await shown.innerText();
      assert.ok(text.includes(title), `${entry}: ${text.slice(0, 80)}`);
      await screenshots(`panel-${entry}-zh-CN`);
    }
    await openFunction('monitoring');
    await page.locator('[data-testid="monitor-resource-chart"]').waitFor({ timeout: scaled(40_000) });
    assert.match(
      await page.locator('[data-testid="monitor-resource-chart"] [data-testid="monitor-chart-owner"]').innerText(),
      /本机（运行本程序的计算机），并非服务器/,
    );
    await screenshots('panel-monitor-zh-CN');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
  });

  it('raised no page errors', (t) => {
    if (!peer) return t.skip('influxd is not installed');
    assert.deepEqual(page.pageErrors, []);
  });
});
