// The one active connection, in Chromium against the real program and real servers: the
// application menu's connection-bound items (reached in browser mode through POST /test/menu) act
// on the active tab's connection, or with no tab on the tree's selection, after each way of
// connecting: a double-click on the connection, its menu's Connect, its chevron, and a tab whose
// data source is switched in the tab's toolbar, and also after a reload of a connected page. A new
// tab opens on the tree's selection with that connection's language; the builder's Execute runs its
// statement in a tab of its own and leaves the toolbar's time range as it was.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  clickMenuItem,
  connectionOpen,
  createConnections,
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx2Connection,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  scrollTreeOnce,
  SELECT_OPTIONS,
  setEditorText,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

// The application menu is reached through the program's test hook in browser mode.
process.env.TESSALINE_TEST_HOOKS = '1';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_roads';
const ONE = 'e2e road one';
const TWO = 'e2e road two';
const FLUX = 'e2e road flux';
// The warnings of a menu item that found no connection to act on.
const NO_CONNECTION = /Please select a connection first|is not connected|Please establish a connection first/;

/**
 * Clicks the application menu's item `id` and answers what it led to: the toasts it showed and the
 * dialog it opened (closed again afterwards). Waits for `expect` (a pattern over both) when given.
 */
async function menu(page, program, id, expect) {
  await page.evaluate(() => {
    for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
  });
  await clickMenuItem(program, id);
  let outcome = { toasts: [], dialog: '' };
  const read = async () => {
    const toasts = await page.locator('[data-sonner-toast]:not([data-seen])').allInnerTexts();
    const dialogs = page.locator('[role="dialog"]');
    const dialog = (await dialogs.count()) > 0 ? await dialogs.first().innerText() : '';
    const values = await page.locator('[role="dialog"] input').evaluateAll((inputs) => inputs.map((i) => i.value));
    outcome = { toasts, dialog: `${dialog}\n${values.join('\n')}` };
    return `${toasts.join('\n')}\n${outcome.dialog}`;
  };
  let seen = '';
  try {
    await until(async () => {
      seen = await read();
      return expect ? expect.test(seen) || NO_CONNECTION.test(seen) : seen.trim() !== '';
    }, `the menu item ${id} shows its outcome`);
  } catch (error) {
    // What the page showed instead: a warning of another kind, a dialog of another connection.
    error.message += `; the page showed: ${JSON.stringify(seen.trim())}`;
    throw error;
  }
  assert.doesNotMatch(`${outcome.toasts.join('\n')}`, NO_CONNECTION, `${id} found no connection`);
  if (expect) assert.match(`${outcome.toasts.join('\n')}\n${outcome.dialog}`, expect, id);
  if (outcome.dialog.trim() !== '') {
    // A sheet may have opened a dialog over it: each Escape closes the top one.
    await until(async () => {
      if ((await page.locator('[role="dialog"]').count()) === 0) return true;
      await page.keyboard.press('Escape');
      await page.waitForTimeout(200);
      return false;
    }, `the dialog of ${id} closes`);
  }
  return outcome;
}

/** Every connection-bound item of the menu, acting on the query tab shown (connection `name`). */
async function everyItemActsOn(page, program, name) {
  await menu(page, program, 'execute_query', /Query succeeded/);
  await menu(page, program, 'execute_selection', /Query succeeded/);
  await menu(page, program, 'explain_query', /Query succeeded/);
  await menu(page, program, 'query_plan', /Query succeeded/);
  await menu(page, program, 'test_connection', /Connection test succeeded/);
  await menu(page, program, 'edit_connection', new RegExp(`Edit Connection[\\s\\S]*${name}`));
  // The active connection's databases, with the chosen one's information.
  await menu(page, program, 'database_info', new RegExp(`Databases of ${name}`));
  await menu(page, program, 'refresh_structure', /Refreshing the database structure/);
  await menu(page, program, 'export_data', /Export/);
}

/** A row of connection `id` showing `text` (both connections list the same server). */
function rowOf(page, id, text) {
  return page.locator(`[data-testid="tree-row"][data-node-id^="${id}/"]`, { hasText: text }).first();
}

