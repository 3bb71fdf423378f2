// The settings dialog in a real browser against the real program: every way of opening it, and
// each page's controls changing what the back end stores, surviving a reload and a restart.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  launchBrowser,
  openWorkbench,
  scaled,
  screenshotsInBothThemes,
  settled,
  startProgram,
  until,
} from './program.mjs';

const SHOTS = process.env.TESSALINE_SHOTS;
const REAL_FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

/** POSTs one test hook of browser mode. */
async function hook(program, name, body) {
  const response = await fetch(`${program.origin}/test/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
    body: JSON.stringify(body),
  });
  assert.equal(response.status, 200, await response.text());
}

const dialog = (page) => page.locator('[data-testid="settings-dialog"]');

async function openFromToolbar(page, tab) {
  // A test that failed may have left the dialog open.
  if (await dialog(page).isVisible()) await closeDialog(page);
  await page.click('[data-testid="toolbar-settings"]');
  await dialog(page).waitFor();
  if (tab) await showTab(page, tab);
}

async function showTab(page, tab) {
  await page.click(`[data-testid="settings-menu"] [data-tab="${tab}"]`);
  await page.locator(`[data-testid="settings-page-${tab}"]`).waitFor();
}

async function closeDialog(page) {
  await dialog(page).locator(':scope > button.absolute').click();
  try {
    await dialog(page).waitFor({ state: 'detached', timeout: scaled(5_000) });
  } catch (error) {
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'close-failed.png') });
    throw error;
  }
}

async function choose(page, trigger, option) {
  await page.click(trigger);
  await page.locator(`[role="option"]${option}`).click();
}

const readJson = async (file) => JSON.parse(await readFile(file, 'utf8'));

describe('the settings dialog', { timeout: scaled(240_000) }, () => {
  let root;
  let env;
  let program;
  let browser;
  let page;
  const settingsFile = () => path.join(root, 'config', 'tessaline', 'app_settings.json');
  const preferencesFile = () => path.join(root, 'config', 'tessaline', 'user_preferences.json');
  const logDir = () => path.join(root, 'data', 'tessaline', 'logs');
  const storedPreferences = () => readJson(preferencesFile()).catch(() => null);
  const storedSettings = () => readJson(settingsFile()).catch(() => null);

  const start = async () => {
    program = await startProgram({ env });
    page = await openWorkbench(browser, program);
  };
  const restart = async () => {
    await page.context().close();
    await program.stop();
    await start();
  };

  before(async () => {
    root = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-settings-'));
    env = {
      TESSALINE_TEST_HOOKS: '1',
      XDG_CONFIG_HOME: path.join(root, 'config'),
      XDG_DATA_HOME: path.join(root, 'data'),
    };
    browser = await launchBrowser();
    await start();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await rm(root, { recursive: true, force: true });
  });

  it('opens from the toolbar, the menu items and their keys, each on its page', async () => {
    await openFromToolbar(page);
    await page.locator('[data-testid="settings-page-general"]').waitFor();
    assert.equal(await page.locator('[data-testid="settings-menu"] button').count(), 10);
    await page.click('[data-testid="settings-menu"] [data-tab="updates"]');
    await page.locator('[data-testid="settings-page-updates"]').waitFor();
    await closeDialog(page);

    for (const [item, tab] of [
      ['preferences', 'general'],
      ['theme_settings', 'general'],
      ['shortcuts_help', 'keyboard-shortcuts'],
    ]) {
      await hook(program, 'menu', item);
      await page.locator(`[data-testid="settings-page-${tab}"]`).waitFor();
      await closeDialog(page);
    }
    for (const [key, tab] of [
      ['Control+,', 'general'],
      ['Control+7', 'general'],
      ['Control+K', 'keyboard-shortcuts'],
    ]) {
      await page.locator('body').press(key);
      await page.locator(`[data-testid="settings-page-${tab}"]`).waitFor();
      await closeDialog(page);
    }
    // The toolbar's help menu carries the menu's Keyboard Shortcuts item where there is no menu bar.
    await page.click('[data-testid="toolbar-help"]');
    await page.click('[data-testid="help-shortcuts_help"]');
    await page.locator('[data-testid="settings-page-keyboard-shortcuts"]').waitFor();
    await closeDialog(page);

    // The menu keeps its stored width, within its limits.
    const menuShare = async () => {
      await openFromToolbar(page);
      const share = await page.evaluate(() => {
        const menu = document.querySelector('[data-testid="settings-menu"]').getBoundingClientRect().width;
        const whole = document.querySelector('[data-testid="settings-dialog"]').getBoundingClientRect().width;
        return Math.round((menu / whole) * 100);
      });
      await closeDialog(page);
      return share;
    };
    for (const [stored, shown] of [
      ['30', 30],
      ['5', 15],
      ['80', 35],
    ]) {
      await page.evaluate((value) => localStorage.setItem('settings-menu-panel-size', value), stored);
      assert.ok(Math.abs((await menuShare()) - shown) <= 1, `stored ${stored}`);
    }
    await page.evaluate(() => localStorage.removeItem('settings-menu-panel-size'));
    assert.deepEqual(page.pageErrors.map(String), []);
  });

  it('keeps theme, colour scheme and language in the settings file, across a reload and a restart', async () => {
    await openFromToolbar(page, 'general');
    await choose(page, '[data-testid="theme-select"]', '[data-mode="dark"]');
    await page.click('[data-testid="scheme-grid"] [data-scheme="emerald"]');
    await until(async () => {
      const file = await readJson(settingsFile()).catch(() => null);
      return file?.general.theme === 'dark' && file?.visualization.color_scheme === 'emerald';
    }, 'theme and colour scheme saved');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('dark')));

    // The language changes every text at once, without a reload.
    await choose(page, '[data-testid="language-selector"]', '[data-language="zh-CN"]');
    await dialog(page).getByText('偏好设置', { exact: true }).waitFor();
    await page.locator('[data-testid="toolbar-settings"]', { hasText: '设置' }).waitFor();
    await until(async () => (await storedSettings())?.general.language === 'zh-CN', 'language saved');

    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('dark')));
    await openFromToolbar(page, 'general');
    await dialog(page).getByText('偏好设置', { exact: true }).waitFor();
    await closeDialog(page);

    // A fresh browser profile takes the language from the back end.
    await restart();
    await openFromToolbar(page, 'general');
    await dialog(page).getByText('偏好设置', { exact: true }).waitFor();
    await choose(page, '[data-testid="language-selector"]', '[data-language="en-US"]');
    await dialog(page).getByText('Preferences', { exact: true }).first().waitFor();
    await choose(page, '[data-testid="theme-select"]', '[data-mode="light"]');
    await until(async () => (await storedSettings())?.general.language === 'en-US', 'language saved');
    await closeDialog(page);
  });

  it('names the trusted CA file, keeps it across a restart, and clears it', async () => {
    const caFile = path.join(root, 'private-ca.pem');
    await openFromToolbar(page, 'general');
    // The page changes at a restart: the field is looked up on the page of the moment.
    const field = () => page.locator('[data-testid="trusted-ca-file"]');
    await until(async () => await field().isEnabled(), 'the field shows the stored file');
    await field().fill(caFile);
    await page.click('[data-testid="trusted-ca-file-save"]');
    await until(async () => (await storedSettings())?.security.trusted_ca_file === caFile, 'CA file saved');

    await closeDialog(page);
    await restart();
    await openFromToolbar(page, 'general');
    await until(async () => (await field().inputValue()) === caFile, 'the stored file is shown after a restart');
    await page.click('[data-testid="trusted-ca-file-clear"]');
    await until(async () => (await storedSettings())?.security.trusted_ca_file === null, 'CA file cleared');
    // The file is written before the field is emptied.
    await until(async () => (await field().inputValue()) === '', 'the field is emptied');
    await closeDialog(page);
  });

  it('words a settings file that cannot be written in English, and keeps the file as it was', async () => {
    // A folder where the save writes its temporary file: the back end cannot save.
    const blocker = path.join(root, 'config', 'tessaline', 'app_settings.tmp');
    const stored = await storedSettings();
    await mkdir(blocker);
    try {
      await openFromToolbar(page, 'general');
      await choose(page, '[data-testid="theme-select"]', '[data-mode="dark"]');
      const toast = page.locator('[data-sonner-toast]', { hasText: 'Saving the settings failed' });
      await toast.waitFor({ timeout: scaled(10_000) });
      const text = await toast.innerText();
      assert.ok(
        text.includes(
          `Error: Saving the settings failed: Writing the temporary settings file failed: ${blocker}: ` +
            'Is a directory (os error 21)',
        ),
        text,
      );
      assert.doesNotMatch(text, /[\u3400-\u9fff\uff00-\uffef]/);
      assert.deepEqual(await storedSettings(), stored);
      if (SHOTS) {
        await mkdir(SHOTS, { recursive: true });
        await screenshotsInBothThemes(page, SHOTS, 'settings-save-failed-en-US');
      }
    } finally {
      await rm(blocker, { recursive: true, force: true });
    }
    await choose(page, '[data-testid="theme-select"]', '[data-mode="light"]');
    await until(
      async () => (await storedSettings())?.general.theme === 'light',
      'theme saved once the file can be written',
    );
    await closeDialog(page);
  });

  it('saves two preference changes made within a second, and both survive a restart', async () => {
    await openFromToolbar(page, 'preferences');
    await page.click('[data-testid="pref-high_contrast"]');
    await page.click('[data-testid="pref-sound"]');
    await choose(page, '[data-testid="pref-layout"]', '[data-value="spacious"]');
    await until(async () => {
      const file = await readJson(preferencesFile()).catch(() => null);
      return file?.accessibility.high_contrast && file?.notifications.sound && file?.workspace.layout === 'spacious';
    }, 'three quick changes stored');

    // The list wraps around: up from the first entry is the last one.
    await page.click('[data-testid="font-family-select"]');
    await page.locator('[data-testid="font-family-list"] [data-font="system"]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="font-family-list"]').waitFor({ state: 'detached' });
    assert.ok(await dialog(page).isVisible(), 'Escape closes the list, not the dialog');
    await page.click('[data-testid="font-family-select"]');
    await page.locator('[data-testid="font-family-list"] [data-font="system"]').waitFor();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await until(
      async () => (await storedPreferences())?.accessibility.font_family === 'ubuntu-mono',
      'font chosen by keyboard',
    );
    // Opening brings the chosen (last) row into view; the pointer on a row cut off at the list's
    // top edge highlights it and leaves the list where it is.
    await page.click('[data-testid="font-family-select"]');
    const list = page.locator('[data-testid="font-family-list"]');
    const cutRow = () =>
      list.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const rows = [...element.querySelectorAll('[role="option"]')];
        const last = rows.at(-1).getBoundingClientRect();
        if (element.scrollTop === 0 || last.bottom > box.bottom + 1) return null;
        const cut = rows.find((row) => {
          const r = row.getBoundingClientRect();
          return r.top < box.top && r.bottom > box.top + 4;
        });
        return { scrollTop: element.scrollTop, x: box.left + box.width / 2, y: box.top + 2, font: cut?.dataset.font };
      });
    let before;
    await until(async () => (before = await cutRow()), 'the chosen row in view');
    await page.mouse.move(before.x, before.y);
    if (before.font) await list.locator(`[data-font="${before.font}"].bg-accent`).waitFor();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.equal(await list.evaluate((element) => element.scrollTop), before.scrollTop);
    await list.locator('[data-font="georgia"]').click();
    await until(async () => (await storedPreferences())?.accessibility.font_family === 'georgia', 'font family stored');
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /Georgia/);
    await closeDialog(page);

    await restart();
    const stored = await program.ipc('get_user_preferences');
    assert.equal(stored.body.accessibility.high_contrast, true);
    assert.equal(stored.body.notifications.sound, true);
    assert.equal(stored.body.workspace.layout, 'spacious');
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /Georgia/);
    await openFromToolbar(page, 'preferences');
    assert.equal(await page.locator('[data-testid="pref-high_contrast"]').getAttribute('aria-checked'), 'true');
    await closeDialog(page);
  });

  it('switches the start-up guide and opens the guide over the dialog', async () => {
    await openFromToolbar(page, 'user-guide');
    const notice = () => page.evaluate(() => JSON.parse(localStorage.getItem('notice-settings')).state);
    await page.click('[data-testid="startup-guide-switch"]');
    await until(async () => (await notice()).browserModeNoticeDismissed === false, 'guide on at start');
    await page.click('[data-testid="startup-guide-switch"]');
    await until(async () => (await notice()).browserModeNoticeDismissed === true, 'guide off at start');
    await page.click('[data-testid="view-user-guide"]');
    await page.locator('[data-testid="user-guide"]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="user-guide"]').waitFor({ state: 'detached' });
    await page.locator('[data-testid="settings-page-user-guide"]').waitFor();
    await closeDialog(page);
  });

  it('imports a font file and draws the page in it', async (t) => {
    if (
      !(await readFile(REAL_FONT).then(
        () => true,
        () => false,
      ))
    )
      return t.skip('fonts-dejavu-core is missing');
    const picked = path.join(root, 'Brandface.ttf');
    await writeFile(picked, await readFile(REAL_FONT));
    await openFromToolbar(page, 'preferences');
    // Browser mode opens the browser's own file picker, whose file goes to the back end.
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.click('[data-testid="select-font-file"]'),
    ]);
    await chooser.setFiles(picked);
    await page.click('[data-testid="font-family-select"]');
    const option = page.locator('[data-testid="font-family-list"] [data-font="custom:Brandface"]');
    await option.click();
    await until(
      async () => (await storedPreferences())?.accessibility.font_family === 'custom:Brandface',
      'imported font chosen',
    );
    assert.ok(await page.evaluate(() => document.fonts.check('14px Brandface')));
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /Brandface/);
    await closeDialog(page);
    // After a reload the font is loaded again from the folder it was copied to.
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]');
    await until(() => page.evaluate(() => document.fonts.check('14px Brandface')), 'font loaded after reload');
  });

  it('captures a shortcut, stores it, shows clashes, and the new keys work', async () => {
    await openFromToolbar(page, 'keyboard-shortcuts');
    const row = page.locator('[data-shortcut="search_global"]');
    await row.locator('[data-testid="edit-shortcut"]').click();
    const capture = page.locator('[data-testid="shortcut-capture"]');
    // Escape gives up the capture and leaves the dialog open.
    await capture.press('Escape');
    await capture.waitFor({ state: 'detached' });
    assert.ok(await dialog(page).isVisible());
    await row.locator('[data-testid="edit-shortcut"]').click();
    await capture.press('Shift');
    assert.equal(
      await page.locator('[data-testid="save-shortcut"]').isDisabled(),
      true,
      'a modifier alone captures nothing',
    );
    await capture.press('Control+Shift+J');
    await page.click('[data-testid="save-shortcut"]');
    await until(async () => {
      const file = await readJson(preferencesFile());
      return (
        JSON.stringify(file.shortcuts.find((entry) => entry.id === 'search_global')?.keys) === '["Ctrl","Shift","J"]'
      );
    }, 'captured keys stored');
    const file = await readJson(preferencesFile());
    assert.equal(file.shortcuts.length, 28, 'saving one change stores the whole list');

    // The defaults share F5 between the two refreshes: both are marked, and one press runs both.
    await page.locator('[data-shortcut="db_refresh"] [data-testid="shortcut-conflict"]').waitFor();
    // Another entry's keys are taken only as a swap.
    const other = page.locator('[data-shortcut="tools_shortcuts"]');
    await other.locator('[data-testid="edit-shortcut"]').click();
    await capture.press('Control+Shift+J');
    await page.locator('[data-testid="shortcut-clash"]').waitFor();
    await page.click('[data-testid="swap-shortcut"]');
    await until(async () => {
      const stored = await readJson(preferencesFile());
      const keys = (id) => stored.shortcuts.find((entry) => entry.id === id)?.keys.join('+');
      return keys('tools_shortcuts') === 'Ctrl+Shift+J' && keys('search_global') === 'Ctrl+K';
    }, 'keys swapped');
    await closeDialog(page);

    await page.locator('body').press('Control+K');
    await page.locator('[data-testid="global-search"]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="global-search"]').waitFor({ state: 'detached' });
    await page.locator('body').press('Control+Shift+J');
    await page.locator('[data-testid="settings-page-keyboard-shortcuts"]').waitFor();

    await page.click('[data-testid="reset-shortcuts"]');
    await until(async () => {
      const stored = await readJson(preferencesFile());
      return stored.shortcuts.find((entry) => entry.id === 'search_global')?.keys.join('+') === 'Ctrl+Shift+P';
    }, 'defaults back');
    await closeDialog(page);
  });

  it('lists, cleans up and deletes log files, and the level takes effect at once', async () => {
    await mkdir(logDir(), { recursive: true });
    const old = new Date(Date.now() - 86_400_000);
    for (const name of ['old-1.log', 'old-2.log']) {
      await writeFile(path.join(logDir(), name), 'x'.repeat(1536));
      await utimes(path.join(logDir(), name), old, old);
    }
    await openFromToolbar(page, 'logging');
    await page.click('[data-testid="refresh-log-files"]');
    await page.locator('[data-file="old-1.log"]').waitFor();
    await page.locator('[data-file="old-1.log"]').getByText('1.50 KB').waitFor();

    await page.locator('[data-file="old-1.log"] [data-testid="delete-log-file"]').click();
    await page.locator('[data-file="old-1.log"]').waitFor({ state: 'detached' });
    await assert.rejects(readFile(path.join(logDir(), 'old-1.log')));

    await choose(page, '[data-testid="log-level"]', '[data-value="DEBUG"]');
    await page.locator('[data-testid="debug-warning"]').waitFor();
    await until(async () => (await storedPreferences())?.logging.level === 'DEBUG', 'level stored');

    // Keeping as many files as the program writes itself leaves the old one out.
    const own = (await page.locator('[data-testid="log-file-list"] [data-file]').count()) - 1;
    await page.fill('[data-testid="max-files"]', String(own));
    await page.locator('[data-testid="max-files"]').blur();
    await until(async () => (await storedPreferences())?.logging.max_files === own, 'max files stored');
    await page.click('[data-testid="cleanup-log-files"]');
    await page.locator('[data-file="old-2.log"]').waitFor({ state: 'detached' });
    await assert.rejects(readFile(path.join(logDir(), 'old-2.log')));

    await writeFile(path.join(logDir(), 'old-3.log'), 'x');
    await page.click('[data-testid="refresh-log-files"]');
    await page.locator('[data-file="old-3.log"]').waitFor();
    await page.click('[data-testid="delete-all-log-files"]');
    await page.getByRole('button', { name: 'OK' }).click();
    await page.getByText('All log files deleted').waitFor();
    await page.locator('[data-file="old-3.log"]').waitFor({ state: 'detached' });
    await assert.rejects(readFile(path.join(logDir(), 'old-3.log')));
    await closeDialog(page);
  });

  it('exports a language pack and imports it over the translations', async () => {
    await openFromToolbar(page, 'language-management');
    const exported = path.join(root, 'pack.json');
    await hook(program, 'dialog', exported);
    await choose(page, '[data-testid="export-language-select"]', ':has-text("English")');
    await page.click('[data-testid="export-language-pack"]');
    await until(
      () =>
        readFile(exported).then(
          () => true,
          () => false,
        ),
      'pack written',
    );
    const pack = await readJson(exported);
    assert.equal(pack.languageInfo.code, 'en-US');
    assert.equal(pack.metadata.description, `Language pack for ${pack.languageInfo.name}`);
    assert.deepEqual(Object.keys(pack.resources).sort(), [
      'common',
      'connections',
      'dateTime',
      'errors',
      'menu',
      'navigation',
      'query',
      'settings',
      'visualization',
    ]);

    pack.resources.settings.title = 'Tessaline settings';
    const edited = path.join(root, 'edited.json');
    await writeFile(edited, JSON.stringify(pack));
    await page.setInputFiles('[data-testid="language-pack-file"]', edited);
    await dialog(page).getByText('Tessaline settings', { exact: true }).waitFor();

    await writeFile(edited, JSON.stringify({ languageInfo: pack.languageInfo }));
    await page.setInputFiles('[data-testid="language-pack-file"]', edited);
    await page.getByText('Invalid language pack format').waitFor();
    await closeDialog(page);
  });

  it('exports the configuration and imports it back; a reset asks first', async () => {
    await openFromToolbar(page, 'preferences');
    await choose(page, '[data-testid="pref-layout"]', '[data-value="spacious"]');
    if ((await page.locator('[data-testid="pref-high_contrast"]').getAttribute('aria-checked')) !== 'true')
      await page.click('[data-testid="pref-high_contrast"]');
    await until(async () => (await storedPreferences())?.workspace.layout === 'spacious', 'layout stored');
    await showTab(page, 'config');
    const file = path.join(root, 'config-export.json');
    await hook(program, 'dialog', file);
    await page.click('[data-testid="export-config"]');
    await until(
      () =>
        readFile(file).then(
          () => true,
          () => false,
        ),
      'configuration written',
    );
    const exported = await readJson(file);
    assert.equal(exported.userPreferences.workspace.layout, 'spacious');

    await page.click('[data-testid="reset-config"]');
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal((await storedPreferences())?.workspace.layout, 'spacious', 'a declined reset changes nothing');
    await page.click('[data-testid="reset-config"]');
    await page.getByRole('button', { name: 'OK' }).click();
    await until(async () => (await storedPreferences())?.workspace.layout === 'comfortable', 'reset done');

    // Browser mode opens the browser's own file picker, whose file goes to the back end.
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.click('[data-testid="import-config"]'),
    ]);
    await chooser.setFiles(file);
    await until(async () => (await storedPreferences())?.workspace.layout === 'spacious', 'import done');
    await showTab(page, 'preferences');
    assert.equal(await page.locator('[data-testid="pref-high_contrast"]').getAttribute('aria-checked'), 'true');

    // A picker closed without a file imports nothing and says nothing.
    await showTab(page, 'config');
    const [closed] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-testid="import-config"]')]);
    await closed.setFiles([]);
    await until(async () => await page.locator('[data-testid="import-config"]').isEnabled(), 'the import over');
    assert.equal(await page.locator('[data-sonner-toast][data-type="error"]').count(), 0);
    await closeDialog(page);
  });

  it('draws every page in both languages and both themes', { skip: !SHOTS }, async () => {
    await mkdir(SHOTS, { recursive: true });
    // Start from the defaults: no imported pack, no high contrast, the system font.
    const defaults = (await program.ipc('get_user_preferences')).body;
    defaults.accessibility = { ...defaults.accessibility, high_contrast: false, font_family: 'system' };
    await program.ipc('update_user_preferences', { preferences: defaults });
    await page.evaluate(() => localStorage.removeItem('i18n-imported-packs'));
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]');
    const tabs = [
      'general',
      'query',
      'preferences',
      'keyboard-shortcuts',
      'config',
      'user-guide',
      'logging',
      'language-management',
      'about-app',
    ];
    for (const language of ['en-US', 'zh-CN']) {
      for (const mode of ['light', 'dark']) {
        await openFromToolbar(page, 'general');
        await choose(page, '[data-testid="language-selector"]', `[data-language="${language}"]`);
        await choose(page, '[data-testid="theme-select"]', `[data-mode="${mode}"]`);
        for (const tab of tabs) {
          await showTab(page, tab);
          await settled(page);
          await page.screenshot({ path: path.join(SHOTS, `settings-${tab}-${language}-${mode}.png`) });
        }
        await showTab(page, 'preferences');
        await page.locator('[data-testid="font-family-select"]').scrollIntoViewIfNeeded();
        await page.click('[data-testid="font-family-select"]');
        await page.locator('[data-testid="font-family-list"] [data-font="inter"]').waitFor();
        await settled(page);
        await page.screenshot({ path: path.join(SHOTS, `settings-font-list-${language}-${mode}.png`) });
        await page.keyboard.press('Escape');
        await showTab(page, 'keyboard-shortcuts');
        await page.locator('[data-shortcut="nav_query"] [data-testid="edit-shortcut"]').click();
        await page.locator('[data-testid="shortcut-capture"]').press('Control+S');
        await page.locator('[data-testid="shortcut-clash"]').waitFor();
        await page.screenshot({ path: path.join(SHOTS, `settings-shortcut-capture-${language}-${mode}.png`) });
        await page.locator('[data-testid="shortcut-capture"]').press('Control+F');
        await page.locator('[data-testid="shortcut-refused"]').waitFor();
        await page.screenshot({ path: path.join(SHOTS, `settings-shortcut-refused-${language}-${mode}.png`) });
        await page.locator('[data-testid="shortcut-capture"]').press('Escape');
        await page.locator('[data-shortcut="tools_dev_tools"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: path.join(SHOTS, `settings-shortcut-tools-${language}-${mode}.png`) });
        await page.locator('[data-shortcut="db_refresh"]').scrollIntoViewIfNeeded();
        await page.screenshot({ path: path.join(SHOTS, `settings-shortcut-database-${language}-${mode}.png`) });
        await closeDialog(page);
      }
    }
  });
});
