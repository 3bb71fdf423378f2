// Apache IoTDB in Chromium against the real program in browser mode and a real IoTDB 2.0.1: the
// connection road (add in the editor, test, save, edit without retyping the password, connect, see
// the server's databases (storage groups), disconnect, delete), and the explorer's IoTDB dialogs
// (a timeseries under a device, a schema template), each checked on the server.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  editWithoutPassword,
  expandConnection,
  iotdbClient,
  iotdbConnection,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const STORAGE_GROUP = 'root.e2e_plant';
const DIALOG_GROUP = 'root.e2e_dialogs';
const DEVICE = `${DIALOG_GROUP}.line1`;
const TEMPLATE = 'e2e_template';

/** The shared IoTDB of the test run, or one of our own (two JVMs: this takes a while). */
const iotdbPeer = () =>
  scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { install: true, timeout: scaled(300_000) });

/** The servers with compressed RPC and with a TLS RPC port (its certificate's file as `caFile`). */
async function otherWayPeers() {
  const options = { install: true, timeout: scaled(300_000) };
  const fields = ['port', 'username', 'password'];
  const compact = await scriptPeer('iotdb', 'iotdb_compact', fields, { ...options, flags: ['--compact'] });
  const tls = await scriptPeer('iotdb', 'iotdb_tls', [...fields, 'caFile'], { ...options, flags: ['--tls'] });
  if (!compact || !tls) {
    await compact?.stop();
    await tls?.stop();
    return null;
  }
  return { compact: { ...compact, compact: true }, tls, stop: async () => Promise.all([compact.stop(), tls.stop()]) };
}

/** Makes the storage group, so the page shows what the server holds. */
const createStorageGroup = (peer) => iotdbClient(peer, [`CREATE DATABASE ${STORAGE_GROUP}`], { tolerate: ['already'] });

