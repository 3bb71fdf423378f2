// The query road in Chromium against the real program in browser mode and a real InfluxDB 1.x:
// completion of the seeded measurements, formatting, a three-statement run with a failing middle
// statement, a declined DROP, quick settings kept in app_settings.json, saved tabs after a
// reload, the paged grid and its Markdown copy, and the tab bar's duplicate, reorder and
// close-others. Screenshots of the editor and the results in both themes go to $E2E_SCREENSHOTS
// (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  clipboardText,
  influx1Connection,
  influx1Database,
  openDatabase,
  queryTab,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  setEditorText,
  until,
  workbenchSuite,
} from './program.mjs';

const SELECT_LISTBOX = '[role="listbox"]:not(.cm-tooltip-autocomplete [role="listbox"])';
const SELECT_OPTIONS = '[role="option"]:not(.cm-tooltip-autocomplete [role="option"])';
const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_query_db';
const ROWS = 1200;

/** 1,200 points of cpu over two hosts, a few of mem, one disk point. */
async function seed(peer) {
  const base = Date.UTC(2026, 0, 1) * 1e6;
  const lines = [];
  for (let index = 0; index < ROWS; index += 1) {
    lines.push(
      `cpu,host=h${index % 2} usage=${(index % 100) / 4},idle=${100 - (index % 100) / 4} ${base + index * 1e9}`,
    );
  }
  for (let index = 0; index < 5; index += 1) lines.push(`mem,host=h0 free=${1000 + index}i ${base + index * 1e9}`);
  lines.push(`disk,host=h0,path=/ used=0.5 ${base}`);
  await influx1Database(peer, DATABASE, lines);
}

