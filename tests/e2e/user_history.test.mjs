// What the user ran and what the screens show of the server, in Chromium against the real program
// in browser mode and a real InfluxDB 1.x (and moto for an object store): the history and the
// per-source counts hold the typed statements only, not those the screens send for themselves;
// the table and database information show the server's own figures; the global search names
// each kind as it is and finds tag keys; a sort by a column other than time says it orders only
// the rows loaded.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  clickMenuItem,
  createConnections,
  findTreeRow,
  influx1Connection,
  influx1Peer,
  influx1Points,
  influx1Query,
  openMotoPeer,
  queryTab,
  runInPage,
  s3Connection,
  scaled,
  screenshotsInBothThemes,
  scrollTreeOnce,
  setEditorText,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

// The application menu's search is reached through the program's test hook in browser mode.
process.env.TESSALINE_TEST_HOOKS = '1';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_history_db';
const CONNECTION = 'e2e history';
const ID = 'e2e-history';
const POINTS = 700;
const S3 = 'e2e history store';
const BUCKET = 'e2e-history-bucket';

/** The sum of the database's shards' diskBytes, as the server's own statistics give it. */
async function shardBytes(peer) {
  const stats = await influx1Query(peer, 'SHOW STATS');
  let bytes = 0;
  for (const series of stats.series ?? []) {
    if (series.name !== 'shard' || series.tags?.database !== DATABASE) continue;
    const at = series.columns.indexOf('diskBytes');
    bytes += Number(series.values[0][at]);
  }
  return bytes;
}

/** Clicks the grid's headers from the left until one sorts by a column other than time. */
async function sortByAColumn(page, browser) {
  const grid = await browser.locator('[data-testid="glide-grid"]').boundingBox();
  const note = browser.locator('[data-testid="data-browser-sort-note"]');
  for (let x = grid.x + 60; x < grid.x + grid.width && (await note.count()) === 0; x += 40) {
    await page.mouse.click(x, grid.y + 16);
    await page.waitForTimeout(150);
  }
  await note.waitFor();
  return note;
}

const UNITS = { B: 1, KB: 1024, MB: 1024 ** 2, GB: 1024 ** 3 };

