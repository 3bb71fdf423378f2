// Each settings page changes what the program does, at once and after a restart, against the
// real program in browser mode and a real InfluxDB 1.x: the density (kept apart from the
// workbench's view), the font size and family in the page, the editor and the grid, the log level
// in both log files and in the console, the notification switches, the statement controller, and
// a configuration import that fails whole when a section does not read. Its two parts are the
// test files settings_effects_*.test.mjs.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  createConnections,
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Database,
  influx1Query,
  launchBrowser,
  openWorkbench,
  queryTab,
  scaled,
  scriptPeer,
  setEditorText,
  startProgram,
  treeMenuAction,
  until,
} from './program.mjs';

const CONNECTION = 'e2e effects';
const POINTS = 6;

const readJson = async (file) => JSON.parse(await readFile(file, 'utf8'));
const readText = (file) => readFile(file, 'utf8').catch(() => '');

/**
 * Registers the suite's tests of `part`: 'view' (the density, the fonts, the log level) or
 * 'notices' (the notification switches, the statement controller, a failed import). Each part is
 * a test file of its own with its own program, home and database, so the two run side by side.
 */
export function settingsEffects(part) {
  describe(`settings take effect and stay: ${part}`, { timeout: scaled(420_000) }, () => {
    const DATABASE = `e2e_effects_${part}`;
    let root;
    let env;
    let peer;
    let program;
    let browser;
    let page;
    const configDir = () => path.join(root, 'config', 'tessaline');
    const logDir = () => path.join(root, 'data', 'tessaline', 'logs');
    const preferences = () => readJson(path.join(configDir(), 'user_preferences.json')).catch(() => null);
    const dialog = () => page.locator('[data-testid="settings-dialog"]');

    const start = async () => {
      program = await startProgram({ env });
      browser ??= await launchBrowser();
      page = await openWorkbench(browser, program, { permissions: ['notifications'] });
      page.consoleMessages = [];
      page.on('console', (message) => page.consoleMessages.push({ type: message.type(), text: message.text() }));
    };
    const restart = async () => {
      await page.context().close();
      await program.stop();
      await start();
    };
    const openSettings = async (tab) => {
      if (await dialog().isVisible()) await closeSettings();
      await page.click('[data-testid="toolbar-settings"]');
      await dialog().waitFor();
      await page.click(`[data-testid="settings-menu"] [data-tab="${tab}"]`);
      await page.locator(`[data-testid="settings-page-${tab}"]`).waitFor();
    };
    const closeSettings = async () => {
      await dialog().locator(':scope > button.absolute').click();
      await dialog().waitFor({ state: 'detached' });
    };
    const choose = async (trigger, value) => {
      await page.click(trigger);
      await page.locator(`[role="option"][data-value="${value}"]`).click();
      // The next control is pressed once the list has closed and handed the focus back.
      await page.locator('[role="listbox"]').waitFor({ state: 'detached' });
    };
    const switchTo = async (testId, on) => {
      const control = page.locator(`[data-testid="${testId}"]`);
      if ((await control.getAttribute('aria-checked')) !== String(on)) await control.click();
    };
    const openQuery = async () => {
      await expandConnection(page, CONNECTION, DATABASE);
      // A double-click on an open database would close it.
      const measurement = page.locator('[data-testid="tree-row"]', { hasText: 'effects_m' }).first();
      if (!(await measurement.isVisible())) await (await findTreeRow(page, DATABASE)).dblclick();
      await findTreeRow(page, 'effects_m');
      await queryTab(page, CONNECTION, DATABASE, 'SELECT * FROM effects_m');
    };
    const freshToasts = () =>
      page.evaluate(() => {
        for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
      });
    const newToasts = () => page.locator('[data-sonner-toast]:not([data-seen])');

    before(async () => {
      peer = await scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) });
      if (!peer) return;
      const base = Date.UTC(2024, 0, 1) * 1e6;
      const lines = Array.from({ length: POINTS }, (_, i) => `effects_m,host=h${i % 2} v=${i}i ${base + i * 1e9}`);
      await influx1Database(peer, DATABASE, lines);
      root = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-effects-'));
      env = {
        TESSALINE_TEST_HOOKS: '1',
        XDG_CONFIG_HOME: path.join(root, 'config'),
        XDG_DATA_HOME: path.join(root, 'data'),
      };
      await start();
      await createConnections(program, influx1Connection('e2e-effects', CONNECTION, peer.port));
      await page.reload();
      await page.waitForSelector('[data-testid="database-explorer"]');
    });

    after(async () => {
      await browser?.close();
      await program?.stop();
      await peer?.stop();
      if (root) await rm(root, { recursive: true, force: true });
    });

    if (part === 'view') {
      it('keeps the density apart from the view: a sidebar toggle leaves Compact, and so does a restart', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        await openSettings('preferences');
        await choose('[data-testid="pref-layout"]', 'compact');
        await until(
          () => page.evaluate(() => document.body.classList.contains('layout-compact')),
          'the density at once',
        );
        await closeSettings();
        // The workbench saves its own state a second after a change.
        await page.keyboard.press('Control+B');
        await page.locator('[data-testid="explorer-collapsed"]').waitFor();
        await until(async () => (await preferences())?.workspace.panel_sizes['left-panel-collapsed'] === 1, 'saved');
        await page.keyboard.press('Control+B');
        await until(async () => (await preferences())?.workspace.panel_sizes['left-panel-collapsed'] === 0, 'saved');
        const stored = (await preferences()).workspace;
        assert.equal(stored.layout, 'compact');
        assert.equal(stored.view, 'datasource');
        assert.ok(await page.evaluate(() => document.body.classList.contains('layout-compact')));
        await restart();
        await until(() => page.evaluate(() => document.body.classList.contains('layout-compact')), 'the density back');

        // The last session's tabs come back only while the preferences say so.
        await page.locator('[data-testid="create-first-tab"]').click();
        await page.locator('[data-testid="tab"]').first().waitFor();
        await openSettings('preferences');
        await switchTo('pref-restore_tabs_on_startup', false);
        await until(async () => (await preferences())?.workspace.restore_tabs_on_startup === false, 'stored');
        await closeSettings();
        await restart();
        await page.locator('[data-testid="create-first-tab"]').waitFor();
        assert.equal(await page.locator('[data-testid="tab"]').count(), 0);
        await openSettings('preferences');
        await switchTo('pref-restore_tabs_on_startup', true);
        await until(async () => (await preferences())?.workspace.restore_tabs_on_startup === true, 'stored');
        await closeSettings();
      });

      it('sizes the page, the editor and the grid, and draws the grid and a monospaced editor in the chosen family', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        await openQuery();
        await page.keyboard.press('Control+Enter');
        const grid = () => page.locator('[data-testid="result-panel"] [data-testid="glide-grid"]').first();
        await grid().waitFor();
        const sizes = () =>
          page.evaluate(() => ({
            page: getComputedStyle(document.documentElement).fontSize,
            editor: getComputedStyle(document.querySelector('[data-testid="active-editor"] .cm-editor')).fontSize,
            editorFamily: getComputedStyle(document.querySelector('[data-testid="active-editor"] .cm-content'))
              .fontFamily,
          }));
        assert.equal((await sizes()).page, '14px');
        await openSettings('preferences');
        await choose('[data-testid="pref-font-size"]', 'extraLarge');
        await page.click('[data-testid="font-family-select"]');
        await page.locator('[data-testid="font-family-list"] [data-font="fira-code"]').click();
        await until(async () => (await preferences())?.accessibility.font_family === 'fira-code', 'the family stored');
        await closeSettings();
        const check = async () => {
          await until(async () => {
            const now = await sizes();
            return now.page === '18px' && now.editor === '18px' && /Fira Code/.test(now.editorFamily);
          }, 'the page and the editor at 18 px in Fira Code');
          // Fira Code joins signs such as |> and =>, which a canvas cannot switch off: the grid draws
          // in a plain code font at the chosen size.
          await until(async () => {
            const font = (await grid().getAttribute('data-font')) ?? '';
            return /^17px /.test(font) && !/Fira Code/.test(font) && /monospace/.test(font);
          }, 'the grid at 17 px in a plain code font');
        };
        await check();
        // A family that is not monospaced is the page's and the grid's, never the editor's.
        await openSettings('preferences');
        await page.click('[data-testid="font-family-select"]');
        await page.locator('[data-testid="font-family-list"] [data-font="georgia"]').click();
        await until(async () => (await preferences())?.accessibility.font_family === 'georgia', 'the family stored');
        await closeSettings();
        await until(async () => /Georgia/.test((await grid().getAttribute('data-font')) ?? ''), 'the grid in Georgia');
        assert.doesNotMatch((await sizes()).editorFamily, /Georgia/);
        await openSettings('preferences');
        await page.click('[data-testid="font-family-select"]');
        await page.locator('[data-testid="font-family-list"] [data-font="fira-code"]').click();
        await until(async () => (await preferences())?.accessibility.font_family === 'fira-code', 'the family stored');
        await closeSettings();

        await restart();
        await openQuery();
        await page.keyboard.press('Control+Enter');
        await grid().waitFor();
        await check();
        // Back to the defaults for the tests that follow.
        await openSettings('preferences');
        await choose('[data-testid="pref-font-size"]', 'medium');
        await page.click('[data-testid="font-family-select"]');
        await page.locator('[data-testid="font-family-list"] [data-font="system"]').click();
        await until(async () => (await preferences())?.accessibility.font_family === 'system', 'the family stored');
        await closeSettings();
      });

      it('writes the chosen log level to both log files and the console, and keeps it after a restart', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const backend = () => readText(path.join(logDir(), 'backend.log'));
        const frontend = () => readText(path.join(logDir(), 'frontend.log'));
        const levels = (text) => new Set([...text.matchAll(/ (ERROR|WARN|INFO|DEBUG) /g)].map((m) => m[1]));
        const frontLevels = (text) =>
          new Set([...text.matchAll(/\] \[(ERROR|WARN |INFO |DEBUG)\] /g)].map((m) => m[1].trim()));
        const consoleLevels = () =>
          new Set(
            page.consoleMessages
              .map((m) => /^\[(ERROR|WARN|INFO|DEBUG)\]/.exec(m.text)?.[1])
              .filter((level) => !!level),
          );

        await openSettings('logging');
        await choose('[data-testid="log-level"]', 'DEBUG');
        await until(async () => (await preferences())?.logging.level === 'DEBUG', 'the level stored');
        // Something for both sides to log: the page's settings pages, a command of the back end.
        await closeSettings();
        await openSettings('general');
        await closeSettings();
        await program.ipc('get_app_settings');
        await until(async () => levels(await backend()).has('DEBUG'), 'DEBUG records in backend.log');
        await until(async () => frontLevels(await frontend()).has('DEBUG'), 'DEBUG lines in frontend.log');
        await until(async () => consoleLevels().has('DEBUG'), 'DEBUG lines on the console');

        await openSettings('logging');
        await choose('[data-testid="log-level"]', 'ERROR');
        await until(async () => (await preferences())?.logging.level === 'ERROR', 'the level stored');
        await closeSettings();
        const backendBefore = (await backend()).length;
        const frontendBefore = (await frontend()).length;
        page.consoleMessages.length = 0;
        await openSettings('general');
        await closeSettings();
        await program.ipc('get_app_settings');
        // The page writes every two seconds; what came after the switch is errors only, if anything.
        await page.waitForTimeout(scaled(3_000));
        const quiet = (set) => [...set].every((level) => level === 'ERROR');
        assert.ok(quiet(levels((await backend()).slice(backendBefore))), 'backend.log after the switch');
        assert.ok(quiet(frontLevels((await frontend()).slice(frontendBefore))), 'frontend.log after the switch');
        assert.ok(quiet(consoleLevels()), [...consoleLevels()].join(','));

        await restart();
        await openSettings('general');
        await closeSettings();
        await program.ipc('get_app_settings');
        await page.waitForTimeout(scaled(3_000));
        assert.ok(quiet(levels(await backend())), 'backend.log from the start');
        assert.ok(quiet(frontLevels(await frontend())), 'frontend.log from the start');
        await openSettings('logging');
        await choose('[data-testid="log-level"]', 'INFO');
        await until(async () => (await preferences())?.logging.level === 'INFO', 'the level stored');
        await closeSettings();
      });
    }

    if (part === 'notices') {
      it('shows, sounds and sends the notices as the notification switches say, at once and after a restart', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        // The browser's notification and audio interfaces, counted.
        await page.context().addInitScript(() => {
          window.__desktop = [];
          window.__tones = 0;
          const Original = window.Notification;
          class Counted extends Original {
            constructor(title, options) {
              super(title, options);
              window.__desktop.push(options?.body ?? '');
            }
          }
          Object.defineProperty(Counted, 'permission', { get: () => Original.permission });
          window.Notification = Counted;
          const start = OscillatorNode.prototype.start;
          OscillatorNode.prototype.start = function counted(...args) {
            window.__tones += 1;
            return start.apply(this, args);
          };
        });
        await page.reload();
        await page.waitForSelector('[data-testid="database-explorer"]');
        await openQuery();
        const rowsShown = () => page.locator('[data-testid="result-panel"]', { hasText: `${POINTS} Rows` }).waitFor();
        const run = async () => {
          await page
            .locator('[data-testid="result-panel"]')
            .waitFor({ state: 'detached' })
            .catch(() => {});
          await freshToasts();
          await page.locator('[data-testid="active-editor"] .cm-content').click();
          await page.keyboard.press('Control+Enter');
          await rowsShown();
          await page.waitForTimeout(500);
        };

        await openSettings('preferences');
        await switchTo('pref-desktop', true);
        await switchTo('pref-sound', true);
        await choose('[data-testid="pref-position"]', 'topLeft');
        await until(async () => {
          const stored = (await preferences())?.notifications;
          return stored?.desktop && stored?.sound && stored?.position === 'topLeft';
        }, 'the switches stored');
        await closeSettings();
        await run();
        await newToasts()
          .filter({ hasText: `Query succeeded: ${POINTS} rows` })
          .waitFor();
        const toaster = page.locator('[data-sonner-toaster]');
        assert.equal(await toaster.getAttribute('data-x-position'), 'left');
        assert.equal(await toaster.getAttribute('data-y-position'), 'top');
        await until(
          () => page.evaluate(() => window.__desktop.some((body) => body.includes('rows'))),
          'a desktop notice',
        );
        assert.ok((await page.evaluate(() => window.__tones)) > 0, 'a tone');

        // Query completion off: the run ends without its notice, the desktop's or the page's.
        await openSettings('preferences');
        await switchTo('pref-query_completion', false);
        await switchTo('pref-sound', false);
        await until(async () => (await preferences())?.notifications.query_completion === false, 'stored');
        await closeSettings();
        await page.evaluate(() => {
          window.__desktop.length = 0;
          window.__tones = 0;
        });
        await page.locator('[data-testid="result-panel"] button', { hasText: 'Clear' }).click();
        await run();
        assert.equal(await newToasts().filter({ hasText: 'Query succeeded' }).count(), 0);
        assert.deepEqual(await page.evaluate(() => window.__desktop), []);
        assert.equal(await page.evaluate(() => window.__tones), 0);

        // After a restart the switch still holds; back on, the notice returns.
        await restart();
        await openQuery();
        await freshToasts();
        await page.keyboard.press('Control+Enter');
        await rowsShown();
        await page.waitForTimeout(500);
        assert.equal(await newToasts().filter({ hasText: 'Query succeeded' }).count(), 0);
        await openSettings('preferences');
        await switchTo('pref-query_completion', true);
        await switchTo('pref-desktop', false);
        await switchTo('pref-connection_status', false);
        await choose('[data-testid="pref-position"]', 'bottomRight');
        await until(async () => {
          const stored = (await preferences())?.notifications;
          return stored?.query_completion === true && stored?.connection_status === false;
        }, 'stored');
        await closeSettings();

        // Connection status off: connecting and disconnecting say nothing; on, they do.
        const status = async () =>
          (await program.ipc('get_connection_status', { connectionId: 'e2e-effects' })).body?.status ?? 'disconnected';
        const setConnected = async (wanted) => {
          await freshToasts();
          if (wanted) await treeMenuAction(page, CONNECTION, 'connect');
          else {
            await treeMenuAction(page, CONNECTION, 'disconnect');
            await page.locator('[data-testid="inline-confirm-ok"]').click();
          }
          await until(
            async () => ((await status()) === 'connected') === wanted,
            `the connection ${wanted ? 'up' : 'down'}`,
          );
          await page.waitForTimeout(500);
        };
        const statusNotices = () =>
          newToasts().filter({ hasText: new RegExp(`(Connected to|Disconnected from) ${CONNECTION}`) });
        await setConnected(false);
        assert.equal(await statusNotices().count(), 0);
        await setConnected(true);
        assert.equal(await statusNotices().count(), 0);
        await openSettings('preferences');
        await switchTo('pref-connection_status', true);
        await until(async () => (await preferences())?.notifications.connection_status === true, 'stored');
        await closeSettings();
        await setConnected(false);
        await statusNotices().first().waitFor();
        await setConnected(true);
        await statusNotices().first().waitFor();
      });

      it('lets a DELETE through only while the statement controller allows it, after a restart too', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const count = async () =>
          (await influx1Query(peer, 'SELECT count(v) FROM effects_m', DATABASE)).series[0].values[0][1];
        await openQuery();
        await setEditorText(page, "DELETE FROM effects_m WHERE host = 'h1'");
        await freshToasts();
        await page.keyboard.press('Control+Enter');
        await newToasts().first().waitFor();
        assert.equal(await count(), POINTS, 'refused: nothing deleted');

        await openSettings('query');
        await switchTo('form-allow_delete_statements', true);
        // The file is written with the first change: in a program started afresh, this one.
        await until(
          async () =>
            (await readJson(path.join(configDir(), 'app_settings.json')).catch(() => null))?.security.controller
              .allow_delete_statements,
          'stored',
        );
        await closeSettings();
        await restart();
        await openQuery();
        await setEditorText(page, "DELETE FROM effects_m WHERE host = 'h1'");
        await page.keyboard.press('Control+Enter');
        // The confirmation the controller asks for, then the server's own count.
        await page.locator('[data-testid="confirm-dialog"]').waitFor();
        await page.locator('[data-testid="confirm-dialog"] button.bg-destructive').click();
        await until(async () => (await count()) === POINTS / 2, 'the points of h1 deleted on the server');
        await openSettings('query');
        await switchTo('form-allow_delete_statements', false);
        await closeSettings();
      });

      it('fails an import whose section does not read, naming it, and changes nothing', async (t) => {
        if (!peer) return t.skip('influxd is not installed');
        const files = async () =>
          Object.fromEntries(
            await Promise.all(
              ['app_settings.json', 'user_preferences.json', 'connections.json'].map(async (name) => [
                name,
                await readText(path.join(configDir(), name)),
              ]),
            ),
          );
        const before = await files();
        const theme = (await program.ipc('get_app_settings')).body.general.theme;
        const document = {
          appSettings: (await program.ipc('get_app_settings')).body,
          connections: [],
          userPreferences: { ...(await program.ipc('get_user_preferences')).body, shortcuts: 'none' },
        };
        document.appSettings.general.theme = 'dark';
        const target = path.join(root, 'broken-preferences.json');
        await writeFile(target, JSON.stringify(document));
        await openSettings('config');
        await freshToasts();
        // Browser mode takes the file from the browser's own picker.
        const [chooser] = await Promise.all([
          page.waitForEvent('filechooser', { timeout: scaled(30_000) }),
          page.click('[data-testid="import-config"]'),
        ]);
        await chooser.setFiles(target);
        const failure = newToasts().filter({ hasText: 'userPreferences' });
        await failure.waitFor();
        assert.doesNotMatch(await failure.innerText(), /[\u4e00-\u9fff]/, 'in the page’s language');
        assert.deepEqual(await files(), before);
        assert.equal((await program.ipc('get_app_settings')).body.general.theme, theme);
        assert.equal((await program.ipc('get_connections')).body.length, 1, 'the connection stays');
        await closeSettings();
      });
    }
  });
}