describe('query workbench in the browser', { timeout: scaled(300_000) }, () => {
  let peer;
  let program;
  let page;
  // After a reload the connection may still be open and expanded.
  const openWorkbench = () => openDatabase(page, program, 'e2e query', DATABASE);
  workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port'], { timeout: scaled(60_000) }),
    seed,
    shots: SHOTS,
    connections: (started) => [influx1Connection('e2e-query', 'e2e query', started.port, { timeout: 10 })],
    page: { permissions: ['clipboard-read', 'clipboard-write'] },
    open: async (suite) => {
      ({ peer, program, page } = suite);
      await openWorkbench();
    },
  });

  const editorText = () => page.locator('[data-testid="active-editor"] .cm-content').innerText();

  // The page follows the system's scheme by default; the editor and the grid repaint with it.
  const screenshots = (name) => screenshotsInBothThemes(page, SHOTS, name);

  /** A fresh query tab on the seeded database, with `text` typed into it. */
  async function newQueryTab(text = '') {
    await queryTab(page, 'e2e query', DATABASE);
    await setText(text);
  }

  const setText = (text) => setEditorText(page, text);

  /** Runs the editor's text and waits for `count` statements on the Execution tab, which differs
   * from the run before. A run's results open their first view when they come, so the tab is chosen
   * again until they have. */
  async function runAndWait(count) {
    await page.keyboard.press('Control+Enter');
    const execution = page.locator('[data-testid="result-panel"] [role="tab"]', { hasText: 'Execution' });
    await until(
      async () => {
        if (!(await execution.isVisible())) return false;
        if ((await execution.getAttribute('aria-selected')) !== 'true') await execution.click();
        return (await page.locator('[data-testid="statement-detail"]').count()) === count;
      },
      `the run's ${count} statements on the Execution tab`,
      30_000,
    );
  }

  it('lists the seeded measurements first after FROM', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await newQueryTab();
    await page.keyboard.type('SELECT * FROM ', { delay: 20 });
    // The list shown while typing the earlier words gives way to the one after FROM.
    await page.waitForFunction(
      () => document.querySelector('.cm-tooltip-autocomplete .cm-completionLabel')?.textContent === 'cpu',
      null,
      {
        timeout: scaled(15_000),
      },
    );
    const labels = await page.locator('.cm-tooltip-autocomplete .cm-completionLabel').allInnerTexts();
    assert.deepEqual(labels.slice(0, 3).sort(), ['cpu', 'disk', 'mem'], labels.join(','));
    await screenshots('query-editor-completion');
    await page.keyboard.press('Escape');
  });

  it('formats with Mod-Shift-F without changing what the statement means', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await setText("select usage,idle from cpu where host='h1' order by time desc limit 3");
    await page.keyboard.press('Control+Shift+F');
    await page.waitForFunction(() =>
      document.querySelector('[data-testid="active-editor"] .cm-content')?.innerText.includes('ORDER BY time DESC'),
    );
    assert.equal(await editorText(), "SELECT usage,\n  idle\nFROM cpu\nWHERE host = 'h1'\nORDER BY time DESC\nLIMIT 3");
    await runAndWait(1);
    await page.locator('[data-testid="result-tab-data-0"]').click();
    await page.locator('[data-testid="paging-text"]').waitFor();
    assert.match(await page.locator('[data-testid="paging-text"]').innerText(), /1 - 3 of 3/);
  });

  it('runs three statements and shows the failing middle one with its error', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await setText('SELECT * FROM cpu LIMIT 2;\nSELECT * FROM cpu WHERE host = ;\nSELECT * FROM mem');
    await runAndWait(3);
    const details = page.locator('[data-testid="statement-detail"]');
    assert.equal(await details.nth(0).locator('[data-testid="result-error"]').count(), 0);
    assert.equal(await details.nth(1).locator('[data-testid="result-error"]').count(), 1);
    assert.ok((await details.nth(1).locator('[data-testid="result-error"]').innerText()).length > 0);
    assert.equal(await details.nth(2).locator('[data-testid="result-error"]').count(), 0);
    await screenshots('query-results-executor');
  });

  /** Flips the DROP switch of the quick settings, as a user allowing or forbidding DROP does. */
  async function toggleDrop() {
    await page.locator('[data-testid="quick-settings"]').click();
    const panel = page.locator('[data-testid="quick-settings-panel"]');
    await panel.waitFor();
    await panel.locator('[data-testid="switch-allow-drop"]').click();
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
  }

  it('leaves the old results when a DROP confirmation is declined', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    // Only an allowed DROP is asked about; a forbidden one is refused before any dialog.
    await toggleDrop();
    const before = await page.locator('[data-testid="statement-detail"]').count();
    await setText('SELECT * FROM mem; DROP SERIES FROM disk');
    await page.keyboard.press('Control+Enter');
    const dialog = page.locator('[data-testid="confirm-dialog"]');
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Confirm DROP/);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-testid="statement-detail"]').count(), before);
    await toggleDrop();
  });

  it('shows a 1,200-row result in pages of 500 and copies a 2 x 2 range as Markdown', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await setText('SELECT usage, idle FROM cpu');
    await runAndWait(1);
    await page.locator('[data-testid="result-tab-data-0"]').click();
    const paging = page.locator('[data-testid="paging-text"]');
    await paging.waitFor();
    assert.equal(await paging.innerText(), `Showing 1 - 500 of ${ROWS} records`);
    await page.locator('[data-testid="page-size"]').click();
    // The editor's completion popup is a listbox too: only the select's own options count.
    const sizes = await page.locator(SELECT_OPTIONS).allInnerTexts();
    assert.deepEqual(sizes, ['500', '1000', 'All']);
    await page.keyboard.press('Escape');
    await screenshots('query-results-grid');

    await page.locator('[data-testid="copy-format"]').click();
    await page.getByRole('option', { name: 'Copy as Markdown' }).click();
    await page.locator(SELECT_LISTBOX).waitFor({ state: 'detached' });
    // Rows 1 and 2 of usage and idle: after the row markers (about 50 px) come time (180 px),
    // usage and idle (120 px each).
    const box = await page.locator('[data-testid="glide-grid"]').boundingBox();
    const rowY = (index) => box.y + 32 + 28 * index + 14;
    // A drag from the first cell to the last selects the range.
    await page.mouse.move(box.x + 300, rowY(0));
    await page.mouse.down();
    await page.mouse.move(box.x + 360, rowY(0) + 14, { steps: 4 });
    await page.mouse.move(box.x + 420, rowY(1), { steps: 4 });
    await page.mouse.up();
    await page.keyboard.press('Control+c');
    const text = await clipboardText(page, (copied) => copied.startsWith('| '), 5_000).catch(() =>
      page.evaluate(() => navigator.clipboard.readText()),
    );
    assert.equal(text, '| usage | idle |\n| --- | --- |\n| 0 | 100 |\n| 0.25 | 99.75 |');
  });

  it('keeps quick-settings switches in app_settings.json', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    await page.locator('[data-testid="quick-settings"]').click();
    const panel = page.locator('[data-testid="quick-settings-panel"]');
    await panel.waitFor();
    await panel.locator('[data-testid="switch-allow-delete"]').click();
    await panel.locator('[data-testid="switch-allow-drop"]').click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="quick-settings-mode"]')?.textContent === 'Danger mode',
    );
    const file = path.join(program.home, '.config', 'tessaline', 'app_settings.json');
    let controller;
    await until(
      async () => {
        controller = JSON.parse(await readFile(file, 'utf8').catch(() => '{}')).security?.controller;
        return controller?.allow_delete_statements && controller?.allow_drop_statements;
      },
      'both switches in app_settings.json',
      5_000,
    ).catch(() => {});
    assert.equal(controller?.allow_delete_statements, true);
    assert.equal(controller?.allow_drop_statements, true);
    await page.keyboard.press('Escape');
  });

  it('duplicates, reorders and closes the other tabs', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const titles = () => page.locator('[data-testid="tab-title"]').allInnerTexts();
    const first = page.locator('[data-testid="tab"]').first();
    // Escape closes the menu, as it closes every other.
    await first.click({ button: 'right' });
    await page.locator('[data-testid="tab-menu"]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="tab-menu"]').waitFor({ state: 'detached' });
    await first.click({ button: 'right' });
    await page.locator('[data-testid="tab-menu-duplicate"]').click();
    assert.deepEqual(await titles(), ['Query-1', 'Query-1 - Copy']);
    await page.locator('[data-testid="tab"]').nth(1).dragTo(page.locator('[data-testid="tab"]').nth(0));
    assert.deepEqual(await titles(), ['Query-1 - Copy', 'Query-1']);
    await page.locator('[data-testid="tab"]').nth(1).click({ button: 'right' });
    await page.locator('[data-testid="tab-menu-close_others"]').click();
    // The copy is modified, so the save-all question comes first.
    const question = page.locator('[data-testid="save-all-dialog"]');
    await question.waitFor();
    await question.getByRole('button', { name: "Don't save" }).click();
    assert.deepEqual(await titles(), ['Query-1']);
  });

  it('brings saved tabs back after a reload, without their results', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    // A new, empty tab counts as saved: it is kept with whatever is typed into it later.
    await setText('SELECT * FROM disk');
    await openWorkbench();
    await page.locator('[data-testid="active-editor"]').waitFor({ timeout: scaled(20_000) });
    assert.deepEqual(await page.locator('[data-testid="tab-title"]').allInnerTexts(), ['Query-1']);
    assert.equal(await editorText(), 'SELECT * FROM disk');
    const stored = await page.evaluate(() => localStorage.getItem('tab-storage') ?? '');
    assert.ok(!stored.includes('queryResult'), 'results are not stored');
    assert.deepEqual(page.pageErrors, []);
  });
});