describe("the user's history and the server's figures", { timeout: scaled(360_000) }, () => {
  let store = null;
  const suite = workbenchSuite({
    peer: influx1Peer,
    shots: SHOTS,
    // Three series of one measurement, and a tag key of its own to search for.
    seed: influx1Points(
      DATABASE,
      POINTS,
      (i, time) => `probe_h,host=h${i % 3},zone_key=z${i % 2 === 0 ? 'a' : 'b'} v=${i}i ${time}`,
    ),
    connect: async (program, peer) => {
      await createConnections(program, influx1Connection(ID, CONNECTION, peer.port));
      store = await openMotoPeer();
      if (store) await createConnections(program, s3Connection('e2e-history-s3', S3, store));
    },
  });

  const ipc = async (command, args) => {
    const answer = await suite.program.ipc(command, args);
    assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  };
  const menu = (id) => clickMenuItem(suite.program, id);
  const history = async () => (await ipc('get_query_history', { connectionId: ID, limit: 1000, offset: 0 })) ?? [];

  async function closeDialog(page) {
    await page.keyboard.press('Escape');
    await until(async () => (await page.locator('[role="dialog"]').count()) === 0, 'the dialog closes');
  }

  it("records the typed statements and none of the screens' own", async (t) => {
    const { peer, page } = suite;
    if (!peer) return t.skip('influxd is not installed');
    await ipc('clear_query_history', { connectionId: ID });
    await (await findTreeRow(page, CONNECTION)).dblclick();
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'probe_h');

    // The screens ask the server for themselves: the table's information and the data browser's pages.
    await treeMenuAction(page, 'probe_h', 'table_info');
    const info = page.locator('[data-testid="table-info-dialog"]');
    await info.locator('[data-figure="series"]').waitFor();
    // The figures are the server's own: the series it lists, each once whatever the shards.
    const listed = await influx1Query(peer, 'SHOW SERIES FROM "probe_h"', DATABASE);
    const series = String(listed.series[0].values.length);
    await until(
      async () => (await info.locator('[data-figure="series"]').innerText()).includes(series),
      `the table information shows ${series} series`,
    );
    assert.doesNotMatch(await info.innerText(), /About/);
    await screenshotsInBothThemes(page, SHOTS, 'history-table-info');
    await closeDialog(page);

    // The disk use is the shards' own figure (read around the dialog's, as compactions move it).
    const before = await shardBytes(peer);
    await treeMenuAction(page, DATABASE, 'database_info');
    const database = page.locator('[data-testid="database-info-dialog"]');
    const disk = database.locator('[data-figure="disk"]');
    await until(async () => /\d/.test(await disk.innerText()), 'the database information shows its disk use');
    assert.match(await database.locator('[data-figure="series"]').innerText(), new RegExp(`\\b${series}\\b`));
    const [, number, unit] = /([\d.]+)\s*(B|KB|MB|GB)/.exec(await disk.innerText()) ?? [];
    assert.ok(unit, `a size in bytes: ${await disk.innerText()}`);
    const shown = Number(number) * UNITS[unit];
    const after = await shardBytes(peer);
    const slack = UNITS[unit] / 100;
    assert.ok(
      shown >= Math.min(before, after) - slack && shown <= Math.max(before, after) + slack,
      `the dialog's ${shown} bytes lie between the server's ${before} and ${after}`,
    );
    await screenshotsInBothThemes(page, SHOTS, 'history-database-info');
    await closeDialog(page);

    await (await findTreeRow(page, 'probe_h')).dblclick();
    const browser = page.locator('[data-testid="table-data-browser"]:visible');
    await browser.waitFor({ timeout: scaled(20_000) });
    await until(
      async () =>
        new RegExp(String(POINTS)).test((await browser.locator('[data-testid="paging-text"]').innerText()) ?? ''),
      'the data browser counts its rows',
    );

    // A sort by another column than time orders the page's rows only, and says so.
    const note = await sortByAColumn(page, browser);
    assert.match(await note.innerText(), new RegExp(`among the \\d+ rows loaded, not all ${POINTS}`));
    await screenshotsInBothThemes(page, SHOTS, 'history-data-browser-sort-note');

    // Fourteen typed statements, one of them refused by the server.
    await queryTab(page, CONNECTION, DATABASE);
    const typed = Array.from({ length: 13 }, (_, i) => `SELECT count(v) FROM "probe_h" WHERE host = 'h${i % 3}'`);
    typed.push(`SELECT v FROM "probe_h" WHERE time > 'not a time'`);
    for (const [index, statement] of typed.entries()) {
      await setEditorText(page, `${statement} -- ${index}`);
      await runInPage(page);
    }
    await until(async () => (await history()).length >= typed.length, 'the history holds the typed statements');
    const entries = await history();
    assert.equal(entries.length, typed.length, entries.map((entry) => entry.query).join('\n'));
    assert.equal(entries.filter((entry) => !entry.success).length, 1);
    for (const entry of entries) assert.match(entry.query, /^SELECT (count\(v\)|v) FROM "probe_h" WHERE /);

    // The per-source counts are the same statements.
    const [figures] = await ipc('get_opened_datasources_performance', { openedDatasources: [`${ID}/${DATABASE}`] });
    assert.equal(figures.totalQueriesToday, typed.length, JSON.stringify(figures));
    assert.equal(figures.failedQueriesCount, 1, JSON.stringify(figures));
  });

  it('keeps a saved tab among the saved queries, once, and says where it went', async (t) => {
    const { peer, page } = suite;
    if (!peer) return t.skip('influxd is not installed');
    const saved = async () => (await ipc('get_saved_queries')) ?? [];
    const before = (await saved()).length;
    await queryTab(page, CONNECTION, DATABASE, 'SELECT last(v) FROM "probe_h" -- kept');
    const title = (
      await page.locator('[data-testid="tab"][aria-selected="true"] [data-testid="tab-title"]').innerText()
    ).trim();
    await page.locator('[data-testid="active-editor"] .cm-content').click();
    await page.keyboard.press('Control+s');
    const toast = page.locator('[data-sonner-toast]', {
      hasText: `Saved “${title}” to the workspace (it comes back at the next start) and to Saved in the Query History panel`,
    });
    await toast.first().waitFor({ timeout: scaled(10_000) });
    await until(async () => (await saved()).length === before + 1, 'the saved queries hold the tab');
    const entry = (await saved()).find((item) => item.name === title);
    assert.equal(entry?.query, 'SELECT last(v) FROM "probe_h" -- kept');
    assert.equal(entry?.database, DATABASE);
    assert.ok((await ipc('get_workspace_tabs')).some((tab) => tab.content === entry.query));

    // Saved again, the same entry takes the new text.
    await setEditorText(page, 'SELECT last(v) FROM "probe_h" -- changed');
    await page.keyboard.press('Control+s');
    await until(
      async () => (await saved()).find((item) => item.id === entry.id)?.query.endsWith('-- changed'),
      'the entry takes the new text',
    );
    assert.equal((await saved()).length, before + 1);
    await page.locator('[data-testid="function-history"]').click();
    await page.locator('[data-testid="saved-tab"]').click();
    const panel = page.locator('[data-testid="query-history-panel"]');
    await panel
      .getByText('-- changed')
      .first()
      .waitFor({ timeout: scaled(10_000) });
    await screenshotsInBothThemes(page, SHOTS, 'history-saved-tab');
    await page.locator('[data-testid="function-history"]').click();
  });

  it('names each kind in the global search and finds tag keys', async (t) => {
    const { peer, page } = suite;
    if (!peer) return t.skip('influxd is not installed');
    const search = async (keyword) => {
      await page.keyboard.press('Escape');
      await menu('global_search');
      const dialog = page.locator('[data-testid="global-search"]');
      await dialog.waitFor();
      await dialog.locator('input').fill(keyword);
      await until(async () => (await dialog.innerText()).includes(keyword), `the search for ${keyword} answers`);
      return dialog;
    };
    // A tag key of a database opened under the active connection, named as a tag.
    const tag = await search('zone_key');
    await until(async () => /Tag/.test(await tag.innerText()), 'the tag key is found');
    assert.match(await tag.innerText(), new RegExp(`zone_key[\\s\\S]*${DATABASE}`));
    await screenshotsInBothThemes(page, SHOTS, 'history-search-tag');
    const database = await search(DATABASE);
    await until(async () => /Database/.test(await database.innerText()), 'the database is found');

    if (store) {
      // An object store's bucket is a bucket, not a database.
      await page.keyboard.press('Escape');
      await treeMenuAction(page, S3, 'connect');
      const row = page.locator('[data-testid="tree-row"]', { hasText: S3 }).first();
      await row.locator('[data-testid="connected-dot"]').waitFor({ timeout: scaled(20_000) });
      await ipc('s3_create_bucket', { connectionId: 'e2e-history-s3', bucketName: BUCKET, region: 'us-east-1' });
      await treeMenuAction(page, S3, 'refresh_connection');
      const listed = page.locator('[data-testid="tree-row"]', { hasText: BUCKET });
      // A refresh asked for while the connection's first listing is under way may be answered by
      // that listing, from before the bucket: asked again now and then. The store is shared with
      // other test files, so the bucket may be among many, below the rows the tree draws: scrolled.
      let tries = 0;
      await until(
        async () => {
          if ((await listed.count()) > 0) return true;
          if ((await row.count()) > 0) {
            if ((await row.getAttribute('aria-expanded')) !== 'true')
              await row.locator('[data-testid="tree-chevron"]').click();
            else if (++tries % 30 === 0) await treeMenuAction(page, S3, 'refresh_connection');
          }
          await scrollTreeOnce(page);
          return false;
        },
        'the bucket is listed in the tree',
        30_000,
      );
      const bucket = await search(BUCKET);
      await until(async () => /Bucket/.test(await bucket.innerText()), 'the bucket is found as a bucket');
      assert.doesNotMatch(await bucket.innerText(), /Database/);
      await screenshotsInBothThemes(page, SHOTS, 'history-search-bucket');
    }
    await page.keyboard.press('Escape');

    // The same screens in Chinese.
    await menu('lang_chinese');
    await until(async () => (await page.locator('html').getAttribute('lang')) === 'zh-CN', 'the page is Chinese');
    // The data browser's tab makes its connection the active one again.
    await page.locator('[data-testid="tab"]', { hasText: 'probe_h' }).first().click();
    const chinese = await search('zone_key');
    await until(async () => /标签/.test(await chinese.innerText()), 'the tag key is found in Chinese');
    // The result's badge names its database in the page's language.
    assert.match(await chinese.innerText(), new RegExp(`数据库：${DATABASE}`));
    await screenshotsInBothThemes(page, SHOTS, 'history-search-tag-zh-CN');
    await page.keyboard.press('Escape');
    await treeMenuAction(page, 'probe_h', 'table_info');
    await page.locator('[data-testid="table-info-dialog"] [data-figure="series"]').waitFor();
    await screenshotsInBothThemes(page, SHOTS, 'history-table-info-zh-CN');
    await closeDialog(page);
    await treeMenuAction(page, DATABASE, 'database_info');
    await until(
      async () =>
        /\d/.test(await page.locator('[data-testid="database-info-dialog"] [data-figure="disk"]').innerText()),
      'the database information shows its disk use',
    );
    await screenshotsInBothThemes(page, SHOTS, 'history-database-info-zh-CN');
    await closeDialog(page);
    await menu('lang_english');
    assert.deepEqual(page.pageErrors, []);
  });
});
