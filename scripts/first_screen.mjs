// The workbench's frame that the window paints before the page's script has run: the markup of the
// first screen as the page draws it for a returning user, one file per language, without what the
// saved state decides (the explorer's tree, the tabs, the theme's own button, the system nodes'
// switch). The build puts them into the page; a browser test fails when they no longer match.
// Run: node scripts/first_screen.mjs (after a build of the program).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const FIRST_SCREEN_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../frontend/first-screen');
export const FIRST_SCREEN_LANGUAGES = ['en-US', 'zh-CN'];

/** Runs in the page: the frame's markup from the workbench it shows; null before it is drawn. */
export function firstScreenMarkup() {
  const workbench = document.querySelector('[data-testid="workbench"]');
  if (!workbench?.querySelector('[data-testid="create-first-tab"]')) return null;
  const frame = workbench.cloneNode(true);
  const find = (testId) => {
    const found = frame.querySelector(`[data-testid="${testId}"]`);
    if (!found) throw new Error(`no ${testId} in the workbench`);
    return found;
  };
  // The tree's area keeps its place, empty; so do the tab strip and the editor under it.
  find('database-explorer').lastElementChild.replaceChildren();
  find('tab-bar').replaceChildren();
  const editor = find('tab-editor');
  while (editor.lastElementChild && editor.lastElementChild !== find('tab-bar')) editor.lastElementChild.remove();
  // Their look follows a saved choice: their place is kept, they are drawn by the page.
  for (const element of [find('theme-toggle'), find('database-explorer').querySelector('button')])
    element.style.visibility = 'hidden';
  for (const element of [frame, ...frame.querySelectorAll('*')]) {
    const id = element.getAttribute('id');
    if (id === 'left-panel' || id === 'main-area') element.setAttribute('data-first-screen-panel', id);
    for (const name of [...element.getAttributeNames()])
      if (
        name === 'id' ||
        name === 'data-testid' ||
        name === 'tabindex' ||
        name === 'title' ||
        name === 'data-panel-group-id' ||
        name === 'data-panel-resize-handle-id' ||
        /^aria-(controls|labelledby|describedby|value)/.test(name)
      )
        element.removeAttribute(name);
  }
  frame.setAttribute('data-first-screen-frame', '');
  frame.setAttribute('inert', '');
  frame.setAttribute('aria-hidden', 'true');
  return `${frame.outerHTML}\n`;
}

/** The frame's markup once the workbench is drawn with its connections and tabs read. */
export async function settledMarkup(page) {
  // The workbench is drawn again as its first answers come in; the same markup twice is settled.
  let markup = null;
  for (let tries = 0; tries < 100; tries += 1) {
    const again = await page.evaluate(firstScreenMarkup);
    if (again !== null && again === markup) return markup;
    markup = again;
    await page.waitForTimeout(300);
  }
  throw new Error('the workbench did not settle');
}

export function firstScreenFile(language) {
  return path.join(FIRST_SCREEN_DIR, `${language}.html`);
}

async function main() {
  const { launchBrowser, openWorkbench, startProgram } = await import('../tests/e2e/program.mjs');
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    fs.mkdirSync(FIRST_SCREEN_DIR, { recursive: true });
    for (const language of FIRST_SCREEN_LANGUAGES) {
      const page = await openWorkbench(browser, program, { language });
      fs.writeFileSync(firstScreenFile(language), await settledMarkup(page));
      await page.context().close();
    }
  } finally {
    await browser.close();
    await program.stop();
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await main();