describe('IoTDB connections in the browser', { timeout: scaled(600_000) }, () => {
  const suite = workbenchSuite({ peer: iotdbPeer, seed: createStorageGroup, shots: SHOTS });

  const menuAction = (name, action) => treeMenuAction(suite.page, name, action);

  it('adds, tests, saves, edits, connects, lists databases, disconnects and deletes an IoTDB connection', async (t) => {
    const { peer, program, page, row, editor } = suite;
    if (!peer) return t.skip('IoTDB could not be started');
    const name = 'e2e iotdb';
    await page.locator('[data-testid="explorer-add-connection"]').click();
    await editor().waitFor();
    await page.locator('[data-testid="connection-kind-iotdb"]').click();
    await page.fill('#conn-field-name', name);
    await page.fill('#conn-field-host', '127.0.0.1');
    await page.fill('#conn-field-port', String(peer.port));
    await page.fill('#conn-field-username', peer.username);
    await page.fill('#conn-field-password', peer.password);

    await page.locator('[data-testid="connection-test"]').click();
    const result = page.locator('[data-testid="connection-test-result"]');
    await result.waitFor({ timeout: scaled(30_000) });
    assert.equal(await result.getAttribute('data-success'), 'true', await result.textContent());
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-connection-editor');

    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    await row(name).first().waitFor();
    const stored = await page.evaluate(() => localStorage.getItem('fathom-ui-connection-store'));
    assert.ok(!stored.includes(`"password":"${peer.password}"`), 'the page stores no password');
    const id = (await program.ipc('get_connections')).body.find((record) => record.name === name).id;

    await editWithoutPassword(suite, name, id);

    await expandConnection(page, name, STORAGE_GROUP);
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-connection-databases');

    await menuAction(name, 'disconnect');
    await page.locator('[data-testid="inline-confirm-ok"]').click();
    await row(STORAGE_GROUP).first().waitFor({ state: 'detached' });

    await menuAction(name, 'delete_connection');
    await page.locator('[data-testid="inline-confirm-ok"]').click();
    await row(name).first().waitFor({ state: 'detached' });
    assert.deepEqual((await program.ipc('get_connections')).body, []);
    assert.deepEqual(page.pageErrors, []);
  });

  /** Picks `option` in the `index`-th drop-down of `dialog`. */
  async function choose(dialog, index, option) {
    await dialog.getByRole('combobox').nth(index).click();
    await suite.page.getByRole('option', { name: option, exact: true }).click();
  }

  it('creates a device timeseries and a schema template from the explorer dialogs', async (t) => {
    const { peer, program, page, row } = suite;
    if (!peer) return t.skip('IoTDB could not be started');
    // A device exists once a timeseries names it; a template of an earlier run goes first.
    await iotdbClient(
      peer,
      [
        `DELETE DATABASE ${DIALOG_GROUP}`,
        `DROP SCHEMA TEMPLATE ${TEMPLATE}`,
        `CREATE DATABASE ${DIALOG_GROUP}`,
        `CREATE TIMESERIES ${DEVICE}.temperature WITH DATATYPE=DOUBLE, ENCODING=GORILLA`,
      ],
      { tolerate: ['not exist', 'does not', 'not found', 'undefined'] },
    );
    const name = 'e2e iotdb dialogs';
    const created = await program.ipc('create_connection', {
      config: iotdbConnection('e2e-iotdb-dialogs', name, peer),
    });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    await page.reload();
    await row(name)
      .first()
      .waitFor({ timeout: scaled(20_000) });

    await expandConnection(page, name, DIALOG_GROUP);
    await row(DIALOG_GROUP).first().dblclick();
    await row(DEVICE)
      .first()
      .waitFor({ timeout: scaled(20_000) });

    await menuAction(DEVICE, 'create_timeseries');
    const timeseries = page.locator('[data-testid="create-timeseries-dialog"]');
    await timeseries.waitFor();
    assert.match(await timeseries.textContent(), new RegExp(DEVICE.replaceAll('.', '\\.')));
    await page.fill('#ts-name', 'pressure');
    await choose(timeseries, 0, 'INT64');
    await choose(timeseries, 1, 'GORILLA');
    await choose(timeseries, 2, 'LZ4');
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-create-timeseries');
    await page.locator('[data-testid="create-timeseries-submit"]').click();
    await timeseries.waitFor({ state: 'detached' });
    const path = `${DEVICE}.pressure`;
    // Timeseries, alias, database, data type, encoding, compression, ...
    const series = await iotdbClient(peer, [`SHOW TIMESERIES ${path}`], { query: true });
    assert.deepEqual(
      series.map((cells) => [cells[0], cells[3], cells[4], cells[5]]),
      [[path, 'INT64', 'GORILLA', 'LZ4']],
      'the timeseries exists on the server as chosen',
    );
    // The device's chevron (a double-click opens its data), then the new timeseries beside the old one.
    await row(DEVICE).first().locator('span').first().click();
    await row('pressure')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await row('temperature').first().waitFor();

    // The template manager's create tab holds the form; rows start as FLOAT, PLAIN, SNAPPY.
    await menuAction(name, 'manage_templates');
    const manager = page.locator('[data-testid="iotdb-template-dialog"]');
    await manager.getByRole('tab').nth(1).click();
    const template = manager.locator('[data-testid="template-create-form"]');
    await template.waitFor();
    await page.fill('#template-name', TEMPLATE);
    await template.locator('[data-testid="template-add-row"]').click();
    await template.locator('[data-testid="template-add-row"]').click();
    await template
      .getByRole('textbox', { name: /measurement/i })
      .first()
      .fill('speed');
    await template
      .getByRole('textbox', { name: /measurement/i })
      .nth(1)
      .fill('running');
    await choose(template, 0, 'DOUBLE');
    await choose(template, 1, 'GORILLA');
    await choose(template, 3, 'BOOLEAN');
    await choose(template, 4, 'RLE');
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-create-template');
    await page.locator('[data-testid="create-template-submit"]').click();
    await manager.locator('[data-testid="template-names"]', { hasText: TEMPLATE }).waitFor();
    await until(
      async () =>
        (await iotdbClient(peer, ['SHOW SCHEMA TEMPLATES'], { query: true })).some((cells) => cells[0] === TEMPLATE),
      'the template exists on the server',
    );
    // Child nodes, data type, encoding, compression.
    const nodes = await iotdbClient(peer, [`SHOW NODES IN SCHEMA TEMPLATE ${TEMPLATE}`], { query: true });
    assert.deepEqual(nodes.map((cells) => cells.slice(0, 3)).sort(), [
      ['running', 'BOOLEAN', 'RLE'],
      ['speed', 'DOUBLE', 'GORILLA'],
    ]);
    assert.deepEqual(page.pageErrors, []);
  });
});

