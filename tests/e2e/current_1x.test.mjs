// The explorer's dialogs on the current InfluxDB 1.x (1.13, whose answers hold more columns than
// 1.6.7's), in Chromium against the real program in browser mode: the default retention policy is
// the one the server names, in the table information, the table designer and the database's
// policies. Screenshots, light and dark, go to $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  createConnections,
  currentInflux1Peer,
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx1Post,
  scaled,
  screenshotsInBothThemes,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_current_1x';

describe('the explorer on the current InfluxDB 1.x', { timeout: scaled(240_000) }, () => {
  const suite = workbenchSuite({
    peer: () => currentInflux1Peer(),
    shots: SHOTS,
    seed: async (peer) => {
      await influx1Database(peer, DATABASE);
      await influx1Post(
        peer,
        `/query?q=${encodeURIComponent(`CREATE RETENTION POLICY "week" ON "${DATABASE}" DURATION 7d REPLICATION 1`)}`,
      );
      await influx1Post(
        peer,
        `/write?db=${DATABASE}&rp=autogen`,
        ['alpha', 'beta', 'gamma']
          .map((host, i) => `probe_m,host=${host} usage=1.5 ${1700000000000000000 + i}`)
          .join('\n'),
      );
    },
    connect: async (program, peer) => {
      await createConnections(
        program,
        influx1Connection('e2e-current', 'e2e current', peer.port, { username: peer.user, password: peer.password }),
      );
    },
  });

  it('names the default retention policy as the server does', async (t) => {
    const { peer, page } = suite;
    if (!peer) return t.skip('the current InfluxDB 1.x is not built here');
    // What the server itself says is the default.
    const answer = await influx1Post(
      peer,
      `/query?q=${encodeURIComponent(`SHOW RETENTION POLICIES ON "${DATABASE}"`)}`,
    );
    const { columns, values } = answer.results[0].series[0];
    assert.ok(columns.length > 5, 'the current 1.x answers more columns than 1.6.7');
    const defaults = values.filter((row) => row[columns.indexOf('default')] === true).map((row) => row[0]);
    assert.deepEqual(defaults, ['autogen']);

    await expandConnection(page, 'e2e current', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'probe_m');

    await treeMenuAction(page, 'probe_m', 'table_info');
    let dialog = page.locator('[data-testid="table-info-dialog"]');
    const policies = dialog.locator('[data-testid="table-info-policies"]');
    await until(async () => /week/.test(await policies.textContent()), 'the table information lists the policies');
    assert.match(await policies.textContent(), /autogendefault/i);
    assert.doesNotMatch(await policies.textContent(), /weekdefault/i);
    // The series figure is the server's exact count on this line too.
    const exact = await influx1Post(
      peer,
      `/query?db=${DATABASE}&q=${encodeURIComponent('SHOW SERIES EXACT CARDINALITY FROM "probe_m"')}`,
    );
    const series = String(exact.results[0].series[0].values[0][0]);
    assert.equal(series, '3');
    await until(
      async () => new RegExp(`\\b${series}$`).test((await dialog.locator('[data-figure="series"]').innerText()).trim()),
      `the table information shows the server's series count ${series}`,
    );
    await screenshotsInBothThemes(page, SHOTS, 'current-1x-table-info');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await treeMenuAction(page, 'probe_m', 'table_designer');
    dialog = page.locator('[data-testid="table-designer-dialog"]');
    await dialog.waitFor();
    await dialog.getByRole('tab', { name: 'Policies' }).click();
    await until(async () => /week/.test(await dialog.textContent()), 'the designer lists the policies');
    assert.match(await dialog.textContent(), /autogendefault/i);
    assert.doesNotMatch(await dialog.textContent(), /weekdefault/i);
    await screenshotsInBothThemes(page, SHOTS, 'current-1x-table-designer');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });
});
