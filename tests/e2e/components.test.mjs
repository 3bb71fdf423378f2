// The component layer in the real page: a render error gives the recovery screen and a saved
// report, paste works in a text field, and two quick preference changes both survive a restart.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { scaled, serveTestPages, until, workbenchSuite } from './program.mjs';

function pageAt(program, pathname) {
  const url = new URL(program.url);
  url.pathname = pathname;
  return url.toString();
}

async function openGallery(browser, program, options = {}) {
  const context = await browser.newContext({ locale: 'en-US', acceptDownloads: true, ...options });
  const page = await context.newPage();
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error));
  await serveTestPages(page, program);
  await page.goto(pageAt(program, '/__components'));
  await page.waitForSelector('[data-testid="component-gallery"]');
  await page.waitForFunction(() => document.documentElement.dataset.appState === 'ready');
  return page;
}

describe('components in browser mode', { timeout: scaled(120_000) }, () => {
  // The configuration lives in a folder of the suite's own, which outlasts a restart.
  const suite = workbenchSuite({
    folder: 'components',
    env: ({ folder }) => ({ XDG_CONFIG_HOME: folder }),
    page: false,
  });

  it("leaves the test pages out of the product's page: their addresses open the workbench", async () => {
    const context = await suite.browser.newContext({ locale: 'en-US' });
    const page = await context.newPage();
    for (const pathname of ['/__components', '/__render-failure']) {
      await page.goto(pageAt(suite.program, pathname));
      await page.waitForSelector('[data-testid="workbench"]');
      assert.equal(await page.locator('[data-testid="component-gallery"], [data-testid="recovery-screen"]').count(), 0);
    }
    await context.close();
  });

  it('shows the recovery screen for a render error and saves the report', async () => {
    const page = await openGallery(suite.browser, suite.program);
    await page.evaluate(() => {
      // Chromium's own save picker would wait for a person; the download path is the one left.
      delete window.showSaveFilePicker;
    });
    await page.locator('[data-testid="render-error"]').click();
    await page.waitForSelector('[data-testid="recovery-screen"]');
    // The recovery screen reads in the page's language.
    const errorId = (await page.locator('[data-testid="error-id"]').textContent())
      .replace(/^(错误 ID|Error ID): /, '')
      .trim();
    assert.match(errorId, /^error-\d+-[0-9a-z]+$/);
    const download = page.waitForEvent('download');
    await page.locator('[data-testid="save-error-report"]').click();
    const saved = await download;
    assert.equal(saved.suggestedFilename(), `error-report-${errorId}-${new Date().toISOString().slice(0, 10)}.json`);
    const file = path.join(suite.folder, 'report.json');
    await saved.saveAs(file);
    const report = JSON.parse(await readFile(file, 'utf8'));
    assert.equal(report.id, errorId);
    assert.equal(report.error.message, 'Render failure asked for by the component page');
    assert.match(report.errorInfo.componentStack, /ComponentGallery/);
    await page
      .getByText(
        new RegExp(`(错误报告已下载|Error report downloaded): ${saved.suggestedFilename().replace(/\./g, '\\.')}`),
      )
      .waitFor();
    await page.context().close();
  });

  it('pastes into a text field with the keyboard', async () => {
    const page = await openGallery(suite.browser, suite.program, {
      permissions: ['clipboard-read', 'clipboard-write'],
    });
    await page.evaluate(() => navigator.clipboard.writeText('SELECT 1'));
    const field = page.locator('[data-testid="gallery-textarea"]');
    await field.click();
    await page.keyboard.press('Control+V');
    assert.equal(await field.inputValue(), 'SELECT 1');
    await page.context().close();
  });

  it('keeps two quick preference changes across a restart', async () => {
    const page = await openGallery(suite.browser, suite.program);
    await page.locator('[data-testid="pref-reduced-motion"]').click();
    await page.locator('[data-testid="pref-sound"]').click();
    await page.waitForFunction(() => document.body.classList.contains('reduced-motion'));
    // The page sends its writes one after another, the second once the first has answered: it
    // stays open until the back end holds both, as a page closed sooner never sends the second.
    await until(async () => {
      const { body } = await suite.program.ipc('get_user_preferences');
      return body.accessibility.reduced_motion && body.notifications.sound;
    }, 'both changes stored');
    await page.context().close();
    await suite.restart();
    const { body } = await suite.program.ipc('get_user_preferences');
    assert.equal(body.accessibility.reduced_motion, true);
    assert.equal(body.notifications.sound, true);
  });
});
