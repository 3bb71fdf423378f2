// Start-up of the real page in browser mode: the stages in order, the workbench after
// "app-ready", an idle workbench at rest, the recovery text when the page's script fails, and the
// language kept across a reload and a restart.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';

import { openPage, scaled, serveTestPages, startProgram, until, workbenchSuite } from './program.mjs';

/** Whether the back end registers `command` (an unknown one is refused as not found). */
async function hasCommand(program, command, args) {
  const { body } = await program.ipc(command, args);
  return !(typeof body === 'string' && body.includes('not found'));
}

function pageAt(program, pathname) {
  const url = new URL(program.url);
  url.pathname = pathname;
  return url.toString();
}

describe('page start-up in browser mode', { timeout: scaled(120_000) }, () => {
  let program;
  let browser;
  workbenchSuite({ page: false, open: (suite) => ({ program, browser } = suite) });

  it('runs the stages in order, then shows the workbench', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      window.__stages = [];
      window.addEventListener('app-loading-stage', (event) => window.__stages.push(event.detail.stage));
      window.addEventListener('app-ready', () => window.__stages.push('ready'));
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(program.url);
    await page.waitForFunction(() => document.documentElement.dataset.appState === 'ready');
    assert.deepEqual(await page.evaluate(() => window.__stages), [
      'initializing',
      'loadingPreferences',
      'initializingServices',
      'ready',
    ]);
    await page.waitForSelector('[data-testid="workbench"]');
    assert.equal(await page.locator('#loading-screen').count(), 0);
    assert.equal(await page.title(), 'Tessaline');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('names in its default font stacks only the local families this machine has', async () => {
    // fontconfig's own list is the expected value: the shell answers which of the asked families
    // the web engine finds, and the page's stacks keep no other of those asked.
    const { execFileSync } = await import('node:child_process');
    const installed = new Set(
      execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' })
        .split('\n')
        .flatMap((line) => line.split(','))
        .map((name) => name.trim().toLowerCase())
        .filter(Boolean),
    );
    const page = await browser.newPage();
    await page.goto(program.url);
    await page.waitForFunction(() => document.documentElement.dataset.appState === 'ready');
    const { asked, found, stacks } = await page.evaluate(() => {
      const meta = document.querySelector('meta[name="local-font-families"]');
      const style = getComputedStyle(document.documentElement);
      return {
        asked: meta.dataset.asked.split(','),
        found: JSON.parse(meta.content),
        stacks: ['--font-family-system', '--font-family-mono', '--font-family'].map((name) =>
          style.getPropertyValue(name),
        ),
      };
    });
    assert.ok(asked.includes('segoe ui') && asked.includes('dejavu sans'), asked.join(','));
    for (const name of asked) if (installed.has(name)) assert.ok(found.includes(name), `${name} is installed`);
    for (const stack of stacks) {
      const names = stack.split(',').map((name) =>
        name
          .trim()
          .replace(/^["']|["']$/g, '')
          .toLowerCase(),
      );
      for (const name of names) assert.ok(!asked.includes(name) || found.includes(name), `${name} in ${stack}`);
    }
    // The bundled and generic families stay.
    assert.match(stacks[0], /Noto Sans/);
    assert.match(stacks[1], /JetBrains Mono.*monospace/);
    await page.close();
  });

  it('starts quietly, with the guide at the first start only', async () => {
    // A program of its own: the program keeps the page's state, so the suite's program, which
    // the test before has shown the workbench, is past its first start.
    const fresh = await startProgram();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.addInitScript(() => {
      window.__connectionsRead = false;
      window.addEventListener('app-connections-initialized', () => (window.__connectionsRead = true));
    });
    const page = await context.newPage();
    // The bridge reports every failed call on the console.
    let warnings = [];
    page.on('console', (message) => warnings.push(message.text()));
    // Everything a start does by itself: the connections are read, and the update check 5 s later
    // fails, as the tests' release feed is a closed port.
    const startDone = async () => {
      await page.waitForFunction(() => window.__connectionsRead);
      await until(
        () => warnings.some((text) => text.includes('check_for_app_updates')),
        'the start-up update check did not end',
        30_000,
      );
    };
    const guide = page.getByTestId('user-guide');
    await page.goto(fresh.url);
    await page.waitForSelector('[data-testid="workbench"]');
    await guide.waitFor();
    await page.keyboard.press('Escape');
    await guide.waitFor({ state: 'hidden' });
    await startDone();
    assert.equal(await page.locator('[data-sonner-toast]').count(), 0);
    const bell = page.getByTestId('function-notifications');
    assert.equal((await bell.innerText()).trim(), '', 'the bell carries no count');
    await bell.click();
    await page.getByTestId('notification-empty').waitFor();

    // The next start opens no guide.
    warnings = [];
    await page.reload();
    await page.waitForSelector('[data-testid="workbench"]');
    await startDone();
    assert.equal(await guide.count(), 0);
    assert.equal(await page.locator('[data-sonner-toast]').count(), 0);
    await context.close();
    await fresh.stop();
  });

  it('leaves an idle workbench without tabs at rest', async () => {
    // React reports each commit to a devtools hook; an idle page should make next to none (a
    // render loop makes hundreds a second and keeps a core busy).
    const context = await browser.newContext();
    await context.addInitScript(() => {
      window.__commits = 0;
      window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
        supportsFiber: true,
        renderers: new Map(),
        inject: () => 1,
        onCommitFiberRoot: () => window.__commits++,
        onCommitFiberUnmount: () => {},
        onPostCommitFiberRoot: () => {},
      };
    });
    const page = await context.newPage();
    await page.goto(program.url);
    await page.waitForSelector('[data-testid="workbench"]');
    await page.waitForTimeout(2_000);
    const before = await page.evaluate(() => window.__commits);
    await page.waitForTimeout(3_000);
    const during = (await page.evaluate(() => window.__commits)) - before;
    assert.ok(during < 30, `${during} renders in 3 s of rest`);
    await context.close();
  });

  // A script that fails as it runs, and one that cannot be fetched.
  for (const [failure, answer] of [
    ['fails', { status: 200, contentType: 'text/javascript', body: 'throw new Error("forced start-up failure");' }],
    ['cannot be fetched', { status: 404, contentType: 'text/plain', body: 'not found' }],
  ]) {
    it(`shows the recovery text and a reload button when the page script ${failure}`, async () => {
      const context = await browser.newContext({ locale: 'en-US' });
      const page = await context.newPage();
      await page.route(/\/assets\/js\/index-[^/]+\.js$/, (route) => route.fulfill(answer));
      await page.goto(program.url);
      const text = page.locator('#loading-text');
      // Well before the loader's own 10 s limit.
      await page.waitForFunction(
        () => document.getElementById('loading-text')?.textContent?.includes('startup error'),
        null,
        {
          timeout: 5_000,
        },
      );
      assert.equal(await text.textContent(), 'Application startup error, please refresh the page');
      assert.equal(await text.evaluate((element) => getComputedStyle(element).color), 'rgb(239, 68, 68)');
      const button = page.locator('#loading-screen button');
      await button.waitFor();
      assert.equal(await button.textContent(), 'Reload');
      await page.unroute(/\/assets\/js\/index-[^/]+\.js$/);
      await button.click();
      await page.waitForFunction(() => document.documentElement.dataset.appState === 'ready');
      await context.close();
    });
  }

  it('keeps a language switch across a reload, and across a restart through the back end', async (t) => {
    if (!(await hasCommand(program, 'save_language_preference', { language: 'en-US' }))) {
      t.skip('the back end has no save_language_preference yet');
      return;
    }
    const configHome = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-language-'));
    let own = await startProgram({ env: { XDG_CONFIG_HOME: configHome } });
    try {
      const context = await browser.newContext({ locale: 'en-US' });
      const page = await context.newPage();
      await serveTestPages(page, own);
      await page.goto(pageAt(own, '/__components'));
      await page.waitForSelector('[data-testid="component-gallery"]');
      await page.waitForFunction(() => document.documentElement.dataset.appState === 'ready');
      assert.equal(await page.locator('[data-testid="save-button"]').textContent(), 'Save');
      await page.locator('[data-testid="language-toggle"]').click();
      await page.waitForFunction(() => document.querySelector('[data-testid="save-button"]')?.textContent === '保存');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
      await page.reload();
      await page.waitForFunction(() => document.querySelector('[data-testid="save-button"]')?.textContent === '保存');
      await context.close();

      await own.stop();
      own = await startProgram({ env: { XDG_CONFIG_HOME: configHome } });
      const fresh = await browser.newContext({ locale: 'en-US' });
      const again = await fresh.newPage();
      await serveTestPages(again, own);
      await again.goto(pageAt(own, '/__components'));
      await again.waitForFunction(() => document.querySelector('[data-testid="save-button"]')?.textContent === '保存');
      await fresh.close();
    } finally {
      await own.stop();
      await rm(configHome, { recursive: true, force: true });
    }
  });

  it('writes the session header of this window to logs/frontend.log', async (t) => {
    if (!(await hasCommand(program, 'file_exists_env', { path: 'logs' }))) {
      t.skip('the back end has no file commands yet');
      return;
    }
    const page = await openPage(browser, program.url);
    const { readFile } = await import('node:fs/promises');
    const file = path.join(program.home, '.local/share/tessaline/logs/frontend.log');
    let text = '';
    await until(
      async () => {
        text = await readFile(file, 'utf8').catch(() => '');
        return text.includes('=== 前端日志会话开始 ===');
      },
      'the session header in frontend.log',
      10_000,
    ).catch(() => {});
    assert.match(text, /=== 前端日志会话开始 ===\nSession ID: session-\d+-\w+/);
    await page.context().close();
  });
});
