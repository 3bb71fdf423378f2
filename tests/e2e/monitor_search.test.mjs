// The monitor and the global search against three real servers at once (the current InfluxDB 1.x,
// IoTDB and an S3 store), all connected and nothing opened in the tree: every connected source is
// counted, the statements today are the history's, versions are the servers' own, the program's
// and the computer's resources are shown, a figure not given says why in the page's language, the
// tile labels break only between their parts in both languages; the search finds what the servers hold though the tree has not loaded it, counts only
// what it shows, and shows an object store's address as it was entered.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  connectionOpen,
  currentInflux1Peer,
  influx1Connection,
  iotdbClient,
  iotdbConnection,
  launchBrowser,
  openMotoPeer,
  openWorkbench,
  s3Connection,
  s3Python,
  scaled,
  scriptPeer,
  screenshotsInBothThemes,
  startProgram,
  until,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_monsearch_db';
const MEASUREMENT = 'e2e_monsearch_temperature';
const GROUP = 'root.e2e_monsearch';
const DEVICE = `${GROUP}.sensor1`;
const SERIES = 'e2e_monsearch_humidity';
const BUCKET = 'e2e-monsearch-media';

describe('monitor and search over every connected server', { timeout: scaled(300_000) }, () => {
  let influx, iotdb, s3, program, browser, page;
  const ids = { influx: 'e2e-ms-influx', iotdb: 'e2e-ms-iotdb', s3: 'e2e-ms-s3' };

  const openMonitor = async () => {
    const button = page.locator('[data-testid="function-monitoring"]');
    await button.waitFor({ timeout: scaled(10_000) });
    if (!(await button.evaluate((element) => element.className.includes('bg-primary')))) await button.click();
  };

  const ipc = async (command, args) => {
    const answer = await program.ipc(command, args);
    assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };

  it('starts the servers and the program, and connects all three', async (t) => {
    [influx, iotdb, s3] = await Promise.all([
      currentInflux1Peer(),
      scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { timeout: scaled(180_000) }),
      openMotoPeer(),
    ]);
    if (!influx || !iotdb || !s3) return t.skip('a server could not be started');
    const auth = `Basic ${Buffer.from(`${influx.user}:${influx.password}`).toString('base64')}`;
    const post = (query, db) =>
      fetch(
        `http://127.0.0.1:${influx.port}/${db ? 'write' : 'query'}?${db ? `db=${db}` : `q=${encodeURIComponent(query)}`}`,
        {
          method: 'POST',
          headers: { Authorization: auth },
          body: db ? query : undefined,
        },
      );
    assert.ok((await post(`CREATE DATABASE ${DATABASE}`)).ok);
    assert.equal((await post(`${MEASUREMENT},room=a value=21.5`, DATABASE)).status, 204);
    await iotdbClient(iotdb, [`CREATE DATABASE ${GROUP}`], { tolerate: ['already', 'has already been created'] });
    await iotdbClient(iotdb, [`INSERT INTO ${DEVICE}(time, ${SERIES}) VALUES (1, 40.5)`]);
    await s3Python(s3, ['made(bucket)'], BUCKET);

    program = await startProgram();
    for (const config of [
      influx1Connection(ids.influx, 'e2e ms influx', influx.port, { username: influx.user, password: influx.password }),
      iotdbConnection(ids.iotdb, 'e2e ms iotdb', iotdb),
      s3Connection(ids.s3, 'e2e ms store', s3),
    ]) {
      await ipc('create_connection', { config });
    }
    browser = await launchBrowser();
    page = await openWorkbench(browser, program);
    // Connected in the page as a user does; no database is opened.
    for (const name of ['e2e ms influx', 'e2e ms iotdb', 'e2e ms store']) await connectionOpen(page, name);
    // Four statements on 1.x and one on IoTDB naming its full path, without a storage group.
    for (let index = 0; index < 4; index += 1)
      await program.ipc('execute_query', {
        request: {
          connectionId: ids.influx,
          database: DATABASE,
          query: `SELECT * FROM "${MEASUREMENT}" LIMIT ${index + 1}`,
        },
      });
    await program.ipc('execute_query', {
      request: { connectionId: ids.iotdb, query: `SELECT ${SERIES} FROM ${DEVICE}` },
    });
  });

  it("counts every connected source, the history's statements, the servers' versions and the resources", async (t) => {
    if (!program) return t.skip('no servers');
    const ping = await fetch(`http://127.0.0.1:${influx.port}/ping`);
    const version = ping.headers.get('x-influxdb-version');
    const history = await ipc('get_query_history', {});
    const today = history.filter((entry) => new Date(entry.executed_at).toDateString() === new Date().toDateString());
    assert.equal(today.length, 5);

    await openMonitor();
    await page
      .locator('[data-testid="monitor-source"]')
      .nth(2)
      .waitFor({ timeout: scaled(30_000) });
    assert.equal(await page.locator('[data-testid="monitor-active-badge"]').innerText(), '3/3 active');
    assert.equal(await page.locator('[data-testid="monitor-active"] >> text=/\\d+\\/\\d+/').innerText(), '3/3');
    await until(
      async () =>
        (await page.locator('[data-testid="monitor-total-queries"]').innerText()).endsWith(`\n${today.length}`),
      'the statements of today',
    );
    const card = (name) => page.locator('[data-testid="monitor-source"]', { hasText: name });
    assert.equal(
      await card('e2e ms influx').locator('[data-testid="monitor-source-version"]').innerText(),
      `Server ${version}`,
    );
    assert.match(
      await card('e2e ms iotdb').locator('[data-testid="monitor-source-version"]').innerText(),
      /^Server \d+\.\d+/,
    );
    assert.match(await card('e2e ms iotdb').innerText(), /Statements \(this program\): 1/);
    // A figure the store does not give says why on hover, worded from its key in the page's language.
    const storeSize = card('e2e ms store').locator('[data-testid="monitor-source-size"]');
    assert.equal(await storeSize.getAttribute('title'), 'An object store does not report the space it uses');
    // The program's own memory is what the kernel says of its process, within a few megabytes.
    const resources = page.locator('[data-testid="monitor-resources"]');
    await resources.waitFor({ timeout: scaled(40_000) });
    assert.match(
      await resources.locator('[data-testid="monitor-program-memory"]').innerText(),
      /^Memory: \d+(\.\d+)? (MB|GB)$/,
    );
    assert.match(await resources.locator('[data-testid="monitor-program-cpu"]').innerText(), /^CPU: \d+\.\d%$/);
    assert.match(
      await resources.locator('[data-testid="monitor-computer-memory"]').innerText(),
      /^Memory: \d+(\.\d+)? GB \/ \d+(\.\d+)? GB$/,
    );
    await screenshotsInBothThemes(page, SHOTS, 'monitor-every-source');
  });

  it('lays the tile labels out in Chinese without breaking a word', async (t) => {
    if (!program) return t.skip('no servers');
    t.after(() => page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US')).then(() => page.reload()));
    for (const language of ['zh-CN', 'en-US']) {
      await page.evaluate((code) => localStorage.setItem('i18nextLng', code), language);
      await page.reload();
      await openMonitor();
      await page
        .locator('[data-testid="monitor-source"]')
        .first()
        .waitFor({ timeout: scaled(30_000) });
      const lines = await page
        .locator('[data-testid="monitor-tile-label"] > span:first-child')
        .evaluateAll((spans) =>
          spans.map((span) => [span.textContent, span.getClientRects().length, span.getBoundingClientRect().height]),
        );
      for (const [text, rects, height] of lines)
        assert.ok(rects === 1 && height < 20, `${language} "${text}": ${height}px`);
      if (language === 'zh-CN') {
        assert.match(await page.locator('[data-testid="monitor-resources"]').innerText(), /本程序[\s\S]*本机/);
        const storeSize = page
          .locator('[data-testid="monitor-source"]', { hasText: 'e2e ms store' })
          .locator('[data-testid="monitor-source-size"]');
        assert.equal(await storeSize.getAttribute('title'), '对象存储不报告已用空间');
        await screenshotsInBothThemes(page, SHOTS, 'monitor-every-source-zh-CN');
      }
    }
  });

  it('finds names the tree has not loaded, counts what it shows and shows the store as entered', async (t) => {
    if (!program) return t.skip('no servers');
    const search = page.locator('[data-testid="global-search"]');
    const open = async () => {
      if (await search.isVisible()) return;
      await page.locator('body').click({ position: { x: 700, y: 400 } });
      await page.keyboard.press('Control+Shift+P');
      await search.waitFor();
    };
    const find = async (keyword) => {
      await open();
      await search.locator('input').fill(keyword);
      await until(async () => !(await search.locator('.animate-spin').count()), `searched "${keyword}"`);
      await page.waitForTimeout(400);
      await until(async () => !(await search.locator('.animate-spin').count()), `searched "${keyword}"`);
      return search;
    };
    for (const [keyword, title, category] of [
      ['monsearch_temp', MEASUREMENT, 'Measurement'],
      ['monsearch-media', BUCKET, 'Bucket'],
      ['sensor1', DEVICE, 'Device'],
      ['monsearch_humid', SERIES, 'Series'],
      ['e2e_monsearch_db', DATABASE, 'Database'],
    ]) {
      const shown = await find(keyword);
      const rows = shown.locator('button', { hasText: title });
      await rows.first().waitFor({ timeout: scaled(15_000) });
      assert.match(await rows.first().innerText(), new RegExp(category));
      const count = await shown
        .locator('button')
        .filter({ has: page.locator('span.block') })
        .count();
      assert.equal(
        await shown.locator('[data-testid="global-search-count"]').innerText(),
        `${count} ${count === 1 ? 'result' : 'results'}`,
      );
    }
    const store = await find('e2e ms store');
    const text = await store.locator('button', { hasText: 'e2e ms store' }).first().innerText();
    assert.match(text, new RegExp(`http://127\\.0\\.0\\.1:${s3.port}(?!:)`));
    assert.doesNotMatch(text, /:0\b/);
    // Nothing found: the hint, and no count.
    await find('zz-nothing-has-this-name');
    await search.locator('text=Nothing matches').waitFor();
    assert.equal(await search.locator('[data-testid="global-search-count"]').count(), 0);
    await find('monsearch');
    await screenshotsInBothThemes(page, SHOTS, 'global-search-servers');
    await page.keyboard.press('Escape');
    // The same on the Chinese page: categories and the count in Chinese.
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    t.after(() => page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US')));
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]');
    const chinese = await find('monsearch');
    await chinese.locator('button', { hasText: SERIES }).waitFor({ timeout: scaled(15_000) });
    const shownText = await chinese.innerText();
    for (const category of ['测量', '设备', '序列', '存储桶', '数据库'])
      assert.ok(shownText.includes(category), category);
    assert.match(await chinese.locator('[data-testid="global-search-count"]').innerText(), /^找到 \d+ 个结果$/);
    await screenshotsInBothThemes(page, SHOTS, 'global-search-servers-zh-CN');
    await page.keyboard.press('Escape');
  });

  it('stops what it started', async () => {
    await browser?.close();
    await program?.stop();
    // What the shared servers were given goes again.
    if (s3) await s3Python(s3, ['s3.delete_bucket(Bucket=bucket)'], BUCKET).catch(() => {});
    if (iotdb) await iotdbClient(iotdb, [`DELETE DATABASE ${GROUP}`], { tolerate: ['not', 'does not exist'] });
    if (influx) {
      const auth = `Basic ${Buffer.from(`${influx.user}:${influx.password}`).toString('base64')}`;
      await fetch(`http://127.0.0.1:${influx.port}/query?q=${encodeURIComponent(`DROP DATABASE ${DATABASE}`)}`, {
        method: 'POST',
        headers: { Authorization: auth },
      }).catch(() => {});
    }
    await Promise.all([influx?.stop(), iotdb?.stop(), s3?.stop()]);
  });
});
