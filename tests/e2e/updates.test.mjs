// Updates in Chromium against the real program in browser mode and the project's loopback HTTPS
// release feed (tests/peers/release_feed_server.py): the check after start shows the newer
// version with its notes and says this build cannot install it; skipping it keeps the dialog
// away for a manual check and after a restart. Screenshots in both themes and both languages go
// to $E2E_SCREENSHOTS (default build/e2e-screenshots).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { launchBrowser, openWorkbench, scaled, screenshotsInBothThemes, startProgram, until } from './program.mjs';

const run = promisify(execFile);
const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const LATEST = '/repos/marlow48/tessaline/releases/latest';
const NOTES = '## New features\n\n- Panels for history and saved queries\n\n## Bug fixes\n\n- A fixed fault\n';

async function releaseFeed() {
  const { stdout } = await run('bash', ['tests/peers/setup_peer_venv.sh'], { timeout: scaled(600_000) });
  const python = stdout.trim().split('\n').pop();
  const dir = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-feed-'));
  const routes = path.join(dir, 'routes.json');
  await writeFile(routes, '{}');
  const child = spawn(
    python,
    ['tests/peers/release_feed_server.py', '--cert-dir', path.join(dir, 'certs'), '--routes', routes, '--log', path.join(dir, 'requests.log')],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`release_feed_server.py ended with ${code}`)));
  });
  const port = Number(line.split(' ')[1]);
  const base = `https://127.0.0.1:${port}`;
  return {
    host: `127.0.0.1:${port}`,
    caFile: path.join(dir, 'certs', 'ca.pem'),
    base,
    routes: (value) => writeFile(routes, JSON.stringify(value)),
    stop: async () => {
      child.stdin.end();
      await new Promise((resolve) => child.once('exit', resolve));
      await rm(dir, { recursive: true, force: true });
    },
  };
}

