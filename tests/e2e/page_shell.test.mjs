// The page's shell in a browser against the real program: menu items clicked through the test
// hook act (or are left out of the menu), failures read in the page's language with the server's
// words kept, the user guide has its pages in both languages, and the recovery screen saves its
// report through the dialog commands.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  clickMenuItem,
  expandConnection,
  findTreeRow,
  influx1Database,
  openWorkbench,
  scaled,
  scriptPeer,
  serveTestPages,
  until,
  watchToasts,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.TESSALINE_SHOTS || path.join(tmpdir(), 'tessaline-shots', 'page-shell');
const CHINESE = /[\u4e00-\u9fff]/;
const DATABASE = 'e2e_page_shell';

describe('the page shell', () => {
  let program;
  let browser;
  let page;
  let peer;
  const toasts = [];

  workbenchSuite({
    seed: async () => {
      peer = await scriptPeer('influxdb1', 'influxdb1', ['port'], { timeout: scaled(60_000) });
      if (peer) await influx1Database(peer, DATABASE, ['cpu,host=a usage_idle=90', 'cpu,host=b usage_idle=80']);
    },
    env: { TESSALINE_TEST_HOOKS: '1' },
    page: false,
    open: async (suite) => {
      ({ program, browser } = suite);
      page = await openWorkbench(browser, program);
      // Every toast shown, to check that none says an item is not implemented.
      await watchToasts(page, toasts);
    },
    cleanup: () => peer?.stop(),
  });

  const click = async (id) => {
    mark();
    await clickMenuItem(program, id);
  };
  // Waits for a toast shown after the last call of `click` or `mark` that matches `pattern`.
  let seenFrom = 0;
  const mark = () => {
    seenFrom = toasts.length;
  };
  const sawToast = async (pattern, what) => {
    await until(() => toasts.slice(seenFrom).some((text) => pattern.test(text)), what);
    return toasts.slice(seenFrom).find((text) => pattern.test(text));
  };
  // Light and dark through the menu, as a user switches (the theme provider sets the colour
  // scheme's variables as well as the class), with the switch's own toast closed before the picture.
  // The recovery screen has no menu bridge: there the classes are set as the provider sets them.
  const setMode = async (mode, direct) => {
    if (direct) {
      await page.evaluate((wanted) => {
        document.documentElement.classList.remove('light', 'dark');
        document.documentElement.classList.add(wanted);
      }, mode);
      return;
    }
    const response = await fetch(`${program.origin}/test/menu`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
      body: JSON.stringify(`mode_${mode}`),
    });
    assert.equal(response.status, 200);
    await until(
      () => page.evaluate((wanted) => document.documentElement.classList.contains(wanted), mode),
      `${mode} mode`,
    );
    await page.waitForTimeout(100);
    await page.evaluate(() => {
      for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
        if (/Switched to|已切换到/.test(toast.textContent ?? '')) toast.style.visibility = 'hidden';
      }
    });
  };
  const shot = async (name, { direct = false } = {}) => {
    for (const mode of ['light', 'dark']) {
      await setMode(mode, direct);
      await page.waitForTimeout(150);
      await page.screenshot({ path: path.join(SHOTS, `${name}-${mode}.png`) });
    }
    await setMode('light', direct);
  };

  it('acts on the menu items through the menu bridge event', async () => {
    await click('lang_english');
    await until(
      async () => (await page.locator('[data-testid="toolbar-new-query"]').textContent()) === 'Query',
      'English',
    );

    await click('mode_dark');
    await until(() => page.evaluate(() => document.documentElement.classList.contains('dark')), 'dark mode');
    await click('mode_light');
    await until(() => page.evaluate(() => !document.documentElement.classList.contains('dark')), 'light mode');

    await click('about');
    await page.locator('[data-testid="about-dialog"]').waitFor();
    assert.doesNotMatch(await page.locator('[data-testid="about-dialog"]').textContent(), CHINESE);
    await shot('about-en');
    await page.keyboard.press('Escape');

    await click('sample_queries');
    const examples = page.locator('[data-testid="query-examples"]');
    await examples.waitFor();
    const examplesText = await examples.textContent();
    assert.match(examplesText, /InfluxDB Query Examples/);
    assert.doesNotMatch(examplesText, CHINESE);
    await shot('query-examples-en');
    await page.keyboard.press('Escape');

    await click('zoom_in');
    await until(async () => (await page.evaluate(() => document.body.style.zoom)) === '1.1', 'zoom 110 %');
    await click('zoom_reset');
    await until(async () => (await page.evaluate(() => document.body.style.zoom)) === '1', 'zoom reset');

    await click('toggle_sidebar');
    await page.locator('[data-testid="explorer-collapsed"]').waitFor();
    await click('toggle_sidebar');
    await page.locator('[data-testid="explorer-collapsed"]').waitFor({ state: 'detached' });

    // No connection: the query items say so, in English.
    await click('execute_query');
    assert.doesNotMatch(await sawToast(/connection/i, 'the connection warning'), CHINESE);

    // A query tab: New Query opens one, Format rewrites it, Save stores it.
    const before = await page.locator('[data-testid="active-editor"]').count();
    await click('new_query');
    await page.locator('[data-testid="active-editor"]').waitFor();
    assert.ok((await page.locator('[data-testid="active-editor"]').count()) >= before);
    await page.locator('[data-testid="active-editor"] .cm-content').click();
    await page.keyboard.type("select usage_idle from cpu where host = 'a'");
    await click('format_query');
    await until(
      async () => /SELECT/.test(await page.locator('[data-testid="active-editor"] .cm-content').textContent()),
      'the formatted statement',
    );
    await click('save');
    await sawToast(/workspace/i, 'the saved tab');
    // The key does the same as the item.
    await page.locator('[data-testid="active-editor"] .cm-content').click();
    mark();
    await page.keyboard.press('Control+s');
    await sawToast(/workspace/i, 'the tab saved by Ctrl+S');

    // Stopping needs a connected connection too.
    await click('stop_query');
    assert.doesNotMatch(await sawToast(/connection/i, 'the stop warning'), CHINESE);

    await click('user_manual');
    await page.locator('[data-testid="user-guide"]').waitFor();
    await page.locator('[data-testid="user-guide-start"]').click();

    assert.deepEqual(
      toasts.filter((text) => /not yet implemented|尚未实现/.test(text)),
      [],
    );
    assert.deepEqual(
      toasts.filter((text) => CHINESE.test(text)),
      [],
    );
  });

  it('words a failed connection test in English', async () => {
    await page.locator('[data-testid="toolbar-new-connection"]').click();
    const editor = page.locator('[data-testid="connection-editor"]');
    await editor.waitFor();
    await page.fill('#conn-field-name', 'nowhere');
    // 1.x needs no token, so Test goes out to the server instead of stopping at the form.
    await page.locator('#conn-field-version').click();
    await page.getByRole('option', { name: 'InfluxDB 1.x' }).click();
    await page.fill('#conn-field-host', '127.0.0.1');
    // A loopback port nothing listens on.
    await page.fill('#conn-field-port', '9');
    mark();
    await page.locator('[data-testid="connection-test"]').click();
    const result = page.locator('[data-testid="connection-test-result"]');
    await result.waitFor({ timeout: scaled(20_000) });
    const text = await result.textContent();
    assert.equal(await result.getAttribute('data-success'), 'false');
    assert.doesNotMatch(text, CHINESE);
    assert.match(text, /refused|failed/i);
    assert.doesNotMatch(await sawToast(/refused|failed/i, 'the failure toast'), CHINESE);
    await result.scrollIntoViewIfNeeded();
    await shot('connection-test-failed-en');
    await page.keyboard.press('Escape');
  });

  it("words a failed query in English and keeps the server's words", async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const saved = await program.ipc('create_connection', {
      config: {
        id: 'e2e-shell',
        name: 'shell influx',
        host: '127.0.0.1',
        port: peer.port,
        ssl: false,
        timeout: 10,
        version: '1.x',
      },
    });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]');
    await expandConnection(page, 'shell influx', DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await page.locator('[data-testid="toolbar-new-query"]').click();
    await page.locator('[data-testid="active-editor"] .cm-content').click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('SELECT usage_idle FORM cpu');
    await page.keyboard.press('Control+Enter');
    const failure = page.locator('[data-testid="result-error"]').first();
    await failure.waitFor({ timeout: scaled(20_000) });
    const text = await failure.textContent();
    assert.doesNotMatch(text, CHINESE);
    assert.match(text, /FORM/, "the server's own words stay");
    assert.doesNotMatch(text, /\{"error"/, "the server's sentence, not its answer body");
    const toast = await sawToast(/FORM/, 'the failure toast');
    assert.equal(toast.match(/Query failed/g)?.length ?? 0, 1, toast);
    await shot('query-failed-en');

    await click('lang_chinese');
    await until(
      async () => (await page.locator('[data-testid="toolbar-new-query"]').textContent()) === '查询',
      'the page in Chinese',
    );
    mark();
    await page.locator('[data-testid="active-editor"] .cm-content').click();
    await page.keyboard.press('Control+Enter');
    assert.equal((await sawToast(/FORM/, 'the Chinese failure toast')).match(/查询执行失败/g)?.length ?? 0, 1);
    await shot('query-failed-zh');
    await click('lang_english');
    await until(
      async () => (await page.locator('[data-testid="toolbar-new-query"]').textContent()) === 'Query',
      'English',
    );
  });

  it("shows the guide's ten pages in both languages", async () => {
    for (const [language, item] of [
      ['en-US', 'lang_english'],
      ['zh-CN', 'lang_chinese'],
    ]) {
      await click(item);
      const label = language === 'en-US' ? 'Query' : '查询';
      await until(
        async () => (await page.locator('[data-testid="toolbar-new-query"]').textContent()) === label,
        `the page in ${language}`,
      );
      await click('user_manual');
      const guide = page.locator('[data-testid="user-guide"]');
      await guide.waitFor();
      const headings = [];
      for (let index = 0; index < 10; index += 1) {
        await until(async () => (await guide.locator('h1').count()) > 0, `page ${index + 1} (${language})`);
        const heading = await guide.locator('h1').first().textContent();
        assert.doesNotMatch(heading, /not available|加载失败/, `${language} page ${index + 1}`);
        headings.push(heading);
        if (index === 0) await shot(`user-guide-${language}`);
        if (index < 9) await guide.getByRole('button', { name: language === 'en-US' ? 'Next' : '下一页' }).click();
      }
      assert.equal(new Set(headings).size, 10, headings.join(' | '));
      if (language === 'en-US') for (const heading of headings) assert.doesNotMatch(heading, CHINESE);
      await page.locator('[data-testid="user-guide-start"]').click();
    }
    // The build's record of the copied documents is shipped beside them (the page never reads it).
    const cache = await (await fetch(`${program.origin}/user-docs/.copy-cache.json`)).json();
    assert.equal(Object.keys(cache).length, 23);
    assert.match(cache['en-US/README.md'], /^[0-9a-f]{32}$/);
    // The help screens in Chinese, to look at.
    await click('about');
    await page.locator('[data-testid="about-dialog"]').waitFor();
    await shot('about-zh');
    await page.keyboard.press('Escape');
    await click('sample_queries');
    await page.locator('[data-testid="query-examples"]').waitFor();
    assert.doesNotMatch(await page.locator('[data-testid="query-examples"]').textContent(), /Basic query/);
    await shot('query-examples-zh');
    await page.keyboard.press('Escape');
    await click('lang_english');
    await until(
      async () => (await page.locator('[data-testid="toolbar-new-query"]').textContent()) === 'Query',
      'English',
    );
  });

  it("recovers from a render failure in the page's language and saves the report", async () => {
    await serveTestPages(page, program);
    await page.goto(`${program.origin}/__render-failure`);
    const screen = page.locator('[data-testid="recovery-screen"]');
    await screen.waitFor();
    // The texts follow the translations as they arrive.
    await until(async () => !CHINESE.test(await screen.textContent()), 'the recovery screen in English');
    await shot('recovery-en', { direct: true });
    // A cancelled dialog saves nothing and says nothing.
    const queue = (answer) =>
      fetch(`${program.origin}/test/dialog`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
        body: JSON.stringify(answer),
      });
    await queue(null);
    await page.locator('[data-testid="save-error-report"]').click();
    await page.waitForTimeout(500);
    assert.equal(await page.getByRole('dialog').count(), 0);
    const target = path.join(program.home, 'report.json');
    await queue(target);
    await page.locator('[data-testid="save-error-report"]').click();
    await page.getByRole('dialog').waitFor();
    assert.match(await page.getByRole('dialog').textContent(), /Error report saved to/);
    const report = JSON.parse(await readFile(target, 'utf8'));
    assert.match(report.id, /^error-/);
    assert.match(report.error.message, /render failure/);
  });
});
