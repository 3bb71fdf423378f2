// The page's look in the real program: the loading screen gives way to the workbench, and every
// shared component is drawn in light and in dark. Screenshots land in tests/e2e/.artifacts/.
import assert from 'node:assert/strict';

import path from 'node:path';
import { describe, it } from 'node:test';

import { openPage, scaled, serveTestPages, workbenchSuite } from './program.mjs';

const ARTIFACTS = path.resolve('tests/e2e/.artifacts');

function pageAt(program, pathname) {
  const url = new URL(program.url);
  url.pathname = pathname;
  return url.toString();
}

describe('appearance in browser mode', { timeout: scaled(90_000) }, () => {
  let program;
  let browser;

  workbenchSuite({ shots: ARTIFACTS, page: false, open: (suite) => ({ program, browser } = suite) });

  it('hides the loading screen once the workbench is up', async () => {
    const page = await openPage(browser, program.url);
    await page.waitForFunction(() => !document.getElementById('loading-screen'));
    assert.equal(await page.locator('[data-testid="workbench"]').count(), 1);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  for (const scheme of ['light', 'dark']) {
    it(`draws every component in ${scheme}`, async () => {
      const context = await browser.newContext({ viewport: { width: 1280, height: 1500 } });
      const gallery = await context.newPage();
      await gallery.emulateMedia({ colorScheme: scheme });
      gallery.pageErrors = [];
      gallery.on('pageerror', (error) => gallery.pageErrors.push(error));
      await serveTestPages(gallery, program);
      await gallery.goto(pageAt(program, '/__components'));
      await gallery.waitForSelector('[data-testid="component-gallery"]');
      await gallery.waitForFunction(() => document.documentElement.dataset.appState === 'ready');
      await gallery.waitForFunction(() => !document.getElementById('loading-screen'));
      assert.equal(
        await gallery.evaluate(() => document.documentElement.classList.contains('dark')),
        scheme === 'dark',
      );
      const background = await gallery.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(background, scheme === 'dark' ? 'rgb(2, 8, 23)' : 'rgb(255, 255, 255)');
      await gallery.screenshot({ path: path.join(ARTIFACTS, `components-${scheme}.png`), fullPage: true });
      assert.deepEqual(gallery.pageErrors, []);
      await context.close();
    });
  }
});
