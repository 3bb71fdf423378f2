// The connection road for Apache IoTDB in Chromium against the real program in browser mode and a
// real IoTDB 2.0.1: add in the editor, test, save, edit without retyping the password, connect,
// see the server's databases (storage groups), disconnect, delete.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import {
  expandConnection,
  launchBrowser,
  openWorkbench,
  screenshotsInBothThemes,
  startProgram,
  treeMenuAction,
} from './program.mjs';

const run = promisify(execFile);
const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const STORAGE_GROUP = 'root.e2e_plant';

/** The shared IoTDB of the test run, or one of our own (two JVMs: this takes a while). */
async function iotdbPeer() {
  const read = async (dir) => {
    const [port, username, password] = (await readFile(path.join(dir, 'peer'), 'utf8')).trim().split(/\s+/);
    return { port: Number(port), username, password };
  };
  if (process.env.TESSALINE_PEERS) {
    try {
      return { ...(await read(path.join(process.env.TESSALINE_PEERS, 'iotdb'))), stop: async () => {} };
    } catch {
      // Not started by this run: start one below.
    }
  }
  const dir = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-iotdb-'));
  try {
    await run('bash', ['tests/peers/iotdb.sh', 'install'], { timeout: 600_000 });
    await run('bash', ['tests/peers/iotdb.sh', 'start', dir], { timeout: 300_000 });
  } catch {
    await rm(dir, { recursive: true, force: true });
    return null;
  }
  return {
    ...(await read(dir)),
    stop: async () => {
      await run('bash', ['tests/peers/iotdb.sh', 'stop', dir]).catch(() => {});
      await rm(dir, { recursive: true, force: true });
    },
  };
}

/** Makes the storage group with the peers' own IoTDB client, so the page shows what the server holds. */
async function createStorageGroup(peer) {
  const { stdout } = await run('bash', ['tests/peers/setup_peer_venv.sh']);
  const python = stdout.trim().split('\n').pop();
  const script = [
    'import sys',
    'from iotdb.Session import Session',
    "session = Session('127.0.0.1', int(sys.argv[1]), sys.argv[2], sys.argv[3])",
    'session.open(False)',
    'try:',
    "    session.execute_non_query_statement('CREATE DATABASE ' + sys.argv[4])",
    'except Exception as error:',
    "    if 'already' not in str(error).lower(): raise",
    'session.close()',
  ].join('\n');
  await run(python, ['-c', script, String(peer.port), peer.username, peer.password, STORAGE_GROUP]);
}

describe('IoTDB connections in the browser', { timeout: 600_000 }, () => {
  let peer;
  let program;
  let browser;
  let page;

  before(async () => {
    peer = await iotdbPeer();
    if (!peer) return;
    await createStorageGroup(peer);
    await mkdir(SHOTS, { recursive: true });
    program = await startProgram();
    browser = await launchBrowser();
    page = await openWorkbench(browser, program);
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await peer?.stop();
  });

  const row = (name) => page.locator('[data-testid="tree-row"]', { hasText: name });
  const editor = () => page.locator('[data-testid="connection-editor"]');

  const menuAction = (name, action) => treeMenuAction(page, name, action);

  it('adds, tests, saves, edits, connects, lists databases, disconnects and deletes an IoTDB connection', async (t) => {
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
    await result.waitFor({ timeout: 30_000 });
    assert.equal(await result.getAttribute('data-success'), 'true', await result.textContent());
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-connection-editor');

    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    await row(name).first().waitFor();
    const stored = await page.evaluate(() => localStorage.getItem('fathom-ui-connection-store'));
    assert.ok(!stored.includes(`"password":"${peer.password}"`), 'the page stores no password');
    const id = (await program.ipc('get_connections')).body.find((record) => record.name === name).id;

    await menuAction(name, 'connection_properties');
    await editor().waitFor();
    assert.equal(await page.inputValue('#conn-field-password'), '', 'no secret comes back to the page');
    await page.fill('#conn-field-description', 'edited in the browser');
    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    assert.equal((await program.ipc('get_connection', { connectionId: id })).body.description, 'edited in the browser');

    await expandConnection(page, name, STORAGE_GROUP);
    await screenshotsInBothThemes(page, SHOTS, 'iotdb-connection-databases');

    await menuAction(name, 'disconnect');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await row(STORAGE_GROUP).first().waitFor({ state: 'detached' });

    await menuAction(name, 'delete_connection');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await row(name).first().waitFor({ state: 'detached' });
    assert.deepEqual((await program.ipc('get_connections')).body, []);
    assert.deepEqual(page.pageErrors, []);
  });
});
