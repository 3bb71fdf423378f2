// One language per page, in Chromium against the real program in browser mode and real servers:
// every screen and dialog is walked in one language, and what the page shows (texts, placeholders,
// tooltips, toasts) is read. The English page holds no Chinese; the Chinese page no English words
// but the names of products, formats and protocols and what the servers hold. Each language's walk
// is a test file of its own (one_language_*.test.mjs), so the two run side by side.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  clickMenuItem,
  createConnections,
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Post,
  influx1Query,
  launchBrowser,
  openMotoPeer,
  openWorkbench,
  s3Connection,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  startProgram,
  until,
  watchToasts,
} from './program.mjs';

const SHOTS = process.env.TESSALINE_SHOTS || path.join(tmpdir(), 'tessaline-shots', 'one-language');
const CJK = /[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]/;
const DATABASE = 'e2e_lang_db';
const MEASUREMENT = 'cpu_load';

// English words the Chinese page may show: names of products, languages, formats, protocols and
// units, and the keys of shortcuts.
const NAMES = new Set(
  `Tessaline InfluxDB IoTDB Apache InfluxQL Flux SQL PromQL S3 MinIO AWS Amazon Aliyun OSS Tencent COS Cloudflare R2
  DigitalOcean Spaces Backblaze B2 Wasabi Qiniu Kodo UpYun GitHub SM.MS Imgur Prometheus Elasticsearch
  JSON CSV TSV Excel XLSX Markdown HTML HTTP HTTPS SSL TLS URL URI API ID UUID IP TCP RPC Thrift gRPC Arrow DataFusion
  ACL ETag MIME UTF BOM LZ4 CPU GPU RAM IO I/O KB MB GB TB B KiB MiB GiB ms s min h d w UTC GMT
  Ctrl Shift Alt Enter Esc Tab Space F1 F2 F5 F11 F12 Cmd Delete Backspace PageUp PageDown Home End
  React TypeScript Vite Radix WebKitGTK C++23 Tailwind CSS Linux Google Fonts Font Squirrel Z-Score Debian GTK WebKit Chromium Apache-2.0 Token Bucket
  SELECT FROM WHERE SHOW INSERT DELETE DROP CREATE ALTER GROUP BY ORDER LIMIT INTO USE EXPLAIN ANALYZE
  true false null NaN v localhost root my-org`.split(/\s+/),
);
const NAMES_LOWER = new Set([...NAMES].map((word) => word.toLowerCase()));