describe('updates in the browser', { timeout: scaled(300_000) }, () => {
  let feed;
  let program;
  let browser;
  let firstHome;
  const env = () => ({ TESSALINE_UPDATE_FEED_HOST: feed.host, TESSALINE_UPDATE_CA_FILE: feed.caFile, TESSALINE_TEST_HOOKS: '1' });

  before(async () => {
    await mkdir(SHOTS, { recursive: true });
    feed = await releaseFeed();
    await feed.routes({
      [LATEST]: {
        json: {
          tag_name: 'v1.0.0',
          name: 'Tessaline v1.0.0',
          body: NOTES,
          html_url: 'https://example.invalid/releases/v1.0.0',
          published_at: '2026-11-02T10:00:00Z',
          prerelease: false,
          draft: false,
          assets: [
            {
              name: 'tessaline_1.0.0_amd64.deb',
              browser_download_url: `${feed.base}/files/tessaline_1.0.0_amd64.deb`,
              size: 1,
              content_type: 'application/octet-stream',
            },
          ],
        },
      },
    });
    program = await startProgram({ env: env() });
    firstHome = program.home;
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    if (firstHome && firstHome !== program?.home) await rm(firstHome, { recursive: true, force: true });
    await feed?.stop();
  });

  async function open(language = 'en-US') {
    return openWorkbench(browser, program, { language });
  }

  const screenshots = (page, name) => screenshotsInBothThemes(page, SHOTS, name);

  const menu = (id) =>
    fetch(`${program.origin}/test/menu`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
      body: JSON.stringify(id),
    });

  it('shows the newer version with its notes after start, and where to get it', async () => {
    const zh = await open('zh-CN');
    await zh.locator('[data-testid="update-dialog"]').waitFor({ timeout: scaled(15_000) });
    await screenshots(zh, 'update-dialog-zh-CN');
    await zh.context().close();

    const page = await open();
    const dialog = page.locator('[data-testid="update-dialog"]');
    await dialog.waitFor({ timeout: scaled(15_000) });
    assert.equal(await dialog.locator('[data-testid="update-latest-version"]').innerText(), 'v1.0.0');
    const text = await dialog.innerText();
    assert.match(text, /Current\s*v0\.9\.9/);
    assert.match(text, /Panels for history and saved queries/);
    assert.match(text, /New features \(1\)/);
    assert.match(text, /Bug fixes \(1\)/);
    // Linux builds cannot install: the dialog says so and offers the package and the release page.
    assert.match(await dialog.locator('[data-testid="update-install-box"]').innerText(), /cannot install updates by itself/);
    assert.equal(await dialog.locator('[data-testid="update-main"]').innerText(), 'Download package');
    assert.doesNotMatch(text, /[\u4e00-\u9fff]/);
    await screenshots(page, 'update-dialog');

    await dialog.locator('[data-testid="update-skip"]').click();
    await page.locator('[data-sonner-toast]', { hasText: 'Version v1.0.0 skipped' }).first().waitFor();
    await dialog.waitFor({ state: 'detached' });
    const stored = JSON.parse(await readFile(path.join(program.home, '.config', 'tessaline', 'updater_settings.json'), 'utf8'));
    assert.ok(stored.skipped_versions.includes('v1.0.0'), JSON.stringify(stored));

    // Help → Check for updates reports the skipped version and opens no dialog.
    assert.equal((await menu('check_updates')).status, 200);
    await page.locator('[data-sonner-toast]', { hasText: 'Version v1.0.0 was skipped' }).first().waitFor();
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  it('keeps a skipped version away after a restart', async () => {
    // The same home for a second program run.
    program.process.kill('SIGTERM');
    await program.exited;
    const home = firstHome;
    program = await startProgram({
      env: {
        ...env(),
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_DATA_HOME: path.join(home, '.local', 'share'),
        XDG_CACHE_HOME: path.join(home, '.cache'),
      },
    });
    const page = await open();
    await page.waitForTimeout(7_000);
    assert.equal(await page.locator('[data-testid="update-dialog"]').count(), 0);
    const check = await program.ipc('check_for_app_updates');
    assert.equal(check.body.is_skipped, true);
    await page.context().close();
  });

  it('offers the installed version and says why while the version list cannot be had', async () => {
    const text = 'Release notes file not found: docs/release-notes';
    const record = { kind: 'not_found', text, key: 'release_notes_missing', args: ['docs/release-notes'], causes: [] };
    for (const [language, reason, offline] of [
      [
        'en-US',
        'Loading the version list failed: Release notes file not found: docs/release-notes',
        'Loading the version list failed: Network error',
      ],
      ['zh-CN', '加载版本列表失败: 找不到更新说明文件: docs/release-notes', '加载版本列表失败: 网络错误'],
    ]) {
      const page = await open(language);
      // The back end's answer to the list stalls, then it refuses with its record.
      const held = [];
      await page.route('**/ipc/list_release_notes_files', (route) => held.push(route));
      await page.click('[data-testid="toolbar-settings"]');
      await page.click('[data-testid="settings-menu"] [data-tab="updates"]');
      const select = page.locator('[data-testid="release-notes-version"]');
      await select.waitFor();
      await until(async () => held.length > 0, 'the version list asked for');
      assert.deepEqual(await select.locator('option').allInnerTexts(), ['v0.9.9']);
      assert.equal(await select.inputValue(), '0.9.9');
      for (const route of held)
        await route.fulfill({
          status: 500,
          headers: { 'X-Ipc-Failure': JSON.stringify(record), 'Access-Control-Expose-Headers': 'X-Ipc-Failure' },
          body: JSON.stringify(text),
        });
      const failure = page.locator('[data-testid="release-notes-versions-failure"]');
      await failure.waitFor();
      assert.equal(await failure.innerText(), reason);
      assert.deepEqual(await select.locator('option').allInnerTexts(), ['v0.9.9']);
      // Offline: the call never arrives, and the page says so in its own words.
      await page.unroute('**/ipc/list_release_notes_files');
      await page.route('**/ipc/list_release_notes_files', (route) => route.abort('internetdisconnected'));
      await page.locator('[data-testid="release-notes-browser"] button').first().click();
      await until(async () => (await failure.innerText()) === offline, `"${offline}" shown`);
      assert.deepEqual(await select.locator('option').allInnerTexts(), ['v0.9.9']);
      await page.locator('[data-testid="release-notes"]').waitFor();
      const shown = await page.locator('[data-testid="release-notes-browser"]').innerText();
      if (language === 'en-US') assert.doesNotMatch(shown, /[\u4e00-\u9fff]/);
      await screenshotsInBothThemes(page, SHOTS, `update-versions-failed-${language}`);
      await page.context().close();
    }
  });
});
