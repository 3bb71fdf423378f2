// The explorer's menus and their actions on InfluxDB 2.x, in Chromium against the real program and
// server: a bucket created, its retention changed and deleted from the menus, read back from the
// server; the import dialog from a bucket's measurement writes into that bucket.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { SHOTS, menuIds, dialogShot, closeDialog } from './explorer_actions.mjs';
import {
  findTreeRow,
  influx2Connection,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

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
    connections: (started) => [influx2Connection('e2e-actions-2', 'e2e actions two', started)],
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
    // Labelled values as a user reads them: the retention in words, no record key, no raw time.
    const shown = await info.textContent();
    assert.match(shown, /7 days|7 天/);
    assert.doesNotMatch(shown, /604800|retentionPeriod|orgId|createdAt|\d{4}-\d\d-\d\dT/);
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
    connections: (started) => [influx2Connection('e2e-import-2', 'e2e import two', started)],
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
      async () =>
        (await dialog.locator('[data-testid="import-outcome"]').textContent()).startsWith('Imported 1 point.'),
      'the import is done',
    );
    await until(async () => (await points()) === 2, 'the bucket holds both points');
    assert.equal(
      await dialog.locator('[data-testid="import-outcome"]').textContent(),
      `Imported 1 point. The server now holds 2 points in ${MEASUREMENT}.`,
    );
    assert.deepEqual(page.pageErrors, []);
  });
});