describe('IoTDB servers with compressed RPC and with TLS', { timeout: scaled(600_000) }, () => {
  const COMPRESSED_GROUP = 'root.e2e_compressed';
  const suite = workbenchSuite({
    peer: otherWayPeers,
    seed: (peers) => iotdbClient(peers.compact, [`CREATE DATABASE ${COMPRESSED_GROUP}`], { tolerate: ['already'] }),
    shots: SHOTS,
  });

  /** Runs the editor's test and answers whether it passed and what it said. */
  async function tested(page) {
    await page.locator('[data-testid="connection-test"]').click();
    const result = page.locator('[data-testid="connection-test-result"]');
    await result.waitFor({ timeout: scaled(30_000) });
    return { success: (await result.getAttribute('data-success')) === 'true', text: await result.textContent() };
  }

  it('the compression and SSL switches choose how the session talks, and a mismatch names the switch', async (t) => {
    const { peer: peers, program, page, row, editor } = suite;
    if (!peers) return t.skip('IoTDB could not be started');
    const { compact, tls } = peers;
    const name = 'e2e iotdb compressed';
    await page.locator('[data-testid="explorer-add-connection"]').click();
    await editor().waitFor();
    await page.locator('[data-testid="connection-kind-iotdb"]').click();
    await page.fill('#conn-field-name', name);
    await page.fill('#conn-field-host', '127.0.0.1');
    await page.fill('#conn-field-port', String(compact.port));
    await page.fill('#conn-field-username', compact.username);
    await page.fill('#conn-field-password', compact.password);
    const compression = page.locator('#conn-field-enableCompression');
    const ssl = page.locator('#conn-field-ssl');
    assert.ok(await compression.isVisible(), 'the compression switch is shown');
    assert.ok(await ssl.isVisible(), 'the SSL switch is shown');

    // Off by default: the compressed server's RPC is not understood, and the failure says so.
    let outcome = await tested(page);
    assert.equal(outcome.success, false);
    assert.match(outcome.text, /The server's RPC is compressed \(Thrift compact protocol\): turn on “Compression”/);
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-compression-mismatch');
    await compression.click();
    outcome = await tested(page);
    assert.equal(outcome.success, true, outcome.text);

    // The TLS server: with SSL off the failure says to turn it on; with SSL on its certificate,
    // which no authority of the system vouches for, is refused, never passed over.
    await page.fill('#conn-field-port', String(tls.port));
    await compression.click();
    outcome = await tested(page);
    assert.equal(outcome.success, false);
    assert.match(outcome.text, /The server's RPC port uses TLS: turn on “Use SSL”/);
    await ssl.click();
    outcome = await tested(page);
    assert.equal(outcome.success, false);
    assert.match(outcome.text, /The server's TLS certificate was refused: self-signed certificate/);
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-tls-untrusted');

    // Saved against the compressed server, the connection lists what that server holds.
    await ssl.click();
    await compression.click();
    await page.fill('#conn-field-port', String(compact.port));
    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    const stored = (await program.ipc('get_connections')).body.find((record) => record.name === name);
    assert.equal(stored.driverConfig.iotdb.enableCompression, true);
    assert.equal(stored.ssl, false);
    await expandConnection(page, name, COMPRESSED_GROUP);
    await row(COMPRESSED_GROUP).first().waitFor();
    assert.deepEqual(page.pageErrors, []);
  });
});
