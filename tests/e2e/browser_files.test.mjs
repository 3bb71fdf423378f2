// Files in browser mode, as a web page has them: every save ends in the browser's download of what
// the back end wrote, every open takes the browser's file picker and sends the file to the back end,
// and a documentation link opens in a new tab. In Chromium against the real program and a real
// InfluxDB 1.x, whose own answer to the statement is the expected value of the export.
import assert from 'node:assert/strict';
import { access, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  findTreeRow,
  createConnections,
  influx1Connection,
  influx1Database,
  influx1Post,
  launchBrowser,
  openWorkbench,
  queryTab,
  runInPage,
  scaled,
  scriptPeer,
  settled,
  startProgram,
  until,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_browser_files';
const CONNECTION = { id: 'e2e-files', name: 'e2e files' };
const SPARE = { id: 'e2e-files-spare', name: 'e2e files spare' };
const STATEMENT = 'SELECT usage, host FROM cpu';
const DOCS = 'https://docs.influxdata.com/';

const query = (peer, statement) =>
  influx1Post(peer, `/query?db=${DATABASE}&epoch=ns&q=${encodeURIComponent(statement)}`);

describe('files in browser mode', { timeout: scaled(300_000) }, () => {
  let peer;
  let program;
  let browser;
  let page;
  let scratch;

  before(async () => {
    peer = await scriptPeer('influxdb1', 'influxdb1', ['port']);
    if (!peer) return;
    const base = Date.UTC(2026, 0, 1) * 1e6;
    const lines = [0, 1, 2].map((index) => `cpu,host=h${index} usage=${index + 1.5} ${base + index * 1e9}`);
    await influx1Database(peer, DATABASE, lines);
    await mkdir(SHOTS, { recursive: true });
    scratch = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-files-'));
    program = await startProgram();
    await createConnections(
      program,
      ...[CONNECTION, SPARE].map(({ id, name }) => influx1Connection(id, name, peer.port, { timeout: 10 })),
    );
    browser = await launchBrowser();
    page = await openWorkbench(browser, program);
    // The tests reach no site but loopback: the documentation answers from here.
    await page
      .context()
      .route(`${DOCS}**`, (route) =>
        route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>docs</title>' }),
      );
    const row = (name) => page.locator('[data-testid="tree-row"]', { hasText: name }).first();
    await row(CONNECTION.name).dblclick();
    // A server that many tests share lists the database below the fold: scrolled to first.
    await (await findTreeRow(page, DATABASE, 20_000)).dblclick();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    if (peer) await influx1Post(peer, `/query?q=${encodeURIComponent(`DROP DATABASE "${DATABASE}"`)}`).catch(() => {});
    await peer?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  /** Runs `act` and answers the browser's download it starts: its name and its bytes. */
  async function downloaded(act) {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: scaled(30_000) }), act()]);
    const file = path.join(scratch, `download-${Date.now()}`);
    await download.saveAs(file);
    assert.equal(await download.failure(), null);
    return { name: download.suggestedFilename(), bytes: await readFile(file) };
  }

  /** Runs `act`, which opens the browser's file picker, and chooses `file` there. */
  // A press the page took before it was ready for keys opens nothing: pressed again until it does.
  async function picked(act, file) {
    let chooser = null;
    await until(
      async () => {
        const next = page.waitForEvent('filechooser', { timeout: scaled(5_000) }).catch(() => null);
        await act();
        chooser = await next;
        return chooser !== null;
      },
      "the browser's file picker opens",
      60_000,
    );
    await chooser.setFiles(file);
  }

  /** What the program keeps of the page's files: the chosen files' copies and the downloads. */
  const keptFiles = async (kind) =>
    readdir(path.join(program.home, '.cache', 'tessaline', 'browser-files', kind)).catch(() => []);

  const toast = (text) => page.locator('[data-sonner-toast]', { hasText: text }).first();
  const noPageErrors = () => assert.deepEqual(page.pageErrors, []);
  // A press on the toolbar's empty edge gives the page the focus (out of the editor) and the
  // user's activation that a new tab needs.
  const focusPage = () => page.locator('[data-testid="main-toolbar"]').click({ position: { x: 5, y: 5 } });

  async function shots(name) {
    for (const mode of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: mode });
      await settled(page);
      await page.screenshot({ path: path.join(SHOTS, `${name}-${mode}.png`) });
    }
    await page.emulateMedia({ colorScheme: 'light' });
  }

  it("downloads a query result's CSV export holding the server's rows", async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await queryTab(page, CONNECTION.name, DATABASE, STATEMENT);
    await runInPage(page);
    await page.locator('[data-testid="result-export"]').first().click();
    const dialog = page.locator('[data-testid="export-options-dialog"]');
    await dialog.waitFor();
    await dialog.locator('[data-testid="export-format-csv"]').click();
    const chosen = await dialog.locator('[data-testid="export-filename"]').inputValue();
    const file = await downloaded(() => dialog.locator('[data-testid="export-confirm"]').click());
    assert.equal(file.name, chosen);
    const [header, ...rows] = file.bytes
      .toString('utf8')
      .replace(/^\uFEFF/, '')
      .trim()
      .split(/\r?\n/);
    assert.deepEqual(header.split(','), ['time', 'usage', 'host']);
    const served = (await query(peer, STATEMENT)).results[0].series[0].values;
    assert.deepEqual(
      rows.map((line) => line.split(',').slice(1)),
      served.map(([, usage, host]) => [String(usage), host]),
    );
    await toast('Data exported as CSV').waitFor({ timeout: scaled(10_000) });
    noPageErrors();
  });

  it('downloads the chart as a PNG', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await page.locator('[data-testid="result-tab-visualization-0"]').click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="result-chart"]')?.dataset.chartState === 'painted',
      null,
      { timeout: scaled(15_000) },
    );
    const file = await downloaded(() => page.locator('[data-testid="chart-export"]').click());
    assert.match(file.name, /\.png$/);
    assert.deepEqual([...file.bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    await toast('Chart exported').waitFor({ timeout: scaled(10_000) });
    noPageErrors();
  });

  it('opens a file from the browser picker into the editor and saves it as a download', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    const text = 'SELECT max(usage) FROM cpu GROUP BY host\n-- ünïcødé\n';
    const source = path.join(scratch, 'maxima.sql');
    await writeFile(source, text);
    await focusPage();
    await picked(() => page.keyboard.press('Control+O'), source);
    await toast('File opened').waitFor({ timeout: scaled(20_000) });
    await until(
      async () =>
        (await page.locator('[data-testid="active-editor"] .cm-content').innerText()).includes('GROUP BY host'),
      "the file's text in the editor",
    );
    const active = page.locator('[data-testid="tab"][aria-selected="true"] [data-testid="tab-title"]');
    assert.match(await active.textContent(), /maxima/);
    // Read into the editor, the file's copy is not needed any more.
    assert.deepEqual(await keptFiles('uploads'), []);
    await shots('browser-file-opened-en');

    await focusPage();
    const saved = await downloaded(() => page.keyboard.press('Control+Shift+S'));
    assert.match(saved.name, /\.sql$/);
    assert.equal(saved.bytes.toString('utf8'), text);
    await toast(`File saved: ${saved.name}`).waitFor({ timeout: scaled(10_000) });
    await until(async () => (await keptFiles('downloads')).length === 0, 'the fetched download is gone');
    await shots('browser-file-saved-en');
    noPageErrors();
  });

  async function openConfigSettings() {
    await page.evaluate(() =>
      document.dispatchEvent(new CustomEvent('run-menu-action', { detail: { id: 'preferences' } })),
    );
    await page.locator('[data-testid="settings-menu"] [data-tab="config"]').click();
    const config = page.locator('[data-testid="settings-page-config"]');
    await config.waitFor();
    return config;
  }

  it('downloads the settings export and imports it from the picker', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await openConfigSettings();
    await shots('browser-settings-config-en');
    const exported = await downloaded(() => page.locator('[data-testid="export-config"]').click());
    assert.match(exported.name, /^tessaline-config-.*\.json$/);
    const document = JSON.parse(exported.bytes.toString('utf8'));
    const listed = (await program.ipc('get_connections')).body.map((connection) => connection.id).sort();
    assert.deepEqual(document.connections.map((connection) => connection.id).sort(), listed);
    await toast('Configuration exported').waitFor({ timeout: scaled(10_000) });

    // The spare connection goes; the import of the downloaded file brings it back.
    assert.equal((await program.ipc('delete_connection', { connectionId: SPARE.id })).status, 200);
    const file = path.join(scratch, exported.name);
    await writeFile(file, exported.bytes);
    await picked(() => page.locator('[data-testid="import-config"]').click(), file);
    await toast('Configuration imported').waitFor({ timeout: scaled(20_000) });
    const imported = (await program.ipc('get_connections')).body.map((connection) => connection.id).sort();
    assert.deepEqual(imported, listed);
    assert.deepEqual(await keptFiles('uploads'), [], 'the imported file is not kept');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    noPageErrors();
  });

  it('opens the documentation from the help menu in a new browser tab', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await page.locator('[data-testid="toolbar-help"]').click();
    const item = page.locator('[data-testid="help-influxdb_docs"]');
    await item.waitFor();
    await shots('browser-help-menu-en');
    const [opened] = await Promise.all([page.context().waitForEvent('page'), item.click()]);
    await until(() => opened.url() === DOCS, 'the documentation in its own tab');
    assert.equal(page.url().startsWith(program.origin), true, 'the program stays in its tab');
    await opened.close();
    noPageErrors();
  });

  it('says it in Chinese', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await page.reload();
    await page.locator('[data-testid="database-explorer"]').waitFor();
    const config = await openConfigSettings();
    assert.match(await config.textContent(), /导出配置[\s\S]*导入配置/);
    await shots('browser-settings-config-zh');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.locator('[data-testid="toolbar-help"]').click();
    const item = page.locator('[data-testid="help-influxdb_docs"]');
    await item.waitFor();
    assert.equal((await item.textContent()).trim(), 'InfluxDB 文档');
    await shots('browser-help-menu-zh');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    noPageErrors();
  });

  // Last: it ends the program.
  it('leaves no download unfetched nor any chosen file behind when the program ends', async (t) => {
    if (!peer) return t.skip('no shared InfluxDB 1.x peer');
    const saved = await program.ipc('save_file_dialog', { params: { default_path: 'left.csv' } });
    assert.equal(saved.status, 200);
    assert.equal((await program.ipc('write_file', { path: saved.body.path, content: 'a,b\n' })).status, 200);
    assert.equal((await keptFiles('downloads')).length, 1);
    await program.stop({ keepHome: true });
    await assert.rejects(access(path.join(program.home, '.cache', 'tessaline', 'browser-files')));
    await rm(program.home, { recursive: true, force: true });
  });
});
