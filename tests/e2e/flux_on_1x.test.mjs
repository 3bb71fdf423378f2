// Flux on InfluxDB 1.x connections, in Chromium against the real program in browser mode and the
// current 1.x server with Flux on and with it off: a connection set to speak Flux runs its Flux
// text on the server's Flux endpoint, and where the server has Flux off the user reads so, in the
// page's language. Screenshots, light and dark, English and Chinese, go to $E2E_SCREENSHOTS
// (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  currentInflux1Peer,
  findTreeRow,
  influx1Database,
  queryTab,
  runInPage,
  scaled,
  screenshotsInBothThemes,
  settled,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_flux_1x';

/** Both servers, or null when the current 1.x cannot be built here. */
async function bothServers() {
  const on = await currentInflux1Peer();
  if (!on) return null;
  const off = await currentInflux1Peer({ flux: false });
  if (!off) {
    await on.stop();
    return null;
  }
  return { on, off, stop: async () => Promise.all([on.stop(), off.stop()]) };
}

function fluxConnection(id, name, peer) {
  return {
    id,
    name,
    host: '127.0.0.1',
    port: peer.port,
    username: peer.user,
    password: peer.password,
    ssl: false,
    timeout: 15,
    version: '1.x',
    defaultQueryLanguage: 'flux',
  };
}

const PROGRAM = `from(bucket: "${DATABASE}/autogen")
  |> range(start: 2026-01-01T00:00:00Z, stop: 2026-01-02T00:00:00Z)
  |> filter(fn: (r) => r._measurement == "cpu")`;

describe('Flux on InfluxDB 1.x in the browser', { timeout: scaled(300_000) }, () => {
  const suite = workbenchSuite({
    peer: bothServers,
    seed: async ({ on }) => {
      const base = Date.UTC(2026, 0, 1) * 1e6;
      await influx1Database(on, DATABASE, [`cpu,host=a usage=1.5 ${base}`, `cpu,host=b usage=2.5 ${base + 1e9}`]);
    },
    connections: ({ on, off }) => [
      fluxConnection('e2e-flux-on', 'flux on', on),
      fluxConnection('e2e-flux-off', 'flux off', off),
    ],
    shots: SHOTS,
  });

  async function open(name, child) {
    await suite.row(name).first().dblclick();
    if (child) await findTreeRow(suite.page, child);
  }

  it('offers Flux beside InfluxQL for a 1.x connection, InfluxQL unless picked', async (t) => {
    const { peer, page, editor } = suite;
    if (!peer) return t.skip('the current InfluxDB 1.x is not built here');
    for (const language of ['en-US', 'zh-CN']) {
      await page.evaluate((lng) => localStorage.setItem('i18nextLng', lng), language);
      await page.reload();
      await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
      await page.locator('[data-testid="explorer-add-connection"]').click();
      await editor().waitFor();
      await page.locator('#conn-field-version').click();
      await page.getByRole('option', { name: 'InfluxDB 1.x' }).click();
      const field = page.locator('#conn-field-defaultQueryLanguage');
      await field.scrollIntoViewIfNeeded();
      assert.equal(await field.innerText(), 'InfluxQL', 'a new 1.x connection speaks InfluxQL');
      await field.click();
      const options = page.getByRole('option');
      await options.first().waitFor();
      assert.deepEqual(await options.allInnerTexts(), ['InfluxQL', 'Flux']);
      await settled(page);
      await screenshotsInBothThemes(page, SHOTS, `flux-1x-editor-${language}`);
      await page.keyboard.press('Escape');
      await page.locator('[role="listbox"]').waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await editor().waitFor({ state: 'detached' });
    }
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
  });

  it("runs a Flux text on a 1.x server's Flux endpoint", async (t) => {
    const { peer, page } = suite;
    if (!peer) return t.skip('the current InfluxDB 1.x is not built here');
    await open('flux on', DATABASE);
    await queryTab(page, 'flux on', null, PROGRAM);
    assert.match(await runInPage(page), /Query succeeded: 2 rows/);
    const view = page.locator('[data-testid="data-view-0"]');
    await view.locator('[data-testid="glide-grid"]').waitFor();
    await screenshotsInBothThemes(page, SHOTS, 'flux-1x-rows-en-US');
  });

  it("says the server's Flux is off, in the page's language", async (t) => {
    const { peer, page } = suite;
    if (!peer) return t.skip('the current InfluxDB 1.x is not built here');
    await open('flux off');
    await queryTab(page, 'flux off', null, PROGRAM);
    const toast = await runInPage(page);
    assert.match(toast, /The server's Flux is off \(403 Forbidden\): Flux query service disabled/);
    assert.doesNotMatch(toast, /[\u4e00-\u9fff]/);
    const error = page.locator('[data-testid="data-view-0"] [data-testid="result-error"]');
    await error.waitFor();
    assert.doesNotMatch(await error.innerText(), /[\u4e00-\u9fff]/);
    await screenshotsInBothThemes(page, SHOTS, 'flux-1x-off-en-US');

    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
    await queryTab(page, 'flux off', null, PROGRAM);
    assert.match(await runInPage(page), /服务器未启用 Flux 查询 \(403 Forbidden\)/);
    await screenshotsInBothThemes(page, SHOTS, 'flux-1x-off-zh-CN');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
  });
});
