// The table data browser in Chromium against the real program and a real InfluxDB 1.x: a
// double-click on a measurement opens a tab that shows its rows, pages through them on the
// server, filters them and refreshes; "View Data" opens the same tab once.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  clickMenuItem,
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Peer,
  influx1Points,
  scaled,
  screenshotsInBothThemes,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
// The menu's language items are sent through the test hooks.
process.env.TESSALINE_TEST_HOOKS = '1';
const DATABASE = 'e2e_browser_db';
const POINTS = 1203;

describe('table data browser', { timeout: scaled(240_000) }, () => {
  const suite = workbenchSuite({
    peer: influx1Peer,
    shots: SHOTS,
    seed: influx1Points(
      DATABASE,
      POINTS,
      (i, time) => `web_load,host=${i % 3 === 0 ? 'web-1' : 'db-2'} usage=${i}i ${time}`,
    ),
    connections: (peer) => [influx1Connection('e2e-browser', 'e2e browser', peer.port)],
  });

  it('shows, pages, filters and refreshes a measurement', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    await page.reload();
    await suite.row('e2e browser').waitFor({ timeout: scaled(20_000) });
    await expandConnection(page, 'e2e browser', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    const measurement = await findTreeRow(page, 'web_load');
    // Two quick double-clicks open one tab.
    await measurement.dblclick();
    await measurement.dblclick();
    const browser = page.locator('[data-testid="table-data-browser"]:visible');
    await browser.waitFor({ timeout: scaled(20_000) });
    const paging = browser.locator('[data-testid="paging-text"]');
    const count = browser.locator('[data-testid="data-browser-count"]');
    // The count and the page's rows are read side by side: either may come first.
    await until(async () => /1203/.test((await paging.textContent()) ?? ''), 'the row count reaches the paging bar');
    await until(async () => /500/.test((await count.textContent()) ?? ''), 'the first page is shown');
    assert.equal(await page.locator('[data-testid="tab"]').filter({ hasText: 'web_load' }).count(), 1);
    await screenshotsInBothThemes(page, SHOTS, 'data-browser');

    // A language switch keeps the open table and its rows.
    const menu = (id) => clickMenuItem(suite.program, id);
    await menu('lang_chinese');
    await until(async () => (await page.locator('html').getAttribute('lang')) === 'zh-CN', 'the page is Chinese');
    await until(async () => /1203/.test((await paging.textContent()) ?? ''), 'the count stays after the switch');
    await until(async () => /500/.test((await count.textContent()) ?? ''), 'the rows stay after the switch');
    assert.equal((await browser.locator('canvas').count()) > 0, true, 'the grid is drawn');
    await screenshotsInBothThemes(page, SHOTS, 'data-browser-zh-CN');
    await menu('lang_english');
    await until(async () => (await page.locator('html').getAttribute('lang')) === 'en-US', 'the page is English');
    await until(async () => /500/.test((await count.textContent()) ?? ''), 'the rows stay after switching back');

    // The last page holds the remaining 203 rows.
    await browser.getByRole('button', { name: 'last page' }).click();
    await until(async () => /203/.test((await count.textContent()) ?? ''), 'the last page is read from the server');

    // A filter on the tag keeps only its rows, and the count follows it.
    await browser.locator('[data-testid="data-browser-add-filter"]').click();
    await page.locator('[role="menuitem"][data-column="host"]').click();
    await browser.locator('[data-testid="filter-chip"] [role="combobox"]').click();
    await page.locator('[role="option"]', { hasText: 'starts with' }).click();
    await browser.locator('[data-testid="filter-value"]').fill('web');
    await browser.locator('[data-testid="data-browser-apply"]').click();
    await until(async () => /401/.test((await paging.textContent()) ?? ''), 'the filtered count (every third point)');
    await until(async () => /401/.test((await count.textContent()) ?? ''), 'the filtered rows are shown');
    await screenshotsInBothThemes(page, SHOTS, 'data-browser-filtered');

    // New points show after a refresh of the tab through "View Data".
    await fetch(`http://127.0.0.1:${suite.peer.port}/write?db=${DATABASE}`, {
      method: 'POST',
      body: `web_load,host=web-9 usage=5000i ${Date.UTC(2025, 0, 1) * 1e6}`,
    });
    await treeMenuAction(page, 'web_load', 'view_table_data');
    await until(async () => /402/.test((await paging.textContent()) ?? ''), 'the refreshed count');
    assert.deepEqual(page.pageErrors, []);
  });
});
