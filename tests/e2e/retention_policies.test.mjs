// A 1.x database's retention policies in Chromium against the real program in browser mode, on
// Debian's 1.6.7 and on the current 1.13 (whose SHOW RETENTION POLICIES holds two more columns):
// the tree shows them as nodes with the default marked; the list shows what the server lists; a
// policy is created with a typed duration, altered (duration, shard duration, replication, default) and dropped, the drop
// only once the statement controller's DROP switch allows it; after each change the server's own
// SHOW RETENTION POLICIES is the expected value and the tree shows it. Screenshots, light and dark,
// English and Chinese, go to $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  currentInflux1Peer,
  expandConnection,
  findTreeRow,
  influx1Query,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  SELECT_OPTIONS,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_policies';

/** A statement straight to the server, with its credentials when it has some. */
async function influx(peer, statement, database) {
  const result = await influx1Query(peer, statement, database);
  assert.equal(result?.error, undefined, `${statement}: ${JSON.stringify(result)}`);
  return result;
}

/** The policies as the server lists them, by column name (1.13 has more columns than 1.6.7). */
async function serverPolicies(peer) {
  const series = (await influx(peer, `SHOW RETENTION POLICIES ON "${DATABASE}"`)).series?.[0];
  const at = (name) => series.columns.indexOf(name);
  return Object.fromEntries(
    (series?.values ?? []).map((row) => [
      row[at('name')],
      {
        duration: row[at('duration')],
        shard: row[at('shardGroupDuration')],
        replicas: row[at('replicaN')],
        default: row[at('default')] === true,
      },
    ]),
  );
}

/** Marks the toasts shown so far; `fresh()` then finds the next one. */
async function markToasts(page) {
  await page.evaluate(() => {
    for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
  });
}
async function nextToast(page, pattern) {
  await until(
    async () =>
      (await page.locator('[data-sonner-toast]:not([data-seen])').allInnerTexts()).some((text) => pattern.test(text)),
    `a toast matching ${pattern}`,
  );
}

async function chooseOption(page, trigger, text) {
  await trigger.click();
  await page.locator(SELECT_OPTIONS, { hasText: text }).first().click();
}

const LINES = [
  ['1.6.7', () => scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) })],
  ['1.13', () => currentInflux1Peer()],
];

