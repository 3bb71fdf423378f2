// What the page shows of its connections after a reload, in Chromium against the real program and
// InfluxDB 1.x: a connection the back end still holds is shown connected at once, even while
// another held connection's server is slow to answer the back end's test, and it lists its
// databases without being connected again.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, describe, it } from 'node:test';

import {
  connectionOpen,
  findTreeRow,
  influx1Connection,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const HELD = 'e2e reload held';
const SLOW = 'e2e reload slow';

/**
 * A loopback stand-in in front of the real server: it passes every request on until `stall()`,
 * then holds each request unanswered until `release()` drops them.
 */
async function stallingProxy(port) {
  let stalled = false;
  const held = new Set();
  const server = http.createServer((request, response) => {
    if (stalled) {
      held.add(response);
      response.on('close', () => held.delete(response));
      return;
    }
    const onward = http.request(
      { host: '127.0.0.1', port, path: request.url, method: request.method, headers: request.headers },
      (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      },
    );
    onward.on('error', () => response.destroy());
    request.pipe(onward);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    held: () => held.size,
    stall: () => (stalled = true),
    release: () => {
      for (const response of held) response.destroy();
      held.clear();
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('connection statuses after a reload', { timeout: scaled(180_000) }, () => {
  let proxy = null;
  const suite = workbenchSuite({
    peer: async () => {
      const peer = await scriptPeer('influxdb1', 'influxdb1', ['port']);
      if (peer) proxy = await stallingProxy(peer.port);
      return peer;
    },
    shots: SHOTS,
    connections: (peer) => [
      influx1Connection('e2e-reload-held', HELD, peer.port),
      influx1Connection('e2e-reload-slow', SLOW, proxy.port),
    ],
  });
  after(async () => {
    proxy?.release();
    await proxy?.close();
  });
  const connectedDot = (row) => row.locator('[data-testid="connected-dot"]');

  it('shows what the back end holds at once and uses it without connecting again', async (t) => {
    const { page, program } = suite;
    if (!suite.peer) return t.skip('influxd is not installed');
    for (const name of [HELD, SLOW]) await connectionOpen(page, name);
    for (const name of [HELD, SLOW])
      await until(async () => (await connectedDot(await findTreeRow(page, name)).count()) === 1, `${name} connected`);

    // The slow connection's server stops answering: the back end's test of it hangs.
    proxy.stall();
    const connects = [];
    page.on('request', (request) => {
      if (/\/ipc\/(connect_to_database|establish_connection)$/.test(request.url())) connects.push(request.url());
    });
    await page.reload();
    const held = await findTreeRow(page, HELD);
    await until(async () => (await connectedDot(held).count()) === 1, 'the held connection shown connected');
    // It was shown before the back end's test of the slow one ended.
    await until(async () => proxy.held() > 0, 'the slow server asked by the test');
    assert.equal(await connectedDot(held).count(), 1);
    await screenshotsInBothThemes(page, SHOTS, 'connection-statuses-reload');

    // Opened without a new connection: its databases are listed at once.
    await held.locator('[data-testid="tree-chevron"]').click();
    const databases = await program.ipc('get_databases', { connectionId: 'e2e-reload-held' });
    assert.equal(databases.status, 200, JSON.stringify(databases.body));
    await findTreeRow(page, databases.body.find((name) => name !== '_internal') ?? databases.body[0]);
    assert.deepEqual(connects, []);

    // The slow one's test ends in a failure: it is no longer shown connected.
    proxy.release();
    const slow = await findTreeRow(page, SLOW);
    await until(
      async () => (await connectedDot(slow).count()) === 0,
      'the failed connection shown as not connected',
      60_000,
    );
    // The tree draws only the rows in view: the held connection's databases may have pushed it out.
    assert.equal(await connectedDot(await findTreeRow(page, HELD)).count(), 1);
    assert.deepEqual(page.pageErrors, []);
  });
});
