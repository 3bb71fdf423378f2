// The connection screens in Chromium against the real program in browser mode and a real
// InfluxDB 1.x with authentication: add, test, save, edit without retyping the password,
// connect, list the databases, disconnect, delete. Screenshots of the editor and the detail
// panel in both themes go to $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';

import { editWithoutPassword, scaled, scriptPeer, settled, treeMenuAction, workbenchSuite } from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_conn_db';

/** The shared authenticated 1.x peer of the test run, or one of our own; null without influxd. */
const influxPeer = () =>
  scriptPeer('influxdb1', 'influxdb1_auth', ['port', 'user', 'password'], {
    flags: ['--auth'],
    timeout: scaled(60_000),
  });

async function influxQuery(peer, q) {
  const response = await fetch(`http://127.0.0.1:${peer.port}/query?q=${encodeURIComponent(q)}`, {
    method: 'POST',
    headers: { Authorization: `Basic ${Buffer.from(`${peer.user}:${peer.password}`).toString('base64')}` },
  });
  assert.equal(response.status, 200, await response.text());
}

describe('connections in the browser', { timeout: scaled(180_000) }, () => {
  const suite = workbenchSuite({
    peer: influxPeer,
    seed: (peer) => influxQuery(peer, `CREATE DATABASE "${DATABASE}"`),
    shots: SHOTS,
  });

  const menuAction = (name, action) => treeMenuAction(suite.page, name, action);
  // The page follows the system's light or dark preference unless told otherwise.
  async function setTheme(mode) {
    await suite.page.emulateMedia({ colorScheme: mode });
    await suite.page.waitForFunction(
      (dark) => document.documentElement.classList.contains('dark') === dark,
      mode === 'dark',
    );
    // Opening animations and colour transitions settle first.
    await settled(suite.page);
  }

  it('adds, tests, saves, edits, connects, lists, disconnects and deletes a 1.x connection', async (t) => {
    const { peer, program, page, row, editor } = suite;
    if (!peer) return t.skip('influxd is not installed');
    const probe = await program.ipc('get_connections');
    if (probe.status !== 200)
      return t.skip(`the program has no connection commands yet: ${JSON.stringify(probe.body)}`);
    const tree = await program.ipc('get_tree_nodes', { connectionId: 'none' });
    if (tree.status === 400 && String(tree.body).includes('not found'))
      return t.skip('the program has no tree commands yet');
    const name = 'e2e influx';

    await page.locator('[data-testid="explorer-add-connection"]').click();
    await editor().waitFor();
    await page.fill('#conn-field-name', name);
    await page.locator('#conn-field-version').click();
    await page.getByRole('option', { name: 'InfluxDB 1.x' }).click();
    await page.fill('#conn-field-host', '127.0.0.1');
    await page.fill('#conn-field-port', String(peer.port));
    await page.fill('#conn-field-username', peer.user);
    await page.fill('#conn-field-password', peer.password);
    await page.fill('#conn-field-database', DATABASE);

    await page.locator('[data-testid="connection-test"]').click();
    const result = page.locator('[data-testid="connection-test-result"]');
    await result.waitFor({ timeout: scaled(20_000) });
    assert.equal(await result.getAttribute('data-success'), 'true', await result.textContent());
    await result.scrollIntoViewIfNeeded();
    for (const mode of ['light', 'dark']) {
      await setTheme(mode);
      await page.screenshot({ path: path.join(SHOTS, `connection-editor-${mode}.png`) });
    }
    await setTheme('light');

    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    await row(name).waitFor();

    const stored = await page.evaluate(() => localStorage.getItem('fathom-ui-connection-store'));
    assert.ok(stored.includes(name));
    assert.ok(!stored.includes(peer.password), 'the page stores no password');
    const listed = await program.ipc('get_connections');
    assert.equal(listed.body.length, 1);
    const id = listed.body[0].id;

    // Edit without retyping the password: the stored one must still let us in afterwards.
    await editWithoutPassword(suite, name, id);

    await row(name).first().dblclick();
    const databaseRow = row(DATABASE);
    await databaseRow.waitFor({ timeout: scaled(20_000) }).catch(async (error) => {
      await page.screenshot({ path: path.join(SHOTS, 'connection-databases-missing.png') });
      throw error;
    });
    assert.equal(await row('_internal').count(), 0, 'system databases are hidden');

    await menuAction(name, 'connection_info');
    const detail = page.locator('[data-testid="connection-detail"]');
    await detail.locator('[data-testid="connection-detail-status"]').waitFor();
    for (const mode of ['light', 'dark']) {
      await setTheme(mode);
      await page.screenshot({ path: path.join(SHOTS, `connection-detail-${mode}.png`) });
    }
    await setTheme('light');
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });

    await menuAction(name, 'disconnect');
    await page.locator('[data-testid="inline-confirm-ok"]').click();
    await databaseRow.waitFor({ state: 'detached' });

    await menuAction(name, 'delete_connection');
    await page.locator('[data-testid="inline-confirm-ok"]').click();
    await row(name).waitFor({ state: 'detached' });
    assert.deepEqual((await program.ipc('get_connections')).body, []);
    assert.deepEqual(page.pageErrors, []);
  });
});