for (const [line, startPeer] of LINES) {
  describe(`retention policies on InfluxDB ${line}`, { timeout: scaled(240_000) }, () => {
    const name = `e2e policies ${line}`;
    const suite = workbenchSuite({
      peer: startPeer,
      shots: SHOTS,
      seed: async (peer) => {
        await influx(peer, `DROP DATABASE "${DATABASE}"`);
        await influx(peer, `CREATE DATABASE "${DATABASE}"`);
        await influx(peer, `CREATE RETENTION POLICY "week" ON "${DATABASE}" DURATION 7d REPLICATION 1`);
        await fetch(`http://127.0.0.1:${peer.port}/write?db=${DATABASE}`, {
          method: 'POST',
          headers:
            peer.user && peer.user !== '-'
              ? { Authorization: `Basic ${Buffer.from(`${peer.user}:${peer.password}`).toString('base64')}` }
              : {},
          body: 'probe_m,host=a v=1 1700000000000000000',
        });
      },
      connect: async (program, peer) => {
        const created = await program.ipc('create_connection', {
          config: {
            id: 'e2e-policies',
            name,
            dbType: 'influxdb',
            version: '1.x',
            host: '127.0.0.1',
            port: peer.port,
            ...(peer.user && peer.user !== '-' ? { username: peer.user, password: peer.password } : {}),
            ssl: false,
            timeout: 30,
          },
        });
        assert.equal(created.status, 200, JSON.stringify(created.body));
      },
    });
    const tag = line.replaceAll('.', '_');

    it('lists, creates, alters and drops them as the server does, the tree following', async (t) => {
      const { peer, page } = suite;
      if (!peer) return t.skip(`InfluxDB ${line} is not available here`);
      await expandConnection(page, name, DATABASE);
      await (await findTreeRow(page, DATABASE)).dblclick();
      // The policies are nodes of the database as it opens, the default one marked.
      const autogen = await findTreeRow(page, 'autogen');
      await autogen.locator('[data-testid="policy-default"]').waitFor();
      assert.equal(await (await findTreeRow(page, 'week')).locator('[data-testid="policy-default"]').count(), 0);
      await screenshotsInBothThemes(page, SHOTS, `policies-tree-${tag}`);

      // The list is the server's.
      await treeMenuAction(page, DATABASE, 'manage_retention_policies');
      const list = page.locator('[data-testid="retention-policy-list"]');
      await list.waitFor();
      const listed = async () =>
        list.locator('[data-testid="policy-row"]').evaluateAll((rows) => rows.map((row) => row.dataset.policy));
      await until(async () => (await listed()).length > 0, 'the list shows the policies');
      assert.deepEqual((await listed()).sort(), Object.keys(await serverPolicies(peer)).sort());
      assert.equal(await list.locator('[data-policy="autogen"] [data-testid="policy-row-default"]').count(), 1);
      assert.equal(await list.locator('[data-policy="autogen"] [data-testid="policy-drop"]').count(), 0);
      await screenshotsInBothThemes(page, SHOTS, `policies-list-${tag}`);

      // Create.
      await list.locator('[data-testid="policy-create"]').click();
      const form = page.locator('[data-testid="retention-policy-dialog"]');
      await form.waitFor();
      await page.fill('#rp-name', 'e2e_month');
      // A duration no preset offers, typed as InfluxQL writes it.
      await page.fill('#rp-duration', '1h30m');
      await page.locator('[data-testid="rp-submit"]').click();
      await until(async () => 'e2e_month' in (await serverPolicies(peer)), 'the policy exists on the server');
      assert.deepEqual((await serverPolicies(peer)).e2e_month, {
        duration: '1h30m0s',
        shard: '1h0m0s',
        replicas: 1,
        default: false,
      });
      await list.locator('[data-policy="e2e_month"]').waitFor();
      await findTreeRow(page, 'e2e_month');

      // Alter every setting the dialog offers.
      await list.locator('[data-policy="e2e_month"] [data-testid="policy-edit"]').click();
      await form.waitFor();
      assert.equal(await page.locator('#rp-name').isDisabled(), true, 'a policy keeps its name');
      assert.equal(await page.inputValue('#rp-duration'), '1h30m', 'the form shows the duration as it was set');
      // Text the server's parser refuses stays in the form with the reason, and nothing is sent.
      await page.fill('#rp-duration', '1h30');
      await page.locator('[data-testid="rp-submit"]').click();
      await form.locator('[data-testid="rp-duration-error"]').waitFor();
      assert.equal((await serverPolicies(peer)).e2e_month.duration, '1h30m0s');
      await chooseOption(page, form.locator('[data-testid="rp-duration-preset"]'), '(7d)');
      assert.equal(await page.inputValue('#rp-duration'), '7d');
      assert.equal(await form.locator('[data-testid="rp-duration-error"]').count(), 0);
      await page.fill('#rp-duration', '14d');
      await chooseOption(page, form.locator('[data-testid="rp-shard-duration-preset"]'), '(1d)');
      await page.fill('#rp-replicas', '2');
      await form.getByRole('switch').click();
      await screenshotsInBothThemes(page, SHOTS, `policies-edit-${tag}`);
      await page.locator('[data-testid="rp-submit"]').click();
      await until(
        async () => (await serverPolicies(peer)).e2e_month?.default === true,
        'the altered policy is the default on the server',
      );
      assert.deepEqual((await serverPolicies(peer)).e2e_month, {
        duration: '336h0m0s',
        shard: '24h0m0s',
        replicas: 2,
        default: true,
      });
      assert.equal((await serverPolicies(peer)).autogen.default, false);
      await list.locator('[data-policy="e2e_month"] [data-testid="policy-row-default"]').waitFor();
      // The tree moved the mark with the server.
      await (await findTreeRow(page, 'e2e_month')).locator('[data-testid="policy-default"]').waitFor();
      await until(
        async () =>
          (await (await findTreeRow(page, 'autogen')).locator('[data-testid="policy-default"]').count()) === 0,
        'autogen loses the default mark in the tree',
      );

      // A drop confirmed in the list acts at once: the editor's switches govern statements, not
      // the explorer's confirmed drops.
      await markToasts(page);
      await list.locator('[data-policy="week"] [data-testid="policy-drop"]').click();
      await list.locator('[data-testid="policy-drop-confirm"]').click();
      await until(async () => !('week' in (await serverPolicies(peer))), 'the policy is gone from the server');
      await nextToast(page, /Deleted: week/);
      await list.locator('[data-policy="week"]').waitFor({ state: 'detached' });
      await until(
        async () => (await page.locator('[data-testid="tree-row"]', { hasText: /^week/ }).count()) === 0,
        'the tree drops the policy',
      );
      assert.deepEqual((await listed()).sort(), Object.keys(await serverPolicies(peer)).sort());
      assert.deepEqual(page.pageErrors, []);
      await page.keyboard.press('Escape');
      await list.waitFor({ state: 'detached' });
    });

    it('shows the list and the tree in Chinese', async (t) => {
      const { peer, page } = suite;
      if (!peer) return t.skip(`InfluxDB ${line} is not available here`);
      await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
      try {
        await page.reload();
        await expandConnection(page, name, DATABASE);
        await (await findTreeRow(page, DATABASE)).dblclick();
        const marked = await findTreeRow(page, 'e2e_month');
        assert.equal(await marked.locator('[data-testid="policy-default"]').innerText(), '默认');
        await treeMenuAction(page, DATABASE, 'manage_retention_policies');
        const list = page.locator('[data-testid="retention-policy-list"]');
        await list.locator('[data-testid="policy-row"]').first().waitFor();
        assert.match(await list.innerText(), /的保留策略/);
        assert.doesNotMatch(await list.innerText(), /Retention policies|Duration|Edit|Delete/);
        await screenshotsInBothThemes(page, SHOTS, `policies-list-zh-${tag}`);
        await list.locator('[data-policy="e2e_month"] [data-testid="policy-edit"]').click();
        const form = page.locator('[data-testid="retention-policy-dialog"]');
        await form.waitFor();
        assert.doesNotMatch(await form.innerText(), /Duration|Replicas|Save/);
        await screenshotsInBothThemes(page, SHOTS, `policies-edit-zh-${tag}`);
        await page.keyboard.press('Escape');
        await form.waitFor({ state: 'detached' });
      } finally {
        await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
      }
    });
  });
}