/** The words of `text` that the Chinese page must not show. */
function englishWords(text, dataWords) {
  // Addresses, paths ("uploads/") and file extensions (".woff2") are not words.
  const bare = text
    .replace(/\b[a-z][a-z0-9+.-]*:\/\/\S+/gi, ' ')
    .replace(/[\w.-]*\/(?![\w])/g, ' ')
    .replace(/(^|[^\w])\.[a-z0-9]+/gi, ' ');
  const tokens = bare.match(/[A-Za-z0-9_][A-Za-z0-9_.'’-]*/g) ?? [];
  return tokens
    .map((token) => token.replace(/[.'’-]+$/g, ''))
    .filter((word) => {
      if (!/[A-Za-z]/.test(word) || dataWords.has(word)) return false;
      if (NAMES.has(word) || NAMES_LOWER.has(word.toLowerCase())) return false;
      // Capitals only: abbreviations, keys, keywords and level names ("UI", "N", "COUNT", "WARN").
      if (!/[a-z]/.test(word)) return false;
      // Identifiers, numbers, versions, file and host names: what the servers and the user hold.
      return !/[\d_.]/.test(word);
    });
}

/** Every text a user reads on the page now: visible text, placeholders, tooltips' titles, labels. */
async function pageTexts(page) {
  return page.evaluate(() => {
    // What the servers or the user wrote: statements, names in the tree and in the object list.
    // Code, keys, codes and names marked as not for translation, and text in a language of its own
    // (a language's native name) are not the page's language either.
    const DATA = [
      '.cm-editor, pre, code, kbd, [translate="no"], [lang]:not(html)',
      '[data-testid="tree-row"] > span.truncate, [data-testid="field-type"], [data-server-text]',
    ].join(', ');
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim();
      const parent = node.parentElement;
      if (!text || !parent || parent.closest('script, style, template, [data-sonner-toaster]')) continue;
      if (parent.closest(DATA) || !parent.checkVisibility({ visibilityProperty: true })) continue;
      texts.push(text);
    }
    // Screen readers read the labels: they are in the page's language too.
    for (const element of document.querySelectorAll('[placeholder], [title], [aria-label]')) {
      if (element.closest(DATA) || !element.checkVisibility({ visibilityProperty: true })) continue;
      for (const name of ['placeholder', 'title', 'aria-label']) {
        const value = element.getAttribute(name)?.trim();
        if (value) texts.push(value);
      }
    }
    return texts;
  });
}

/** Registers the walk through every screen in `code`, chosen from the menu's item `item`. */
export function languageWalk(code, item, queryLabel) {
  describe(`one language per page: ${code}`, { timeout: scaled(900_000) }, () => {
    let influx;
    let store;
    // A bucket of each walk's own: the walks run side by side on the shared store.
    const bucket = `e2e-lang-${code.toLowerCase()}`;
    let program;
    let browser;
    let page;
    const toasts = [];
    const findings = { 'en-US': [], 'zh-CN': [] };
    // Each wrong text is told once, at the first screen that shows it.
    const seen = { 'en-US': new Set(), 'zh-CN': new Set() };
    const dataWords = new Set();

    before(async () => {
      influx = await scriptPeer('influxdb1', 'influxdb1', ['port'], { timeout: scaled(60_000) });
      if (influx) {
        const created = await influx1Query(influx, `CREATE DATABASE "${DATABASE}"`);
        assert.equal(created.error, undefined, JSON.stringify(created));
        await influx1Post(
          influx,
          `/write?db=${DATABASE}`,
          `${MEASUREMENT},host_name=a usage_idle=90,usage_user=3\n${MEASUREMENT},host_name=b usage_idle=80,usage_user=5`,
        );
        // What the server holds and names is shown as it is: its names, keys and types.
        for (const statement of [
          'SHOW RETENTION POLICIES',
          'SHOW FIELD KEYS',
          'SHOW TAG KEYS',
          'SHOW TAG VALUES WITH KEY = "host_name"',
        ])
          await learnNames(statement, DATABASE);
        dataWords.add(DATABASE).add(MEASUREMENT).add('time').add('reports');
      }
      store = await openMotoPeer();
      await mkdir(SHOTS, { recursive: true });
      program = await startProgram({ env: { TESSALINE_TEST_HOOKS: '1' } });
      const connections = [
        // A server that answers nothing: its failures are worded by the page.
        influx1Connection('e2e-lang-closed', 'e2e_closed', 9, { timeout: 10 }),
      ];
      if (influx) connections.push(influx1Connection('e2e-lang-1x', 'e2e_influx1', influx.port, { timeout: 10 }));
      await createConnections(program, ...connections);
      browser = await launchBrowser();
      page = await openWorkbench(browser, program);
      await watchToasts(page, toasts);
    });

    after(async () => {
      await browser?.close();
      await program?.stop();
      await influx?.stop();
      await store?.stop();
    });

    const menu = (id) => clickMenuItem(program, id);

    /** A connection to the object store of its own for each walk: never connected before it. */
    async function storeConnection(code) {
      const id = `e2e-lang-s3-${code}`;
      const name = `e2e_store_${code.replace('-', '_')}`;
      await createConnections(program, s3Connection(id, name, store, { timeout: 10 }));
      return { id, name };
    }

    async function learnNames(statement, database) {
      const answer = await influx1Query(influx, statement, database);
      for (const series of answer?.series ?? [])
        for (const value of [...series.columns, ...series.values.flat()])
          for (const word of String(value).split(/[^A-Za-z]+/)) if (word) dataWords.add(word);
    }

    let language = 'en-US';
    /** Reads the page as it is now; what is in the other script is kept as a finding. */
    async function check(screen) {
      // Animations (dialogs zooming in, toasts sliding) settle first, so every text is in place.
      await page.evaluate(() =>
        Promise.allSettled(
          document
            .getAnimations()
            .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
            .map((animation) => animation.finished),
        ),
      );
      // Names other tests give their databases and measurements on the shared server are its data too.
      if (influx) await learnNames('SHOW DATABASES');
      const texts = await pageTexts(page);
      for (const text of texts) {
        const wrong = language === 'en-US' ? (CJK.test(text) ? [text] : []) : englishWords(text, dataWords);
        if (wrong.length > 0 && !seen[language].has(text)) {
          seen[language].add(text);
          findings[language].push(`${screen}: ${JSON.stringify(text)}`);
        }
      }
    }
    async function shot(name) {
      await screenshotsInBothThemes(page, SHOTS, `${name}-${language}`);
    }
    async function closeDialog() {
      await page.keyboard.press('Escape');
      await page
        .locator('[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]')
        .first()
        .waitFor({ state: 'detached' });
    }
    async function treeMenu(name, screen) {
      await (await findTreeRow(page, name)).click({ button: 'right' });
      const items = page.locator('[data-testid="tree-context-menu"]');
      await items.waitFor();
      await check(screen);
      await page.keyboard.press('Escape');
      await items.waitFor({ state: 'detached' });
    }
    async function treeAction(name, action) {
      await (await findTreeRow(page, name)).click({ button: 'right' });
      await page.locator(`[data-testid="tree-context-menu"] [data-action="${action}"]`).click();
    }

    it(`shows every screen in ${code} only`, async () => {
      language = code;
      const toastsFrom = toasts.length;
      await menu(item);
      await until(
        async () => (await page.getByTestId('toolbar-new-query').textContent()) === queryLabel,
        `the page in ${code}`,
      );
      const storeRow = store ? await storeConnection(code) : null;
      await page.reload();
      await page.waitForSelector('[data-testid="database-explorer"]');
      await check('workbench');
      await shot('workbench');

      // The connection editor: each kind and each tab, the form's complaints, a failed test.
      await page.getByTestId('toolbar-new-connection').click();
      const editor = page.getByTestId('connection-editor');
      await editor.waitFor();
      const heights = new Set();
      for (const kind of ['influxdb', 'iotdb', 'object-storage']) {
        await editor.getByTestId(`connection-kind-${kind}`).click();
        for (const tab of await editor.getByRole('tab').all()) {
          await tab.click();
          await check(`connection editor (${kind}, ${await tab.textContent()})`);
          heights.add(Math.round((await editor.boundingBox()).height));
        }
      }
      assert.equal(heights.size, 1, `the editor keeps one height: ${[...heights].join(', ')}`);
      await editor.getByTestId('connection-kind-influxdb').click();
      await editor.getByTestId('connection-save').click();
      await check('connection editor with its complaints');
      await shot('connection-editor');
      await page.fill('#conn-field-name', 'e2e_probe');
      await editor.getByTestId('connection-test').click();
      await editor.getByTestId('connection-test').and(page.locator(':enabled')).waitFor();
      await check('connection editor after a failed test');
      await closeDialog();

      // The tree, its menus and its dialogs.
      await treeMenu('e2e_closed', 'connection menu');
      await (await findTreeRow(page, 'e2e_closed')).dblclick();
      await until(async () => (await page.locator('[data-sonner-toast]').count()) > 0, 'the failed connect');
      await check('a connection that fails');
      if (influx) {
        await expandConnection(page, 'e2e_influx1', DATABASE);
        await (await findTreeRow(page, DATABASE)).dblclick();
        await findTreeRow(page, MEASUREMENT);
        await check('tree');
        await treeMenu('e2e_influx1', 'connected connection menu');
        await treeMenu(DATABASE, 'database menu');
        await treeMenu(MEASUREMENT, 'measurement menu');
        await treeAction(DATABASE, 'database_info');
        await page.locator('[role="dialog"][data-state="open"]').waitFor();
        await until(async () => !(await page.locator('[role="dialog"] .animate-spin').count()), 'database information');
        await check('database information');
        await shot('database-info');
        await closeDialog();
        await treeAction(MEASUREMENT, 'table_info');
        await page.locator('[role="dialog"][data-state="open"]').waitFor();
        await until(async () => !(await page.locator('[role="dialog"] .animate-spin').count()), 'table information');
        await check('table information');
        await shot('table-info');
        await closeDialog();
        await treeAction('e2e_influx1', 'create_database');
        await page.locator('[role="dialog"][data-state="open"]').waitFor();
        await check('create database');
        await closeDialog();

        // A query tab from the measurement: its run, every tab of the result panel, the export dialog.
        await treeAction(MEASUREMENT, 'query_table');
        const exportButton = page.locator('[data-testid="result-export"]').first();
        await exportButton.waitFor({ timeout: scaled(30_000) });
        await check('query tab with its result');
        await exportButton.click();
        await page.getByTestId('export-options-dialog').waitFor();
        await check('export options');
        await closeDialog();
        for (const tab of await page.locator('[data-testid^="result-tab-"]').all()) {
          await tab.click();
          await check(`result panel (${await tab.getAttribute('data-testid')})`);
        }
        await shot('query-result');
        // The measurement's rows in the data browser.
        await treeAction(MEASUREMENT, 'view_table_data');
        await page
          .getByTestId('paging-text')
          .first()
          .waitFor({ timeout: scaled(30_000) });
        await check('data browser');
        await shot('data-browser');
      }

      // An object store: its tree, a bucket's menu, the object browser and an object's menu.
      if (storeRow) {
        await (await findTreeRow(page, storeRow.name)).dblclick();
        await until(
          async () => (await program.ipc('s3_list_buckets', { connectionId: storeRow.id })).status === 200,
          'the store connected',
        );
        const listed = await program.ipc('s3_list_buckets', { connectionId: storeRow.id });
        if (!JSON.stringify(listed.body).includes(`"${bucket}"`)) {
          for (const [command, args] of [
            ['s3_create_bucket', { connectionId: storeRow.id, bucketName: bucket }],
            ['s3_create_folder', { connectionId: storeRow.id, bucket, folderPath: 'reports/' }],
          ]) {
            const answer = await program.ipc(command, args);
            assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
          }
          await treeAction(storeRow.name, 'refresh_connection');
        }
        await expandConnection(page, storeRow.name, bucket);
        await treeMenu(bucket, 'bucket menu');
        await (await findTreeRow(page, bucket)).dblclick();
        const row = page.locator('[data-testid="s3-row"]', { hasText: 'reports' }).first();
        await row.waitFor({ timeout: scaled(20_000) });
        await check('object browser');
        await shot('object-browser');
        await row.click({ button: 'right' });
        const objectMenu = page.locator('[data-testid="s3-context-menu"]');
        await objectMenu.waitFor();
        await check('object menu');
        await page.keyboard.press('Escape');
        await objectMenu.waitFor({ state: 'detached' });
        // The bucket goes again.
        for (const [command, args] of [
          ['s3_delete_object', { connectionId: storeRow.id, bucket, key: 'reports/' }],
          ['s3_delete_bucket', { connectionId: storeRow.id, bucketName: bucket }],
        ])
          assert.equal((await program.ipc(command, args)).status, 200, command);
      }

      // Help: about, examples, guide, search, and the update check without a reachable feed.
      await menu('about');
      await page.getByTestId('about-dialog').waitFor();
      await check('about');
      await shot('about');
      await closeDialog();
      await menu('sample_queries');
      const examples = page.locator('[role="dialog"][data-state="open"]');
      await examples.waitFor();
      for (const tab of await examples.getByRole('tab').all()) {
        await tab.click();
        await check(`query examples (${await tab.textContent()})`);
      }
      await shot('query-examples');
      await closeDialog();
      await menu('user_manual');
      await page.getByTestId('user-guide').locator('h1').first().waitFor();
      await check('user guide');
      await closeDialog();
      await page.keyboard.press('Control+Shift+P');
      const search = page.locator('[role="dialog"][data-state="open"]');
      await search.waitFor();
      await page.keyboard.type('cpu');
      await check('global search');
      await closeDialog();
      const updateFrom = toasts.length;
      await menu('check_updates');
      await until(() => toasts.length > updateFrom + 1, 'the update check from the menu');
      assert.match(toasts.at(-1), code === 'en-US' ? /release feed/ : /发布源/);

      // Every page of the settings dialog.
      await menu('preferences');
      const settings = page.getByTestId('settings-dialog');
      await settings.waitFor();
      for (const tab of await settings.locator('[data-tab]').all()) {
        await tab.click();
        await check(`settings (${await tab.getAttribute('data-tab')})`);
      }
      // A confirmation dialog: its title, text and both buttons; cancelled, so nothing is reset.
      await settings.locator('[data-tab="config"]').click();
      await settings.getByTestId('reset-config').click();
      const confirm = page
        .locator('[role="alertdialog"][data-state="open"], [role="dialog"][data-state="open"]')
        .last();
      await until(async () => (await confirm.getByRole('button').count()) >= 2, 'the reset confirmation');
      await check('settings (config, reset confirmation)');
      await shot('reset-confirmation');
      await confirm.getByRole('button', { name: code === 'en-US' ? 'Cancel' : '取消' }).click();
      await settings.locator('[data-tab="updates"]').click();
      // The menu's check failed: the page says so, and that no check has got an answer yet.
      await settings.getByTestId('update-last-failure').waitFor();
      assert.match(
        await settings.getByTestId('update-last-failure').textContent(),
        code === 'en-US'
          ? /^The last check, .+, failed: .*release feed cannot be reached/
          : /^上次检查（.+）失败：.*无法访问发布源/,
      );
      await settings.getByTestId('update-check-now').click();
      await settings.getByTestId('update-check-failure').waitFor();
      assert.match(
        await settings.getByTestId('update-check-failure').textContent(),
        code === 'en-US' ? /release feed cannot be reached/ : /无法访问发布源/,
      );
      assert.match(
        await settings.getByTestId('update-last-success').textContent(),
        code === 'en-US' ? /^Last successful check: never/ : /^上次成功检查: 从未成功/,
      );
      await check('settings (updates, after a failed check)');
      await shot('settings-updates');
      await closeDialog();

      // The function bar's panels.
      for (const id of ['notifications', 'workspace', 'visualization', 'monitoring', 'history', 'extensions']) {
        const button = page.getByTestId(`function-${id}`);
        if (!(await button.count())) continue;
        await button.click();
        await check(`function bar (${id})`);
        await button.click();
      }

      // A detached window whose address holds no tab.
      const detached = await page.context().newPage();
      await detached.goto(`${program.origin}/?detached_tab=%7Bbroken#${new URL(program.url).hash.slice(1)}`);
      await detached.getByRole('heading').waitFor();
      const detachedTexts = await pageTexts(detached);
      for (const text of detachedTexts)
        if (code === 'en-US' ? CJK.test(text) : englishWords(text, dataWords).length > 0)
          findings[code].push(`detached window: ${JSON.stringify(text)}`);
      await detached.close();

      for (const text of toasts.slice(toastsFrom)) {
        const wrong = code === 'en-US' ? CJK.test(text) : englishWords(text, dataWords).length > 0;
        if (wrong) findings[code].push(`toast: ${JSON.stringify(text)}`);
      }
      assert.equal(
        findings[code].length,
        0,
        `texts in the wrong language on the ${code} page:\n${findings[code].join('\n')}`,
      );
    });
  });
}
