// The connection road for an S3-compatible store in Chromium against the real program in browser
// mode and moto's S3 server with key checks on: add in the editor, test, save, edit without
// retyping the secret key, connect, see the store's buckets, disconnect, delete.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  expandConnection,
  s3Python,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  treeMenuAction,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const SELECT_OPTIONS = '[role="option"]:not(.cm-tooltip-autocomplete [role="option"])';
const BUCKETS = ['e2e-reports', 'e2e-images'];

/** The shared moto of the test run (key checks on), or one of our own. */
const motoPeer = () => scriptPeer('moto', 'moto', ['port', 'accessKey', 'secretKey']);

/** Makes the buckets with the peers' own boto3, so the page shows what the store holds. */
async function createBuckets(peer) {
  await s3Python(peer, ['for name in sys.argv[4:]:', '    made(name)'], ...BUCKETS);
}

describe('object storage connections in the browser', { timeout: scaled(240_000) }, () => {
  const suite = workbenchSuite({ peer: motoPeer, seed: createBuckets, shots: SHOTS });

  const menuAction = (name, action) => treeMenuAction(suite.page, name, action);

  async function chooseOption(trigger, label) {
    await suite.page.locator(trigger).click();
    await suite.page.locator(SELECT_OPTIONS, { hasText: label }).first().click();
  }

  it('adds, tests, saves, edits, connects, lists buckets, disconnects and deletes an S3 connection', async (t) => {
    const { peer, program, page, row, editor } = suite;
    if (!peer) return t.skip('moto could not be started');
    const name = 'e2e s3';
    await page.locator('[data-testid="explorer-add-connection"]').click();
    await editor().waitFor();
    await page.locator('[data-testid="connection-kind-object-storage"]').click();
    await page.fill('#conn-field-name', name);
    await page.fill('#conn-field-s3Endpoint', `http://127.0.0.1:${peer.port}`);
    if (!(await page.locator('#conn-field-s3Region').innerText()).includes('N. Virginia'))
      await chooseOption('#conn-field-s3Region', 'US East (N. Virginia)');
    await page.fill('#conn-field-s3AccessKey', peer.accessKey);
    await page.fill('#conn-field-s3SecretKey', peer.secretKey);

    await page.locator('[data-testid="connection-test"]').click();
    const result = page.locator('[data-testid="connection-test-result"]');
    await result.waitFor({ timeout: scaled(30_000) });
    assert.equal(await result.getAttribute('data-success'), 'true', await result.textContent());
    await screenshotsInBothThemes(page, SHOTS, 's3-connection-editor');

    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    await row(name).first().waitFor();
    const stored = await page.evaluate(() => localStorage.getItem('fathom-ui-connection-store'));
    assert.ok(!stored.includes(peer.secretKey), 'the page stores no secret key');
    const listed = await program.ipc('get_connections');
    const id = listed.body.find((record) => record.name === name).id;

    // Edit without retyping the secret: the stored one must still open the store afterwards.
    await menuAction(name, 'connection_properties');
    await editor().waitFor();
    assert.equal(await page.inputValue('#conn-field-s3SecretKey'), '', 'no secret comes back to the page');
    await page.fill('#conn-field-description', 'edited in the browser');
    await page.locator('[data-testid="connection-save"]').click();
    await editor().waitFor({ state: 'detached' });
    assert.equal((await program.ipc('get_connection', { connectionId: id })).body.description, 'edited in the browser');

    await expandConnection(page, name, BUCKETS[0]);
    for (const bucket of BUCKETS)
      await row(bucket)
        .first()
        .waitFor({ timeout: scaled(30_000) });
    await screenshotsInBothThemes(page, SHOTS, 's3-connection-buckets');

    await menuAction(name, 'disconnect');
    await page.locator('[data-testid="inline-confirm-ok"]').click();
    await row(BUCKETS[0]).first().waitFor({ state: 'detached' });

    await menuAction(name, 'delete_connection');
    await page.locator('[data-testid="inline-confirm-ok"]').click();
    await row(name).first().waitFor({ state: 'detached' });
    assert.deepEqual((await program.ipc('get_connections')).body, []);
    assert.deepEqual(page.pageErrors, []);
  });
});
