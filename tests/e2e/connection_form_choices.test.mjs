// The connection form as the servers take it, in Chromium against the real program: a 2.x token
// the server accepts brings its organisations, and the chosen one its buckets, each as the
// server's own API lists them; a refused token offers nothing. The port follows the InfluxDB
// version, and each S3-like provider's endpoint says its own address. Screenshots, light and dark,
// English and Chinese, go to $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { scaled, screenshotsInBothThemes, scriptPeer, until, workbenchSuite } from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';

describe('connection form choices', { timeout: scaled(180_000) }, () => {
  let peer;
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) }),
    shots: SHOTS,
    seed: async (started) => {
      peer = started;
    },
  });
  /** The server's own listing through its API, every page of it. */
  const listed = async (path, key) => {
    const names = [];
    for (let offset = 0; ; offset += 100) {
      const answer = await fetch(
        `http://127.0.0.1:${peer.port}${path}${path.includes('?') ? '&' : '?'}limit=100&offset=${offset}`,
        {
          headers: { Authorization: `Token ${peer.token}` },
        },
      );
      assert.equal(answer.status, 200, await answer.clone().text());
      const page = (await answer.json())[key] ?? [];
      names.push(...page.map((entry) => entry.name));
      if (page.length < 100) return names.sort();
    }
  };
  const offered = async (page, field) =>
    (await page.locator(`[data-testid="offered-${field}"] button`).allTextContents()).sort();

  it('offers the organisations and buckets a valid 2.x token sees', async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 2 is not installed here');
    const { page, editor } = suite;
    await page.locator('[data-testid="explorer-add-connection"]').click();
    await editor().waitFor();
    await page.fill('#conn-field-name', 'e2e form choices');
    assert.equal(await page.inputValue('#conn-field-port'), '8086');
    await page.fill('#conn-field-host', '127.0.0.1');
    await page.fill('#conn-field-port', String(peer.port));

    // A token the server refuses offers nothing.
    await page.fill('#conn-field-apiToken', 'not-the-token');
    await page.waitForTimeout(1500);
    assert.equal(await page.locator('[data-testid="offered-organization"]').count(), 0);

    await page.fill('#conn-field-apiToken', peer.token);
    const organizations = await listed('/api/v2/orgs', 'orgs');
    await until(async () => (await offered(page, 'organization')).length > 0, 'the organisations are offered');
    assert.deepEqual(await offered(page, 'organization'), organizations);
    await page.locator('[data-testid="offered-organization"] button', { hasText: new RegExp(`^${peer.org}$`) }).click();
    assert.equal(await page.inputValue('#conn-field-organization'), peer.org);

    const buckets = await listed(`/api/v2/buckets?org=${encodeURIComponent(peer.org)}`, 'buckets');
    await until(async () => (await offered(page, 'bucket')).length > 0, 'the buckets are offered');
    assert.deepEqual(await offered(page, 'bucket'), buckets);
    await page.locator('[data-testid="offered-bucket"] button', { hasText: new RegExp(`^${peer.bucket}$`) }).click();
    assert.equal(await page.inputValue('#conn-field-bucket'), peer.bucket);
    await screenshotsInBothThemes(page, SHOTS, 'connection-form-choices');

    // The test of the form as it stands passes with what was picked.
    await page.locator('[data-testid="connection-test"]').click();
    const result = page.locator('[data-testid="connection-test-result"]');
    await result.waitFor({ timeout: scaled(20_000) });
    assert.equal(await result.getAttribute('data-success'), 'true', await result.textContent());
    assert.deepEqual(page.pageErrors, []);
  });

  it("words each S3-like provider's endpoint as that provider, in both languages", async (t) => {
    if (!suite.peer) return t.skip('InfluxDB 2 is not installed here');
    const { page, editor } = suite;
    const endpointHint = async () => page.locator('#conn-field-s3Endpoint').locator('xpath=..').innerText();
    for (const [language, amazon, minio] of [
      ['en-US', /empty for Amazon S3/, /MinIO server/],
      ['zh-CN', /Amazon S3 可留空/, /MinIO 服务器/],
    ]) {
      await page.evaluate((lng) => localStorage.setItem('i18nextLng', lng), language);
      await page.reload();
      await page.locator('[data-testid="explorer-add-connection"]').click();
      await editor().waitFor();
      await page.locator('[data-testid="connection-kind-object-storage"]').click();
      assert.match(await endpointHint(), amazon);
      await page.locator('#conn-field-objectStorageProvider').click();
      await page.getByRole('option', { name: 'MinIO', exact: true }).click();
      await until(async () => minio.test(await endpointHint()), `${language}: the MinIO hint`);
      assert.doesNotMatch(await endpointHint(), /Amazon/);
      assert.equal(await page.locator('#conn-field-s3Endpoint').getAttribute('placeholder'), 'http://127.0.0.1:9000');
      await screenshotsInBothThemes(page, SHOTS, `connection-form-minio-${language}`);
      await page.keyboard.press('Escape');
      await editor().waitFor({ state: 'detached' });
    }
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
  });
});
