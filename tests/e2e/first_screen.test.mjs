// The workbench's frame that the window paints before the page's script has run is the page's own
// first screen: made by scripts/first_screen.mjs from the page, it must match what the page draws
// now in each language. Browser mode paints no frame: its kept settings come back only with its
// script.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';

import { FIRST_SCREEN_LANGUAGES, firstScreenFile, settledMarkup } from '../../scripts/first_screen.mjs';
import { newWorkbenchPage, workbenchSuite } from './program.mjs';

describe('the first screen frame', () => {
  const suite = workbenchSuite({ pageOptions: false });

  for (const language of FIRST_SCREEN_LANGUAGES) {
    it(`is the workbench the page draws in ${language}`, async () => {
      const page = await newWorkbenchPage(suite.browser, suite.program, { language });
      try {
        await page.goto(suite.program.url);
        const markup = await settledMarkup(page);
        const frame = await readFile(firstScreenFile(language), 'utf8');
        assert.equal(markup, frame, 'the first screen changed: make its frame again with node scripts/first_screen.mjs');
        // The frame's template is in the page; browser mode leaves it unused.
        const state = await page.evaluate(() => ({
          values: document.documentElement.dataset.firstScreen,
          templates: document.querySelectorAll('template[id^="first-screen-"]').length,
          shown: document.querySelectorAll('[data-first-screen-frame]').length,
        }));
        assert.deepEqual(state, { values: '', templates: FIRST_SCREEN_LANGUAGES.length, shown: 0 });
        assert.deepEqual(page.pageErrors, []);
      } finally {
        await page.context().close();
      }
    });
  }
});
