// A Flux tab on a real InfluxDB 2.x in Chromium against the real program in browser mode: typing
// `from(bucket: ` offers the server's buckets, the chosen one is inserted as a Flux string, and a
// run closes the list.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  connectionOpen,
  findTreeRow,
  influx2Connection,
  scaled,
  scriptPeer,
  settled,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const SELECT_OPTIONS = '[role="option"]:not(.cm-tooltip-autocomplete [role="option"])';
const EXTRA_BUCKET = 'e2e_flux_metrics';

/** The shared 2.x peer of the test run, or one of our own; null when influxd 2.x is not built. */
const influx2Peer = () =>
  scriptPeer('influxdb2', 'influxdb2', ['port', 'token', 'org', 'bucket'], { timeout: scaled(90_000) });

/** Makes a second bucket in the peer's organisation, so the list is the server's, not a default. */
async function createBucket(peer, name) {
  const headers = { Authorization: `Token ${peer.token}`, 'Content-Type': 'application/json' };
  const base = `http://127.0.0.1:${peer.port}`;
  const orgs = await (await fetch(`${base}/api/v2/orgs?org=${encodeURIComponent(peer.org)}`, { headers })).json();
  const orgID = orgs.orgs[0].id;
  const response = await fetch(`${base}/api/v2/buckets`, {
    method: 'POST',
    headers,
    body: JSON.stringify({ orgID, name, retentionRules: [] }),
  });
  // 422 when an earlier run of the shared peer made it already.
  assert.ok(response.status === 201 || response.status === 422, `create bucket: ${response.status}`);
}

describe('Flux completion on InfluxDB 2.x', { timeout: scaled(180_000) }, () => {
  const suite = workbenchSuite({
    peer: influx2Peer,
    seed: (peer) => createBucket(peer, EXTRA_BUCKET),
    connections: (peer) => [influx2Connection('e2e-flux', 'e2e flux', peer, { defaultQueryLanguage: 'Flux' })],
    shots: SHOTS,
  });

  it('offers the buckets after from(bucket: inserts the chosen one quoted, and a run closes the list', async (t) => {
    const { peer, page, row } = suite;
    if (!peer) return t.skip('InfluxDB 2.x is not built here');
    await row('e2e flux')
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await connectionOpen(page, 'e2e flux');
    await findTreeRow(page, EXTRA_BUCKET);

    await page.locator('[data-testid="create-first-tab"]').click();
    await page.locator('[data-testid="query-toolbar"]').waitFor();
    const source = page.locator('[data-testid="datasource-select"]');
    if (!(await source.innerText()).includes('e2e flux')) {
      await source.click();
      await page.locator(SELECT_OPTIONS, { hasText: 'e2e flux' }).click();
    }
    await page.locator('[data-testid="active-editor"] .cm-content').click();
    await page.keyboard.type('from(bucket: ', { delay: 20 });
    await page.waitForFunction(
      (wanted) =>
        [...document.querySelectorAll('.cm-tooltip-autocomplete .cm-completionLabel')].some(
          (label) => label.textContent === wanted,
        ),
      EXTRA_BUCKET,
      { timeout: scaled(15_000) },
    );
    const labels = await page.locator('.cm-tooltip-autocomplete .cm-completionLabel').allInnerTexts();
    assert.ok(labels.includes(peer.bucket), labels.join(','));
    for (const mode of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: mode });
      await settled(page);
      await page.screenshot({ path: path.join(SHOTS, `flux-completion-${mode}.png`) });
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.locator('.cm-tooltip-autocomplete .cm-completionLabel', { hasText: EXTRA_BUCKET }).click();
    const text = await page.locator('[data-testid="active-editor"] .cm-content').innerText();
    // The editor closed the bracket as it was typed.
    assert.equal(text, `from(bucket: "${EXTRA_BUCKET}")`);

    // A run closes an open list: it would otherwise stand over the result.
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('from(bucket: ', { delay: 20 });
    const list = page.locator('.cm-tooltip-autocomplete');
    await list.waitFor({ timeout: scaled(15_000) });
    await page.keyboard.press('Control+Enter');
    await list.waitFor({ state: 'detached', timeout: scaled(5_000) });
  });
});