async function queryTabFromTree(page, id) {
  await rowOf(page, id, 'probe_r').click({ button: 'right' });
  await page.locator('[data-testid="tree-context-menu"] [data-action="query_table"]').click();
  await until(
    async () => /probe_r/.test(await page.locator('[data-testid="active-editor"] .cm-content').innerText()),
    'the tab holds the table query',
  );
  await page
    .locator('[data-sonner-toast]', { hasText: /Query succeeded/ })
    .first()
    .waitFor();
}

async function closeTabs(page) {
  for (;;) {
    const close = page.locator('[data-testid="tab-close"]').first();
    if ((await close.count()) === 0) return;
    await close.click();
    const discard = page.getByRole('button', { name: /Don't save|Discard|不保存/ });
    if (await discard.isVisible().catch(() => false)) await discard.click();
  }
}

/** Connects `name` (id `id`) when it is not, and opens its database until its measurement shows. */
async function openDatabase(page, id, name) {
  if ((await rowOf(page, id, 'probe_r').count()) > 0) return;
  // A double-click on a connection that is already open closes it again: the chevron opens only
  // what is shut.
  // The shared server may hold many databases by now: a row below the fold is scrolled to.
  const open = async (row, child, what) =>
    until(
      async () => {
        if ((await rowOf(page, id, child).count()) > 0) return true;
        if ((await row.count()) > 0 && (await row.getAttribute('aria-expanded')) !== 'true')
          await row.locator('[data-testid="tree-chevron"]').click();
        else await scrollTreeOnce(page);
        return false;
      },
      what,
      30_000,
    );
  if ((await rowOf(page, id, DATABASE).count()) === 0) {
    // A double-click lost to a redraw right after a reload is given again.
    const connection = await connectionOpen(page, name);
    await open(connection, DATABASE, `the database of ${name} is listed`);
  }
  // A double-click opens the database (it becomes one the tabs can choose) and lists its measurements.
  await (await findTreeRow(page, rowOf(page, id, DATABASE))).dblclick();
  await open(rowOf(page, id, DATABASE), 'probe_r', `the measurement of ${name} is listed`);
}

describe('the active connection', { timeout: scaled(360_000) }, () => {
  let flux = null;
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) }),
    shots: SHOTS,
    seed: async (peer) => {
      await influx1Database(peer, DATABASE, [
        'probe_r,host=a v=1 1700000000000000000',
        'probe_r,host=b v=2 1700000001000000000',
      ]);
    },
    connect: async (program, peer) => {
      await createConnections(
        program,
        influx1Connection('e2e-road-one', ONE, peer.port),
        influx1Connection('e2e-road-two', TWO, peer.port),
      );
      flux = await scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], {
        timeout: scaled(90_000),
      });
      if (flux) {
        await createConnections(program, influx2Connection('e2e-road-flux', FLUX, flux));
      }
    },
  });

  it('acts on the connection connected by a double-click, and after a reload', async (t) => {
    const { peer, page, program } = suite;
    if (!peer) return t.skip('influxd is not installed');
    await (await findTreeRow(page, ONE)).dblclick();
    await findTreeRow(page, DATABASE);
    // No tab yet: the selection (the connection just connected) is what the menu acts on.
    await menu(page, program, 'test_connection', /Connection test succeeded/);
    await menu(page, program, 'edit_connection', new RegExp(`Edit Connection[\\s\\S]*${ONE}`));
    await openDatabase(page, 'e2e-road-one', ONE);
    await queryTabFromTree(page, 'e2e-road-one');
    await everyItemActsOn(page, program, ONE);

    // A reloaded page finds the connection connected: a tab opened from the tree is active all the same.
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
    await closeTabs(page);
    await openDatabase(page, 'e2e-road-one', ONE);
    await queryTabFromTree(page, 'e2e-road-one');
    await everyItemActsOn(page, program, ONE);
    await screenshotsInBothThemes(page, SHOTS, 'active-connection-tab');
    await closeTabs(page);
  });

  it("acts on the connection connected from the tree's menu and from its chevron", async (t) => {
    const { peer, page, program } = suite;
    if (!peer) return t.skip('influxd is not installed');
    await treeMenuAction(page, TWO, 'connect');
    // Its own mark: a database row may be the other connection's, which lists the same server.
    const two = page.locator('[data-testid="tree-row"]', { hasText: TWO }).first();
    await two.locator('[data-testid="connected-dot"]').waitFor();
    await menu(page, program, 'edit_connection', new RegExp(`Edit Connection[\\s\\S]*${TWO}`));
    // The chevron connects a disconnected connection; it becomes the active one.
    await treeMenuAction(page, TWO, 'disconnect');
    await page.locator('[data-testid="inline-confirm-ok"]').click();
    await two.locator('[data-testid="connected-dot"]').waitFor({ state: 'detached' });
    await (await findTreeRow(page, ONE)).click();
    // The first connection's databases may push this row below the fold.
    await (await findTreeRow(page, two)).locator('[data-testid="tree-chevron"]').click();
    await two.locator('[data-testid="connected-dot"]').waitFor();
    await menu(page, program, 'edit_connection', new RegExp(`Edit Connection[\\s\\S]*${TWO}`));
  });

  it("follows the tab toolbar's data source, and opens new tabs on the tree's selection", async (t) => {
    const { peer, page, program } = suite;
    if (!peer) return t.skip('influxd is not installed');
    // The other connection's database is open, so that the tab can move there.
    await openDatabase(page, 'e2e-road-two', TWO);
    await openDatabase(page, 'e2e-road-one', ONE);
    await queryTabFromTree(page, 'e2e-road-one');
    // The tab's toolbar moves the tab to the other connection: the menu follows the tab.
    await page.locator('[data-testid="datasource-select"]').click();
    await page.locator(SELECT_OPTIONS, { hasText: TWO }).click();
    await page.locator('[data-testid="database-select"]').click();
    await page.locator(SELECT_OPTIONS, { hasText: DATABASE }).click();
    await everyItemActsOn(page, program, TWO);

    if (flux) {
      // A new tab opens on the tree's selection, in that connection's language, whatever the tab shown.
      // Opened unless open: a double-click on an open connection closes it.
      await expandConnection(page, FLUX, flux.bucket);
      await (await findTreeRow(page, flux.bucket)).click();
      await page.locator('[data-testid="new-tab"]').click();
      await until(
        async () => (await page.locator('[data-testid="datasource-select"]').innerText()).includes(FLUX),
        'the new tab is on the selected connection',
      );
      await page.locator('[data-testid="active-editor"][data-dialect="flux"]').waitFor();
      await menu(page, program, 'edit_connection', new RegExp(`Edit Connection[\\s\\S]*${FLUX}`));
      await screenshotsInBothThemes(page, SHOTS, 'active-connection-new-tab-flux');
    }
    await closeTabs(page);
  });

  it("runs the builder's statement in a new tab and keeps the toolbar's time range", async (t) => {
    const { peer, page } = suite;
    if (!peer) return t.skip('influxd is not installed');
    await openDatabase(page, 'e2e-road-one', ONE);
    await queryTabFromTree(page, 'e2e-road-one');
    const typed = 'SELECT * FROM "probe_r" LIMIT 1';
    await setEditorText(page, typed);
    await page.locator('[data-testid="time-range"]').click();
    await page.getByRole('menuitem', { name: 'Last 7 days' }).click();
    const range = await page.locator('[data-testid="time-range"]').innerText();
    const tabs = await page.locator('[data-testid="tab-close"]').count();
    await page.locator('[data-testid="open-query-builder"]').click();
    const builder = page.locator('[data-testid="query-builder-dialog"]');
    await builder.waitFor();
    await builder.locator('[data-testid="query-builder-table"]').click();
    await page.locator(SELECT_OPTIONS, { hasText: 'probe_r' }).click();
    await builder.locator('[data-field="v"]').click();
    await builder.locator('[data-testid="query-builder-execute"]').click();
    await builder.waitFor({ state: 'detached' });
    await until(async () => (await page.locator('[data-testid="tab-close"]').count()) === tabs + 1, 'a new tab opens');
    await page
      .locator('[data-sonner-toast]', { hasText: /Query succeeded/ })
      .first()
      .waitFor();
    assert.match(
      await page.locator('[data-testid="active-editor"] .cm-content').innerText(),
      /SELECT "v" FROM "probe_r"/,
    );
    assert.equal(await page.locator('[data-testid="time-range"]').innerText(), range, 'the time range stays');
    // The tab it was built from keeps its text.
    await page
      .locator('[data-testid="tab"]')
      .nth(tabs - 1)
      .click();
    assert.equal((await page.locator('[data-testid="active-editor"] .cm-content').innerText()).trim(), typed);
    assert.deepEqual(page.pageErrors, []);
    await closeTabs(page);
  });
});
