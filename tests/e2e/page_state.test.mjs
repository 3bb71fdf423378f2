// Browser mode keeps what the page keeps across the program's starts, as the window does: each
// start serves the page on a new port (a new origin, with empty web storage), yet the guide shows
// at the first start only, and the theme, the tabs, the favourites, the connections' order and the
// explorer's width are where they were, start after start.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  createConnections,
  expandConnection,
  influx1Connection,
  influx1Database,
  influx1Peer,
  influx1Query,
  launchBrowser,
  scaled,
  setEditorText,
  startProgram,
  treeMenuAction,
  until,
} from './program.mjs';

const DATABASE = `e2e_page_state_${process.pid}`;
const TAB_TEXT = `SELECT * FROM "kept_${process.pid}" LIMIT 3`;
// Not in the order of their names or ids: the list must keep the order of their creation.
const CONNECTIONS = [
  ['page-state-m', 'state mango'],
  ['page-state-a', 'state apple'],
  ['page-state-z', 'state zebra'],
  ['page-state-c', 'state cherry'],
];

describe('the page keeps its state across starts in browser mode', { timeout: scaled(240_000) }, () => {
  let peer;
  let browser;
  let folder;
  let program;
  const ports = [];
  before(async () => {
    peer = await influx1Peer();
    if (!peer) return;
    await influx1Database(peer, DATABASE, [`probe,host=a v=1 1700000000000000000`]);
    folder = await mkdtemp(path.join(tmpdir(), 'tessaline-page-state-'));
    browser = await launchBrowser();
  });
  after(async () => {
    if (peer) await influx1Query(peer, `DROP DATABASE "${DATABASE}"`);
    await program?.stop();
    await browser?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  /** A start of the program on the same configuration and data, and its page in a new browser context. */
  async function start() {
    await program?.stop();
    program = await startProgram({
      env: { XDG_CONFIG_HOME: path.join(folder, 'config'), XDG_DATA_HOME: path.join(folder, 'data') },
    });
    ports.push(program.port);
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    page.pageErrors = [];
    page.on('pageerror', (error) => page.pageErrors.push(error));
    await page.goto(program.url);
    await page.waitForSelector('[data-testid="workbench"]', { timeout: scaled(20_000) });
    return page;
  }

  /** The names of the tree's connection rows, top to bottom. */
  const connectionOrder = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('[data-testid="tree-row"]')]
        .map((row) => row.textContent.trim())
        .filter((text) => text.startsWith('state ')),
    );
  const explorerWidth = async (page) =>
    Math.round((await page.locator('[data-panel-id="left-panel"]').boundingBox()).width);
  const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains('dark'));
  /** Waits until what the page changed last has reached the program. */
  const kept = (page) =>
    until(async () => {
      const sorted = (entries) => JSON.stringify(Object.entries(entries).sort(([a], [b]) => a.localeCompare(b)));
      const local = await page.evaluate(() => ({ ...localStorage }));
      const answer = await fetch(`${program.origin}/page-storage`, { headers: { 'X-Invoke-Key': program.key } });
      const remote = await answer.json();
      return answer.status === 200 && sorted(remote) === sorted(local);
    }, 'the page storage kept by the program');

  it('finds the guide, theme, tabs, favourites, order and sizes where they were', async (t) => {
    if (!peer) return t.skip('no InfluxDB 1.x server');
    let page = await start();
    await createConnections(
      program,
      ...CONNECTIONS.map(([id, name]) => influx1Connection(id, name, id === 'page-state-m' ? peer.port : 9)),
    );

    // The first start: the guide, dismissed.
    const guide = page.getByTestId('user-guide');
    await guide.waitFor({ timeout: scaled(20_000) });
    await page.keyboard.press('Escape');
    await guide.waitFor({ state: 'hidden' });
    await page.reload();
    await page.waitForSelector('[data-testid="workbench"]');
    await until(async () => (await connectionOrder(page)).length === CONNECTIONS.length, 'the connections listed');
    const order = await connectionOrder(page);
    assert.deepEqual(
      order,
      CONNECTIONS.map(([, name]) => name),
    );

    // The theme the other way, a tab with a statement, a favourite, a wider explorer.
    const darkBefore = await isDark(page);
    await page.getByTestId('theme-toggle').click();
    await page.getByTestId(darkBefore ? 'theme-light' : 'theme-dark').click();
    await until(async () => (await isDark(page)) !== darkBefore, 'the theme switched');
    await page.getByTestId('new-tab').click();
    await setEditorText(page, TAB_TEXT);
    await expandConnection(page, 'state mango', DATABASE);
    await treeMenuAction(page, DATABASE, 'add_favorite');
    await page.locator('[data-testid="favorite-row"]', { hasText: DATABASE }).waitFor();
    const handle = page.locator('[data-panel-resize-handle-id][data-panel-group-direction="horizontal"]').first();
    const widthBefore = await explorerWidth(page);
    // The handle moves by keys as by the pointer.
    await handle.focus();
    for (let step = 0; step < 2; step += 1) await page.keyboard.press('ArrowRight');
    await until(async () => (await explorerWidth(page)) > widthBefore + 80, 'the explorer wider');
    const width = await explorerWidth(page);
    await kept(page);
    // The layout is saved a moment after the drag.
    await until(
      async () =>
        ((await program.ipc('get_user_preferences')).body.workspace.panel_positions?.['left-panel'] ?? 0) > 30,
      'the panel sizes saved',
    );
    assert.deepEqual(page.pageErrors, []);

    for (let restart = 1; restart <= 2; restart += 1) {
      page = await start();
      await until(async () => (await connectionOrder(page)).length === CONNECTIONS.length, 'the connections listed');
      assert.deepEqual(await connectionOrder(page), order, `start ${restart + 1}: the connections' order`);
      assert.equal(await page.getByTestId('user-guide').count(), 0, `start ${restart + 1}: no guide`);
      assert.equal(await isDark(page), !darkBefore, `start ${restart + 1}: the theme`);
      await page.locator('.cm-content', { hasText: TAB_TEXT }).waitFor({ timeout: scaled(10_000) });
      await page.locator('[data-testid="favorite-row"]', { hasText: DATABASE }).waitFor();
      assert.ok(Math.abs((await explorerWidth(page)) - width) <= 3, `start ${restart + 1}: the explorer's width`);
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    }
    assert.equal(new Set(ports).size, 3, 'each start served the page on a port of its own');
    // Only the page of this start reaches the entries.
    const route = `${program.origin}/page-storage`;
    assert.equal((await fetch(route)).status, 403, 'without the key');
    const foreign = await program.raw({
      method: 'POST',
      path: '/page-storage',
      headers: { 'X-Invoke-Key': program.key, Origin: 'http://localhost:9', 'Content-Type': 'application/json' },
      body: '{"clear":true}',
    });
    assert.equal(foreign.status, 403, 'from another origin');
    const post = (body) =>
      fetch(route, { method: 'POST', headers: { 'X-Invoke-Key': program.key }, body }).then((answer) => answer.status);
    assert.equal(await post('{"set":{"tessaline-ui-theme":1}}'), 422, 'a patch of another shape');
    assert.equal(await post('not json'), 400, 'a body that is no JSON');
    const entries = await (await fetch(route, { headers: { 'X-Invoke-Key': program.key } })).json();
    assert.ok(entries['tab-storage'].includes(`kept_${process.pid}`), 'the refused patches changed nothing');
  });
});
