// The keyboard-shortcuts page is the truth: every key it lists does the listed action with the
// focus in the query editor and outside it, against the real program in browser mode and a real
// InfluxDB 1.x; a switched-off entry stops, a moved action's old key stops, and captures that
// clash are shown and refused or swapped.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  expandConnection,
  findTreeRow,
  influx1Connection,
  influx1Query,
  queryTab,
  scaled,
  scriptPeer,
  setEditorText,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = 'e2e_keys_db';
const CONNECTION = 'e2e keys';
const POINTS = 7;
const BASE_TEXT = 'select * from keys_m';

describe('keyboard shortcuts', { timeout: scaled(420_000) }, () => {
  const suite = workbenchSuite({
    peer: () => scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) }),
    shots: SHOTS,
    seed: async (peer) => {
      await influx1Query(peer, `DROP DATABASE "${DATABASE}"`);
      await influx1Query(peer, `DROP DATABASE "${DATABASE}_new"`);
      await influx1Query(peer, `CREATE DATABASE "${DATABASE}"`);
      const base = Date.UTC(2024, 0, 1) * 1e6;
      const lines = Array.from({ length: POINTS }, (_, i) => `keys_m,host=h${i % 2} v=${i}i ${base + i * 1e9}`);
      const write = await fetch(`http://127.0.0.1:${peer.port}/write?db=${DATABASE}`, {
        method: 'POST',
        body: lines.join('\n'),
      });
      assert.equal(write.status, 204);
    },
    connections: (peer) => [influx1Connection('e2e-keys', CONNECTION, peer.port)],
  });
  // The test hooks answer the file dialog of Ctrl+O.
  process.env.TESSALINE_TEST_HOOKS = '1';

  const editorText = () => suite.page.locator('[data-testid="active-editor"] .cm-content').innerText();
  const focusEditor = () => suite.page.locator('[data-testid="active-editor"] .cm-content').click();
  const focusPage = () =>
    suite.page.evaluate(() => {
      document.activeElement instanceof HTMLElement && document.activeElement.blur();
    });
  const closeDialogs = async () => {
    for (let tries = 0; tries < 3; tries += 1) {
      if ((await suite.page.locator('[role="dialog"][data-state="open"]').count()) === 0) return;
      await suite.page.keyboard.press('Escape');
      await suite.page.waitForTimeout(150);
    }
  };
  const freshToasts = () =>
    suite.page.evaluate(() => {
      for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
    });
  const toast = (text) => suite.page.locator('[data-sonner-toast]:not([data-seen])', { hasText: text });
  const selectTreeRow = async (name) => (await findTreeRow(suite.page, name)).click();
  /** The first tab's text back to the statement the rows start from, typed as a user would. */
  const resetText = async () => {
    await suite.page.locator('[data-testid="tab"]').first().click();
    await until(async () => {
      if ((await editorText()) === BASE_TEXT) return true;
      await setEditorText(suite.page, BASE_TEXT);
      return false;
    }, 'the statement typed again');
  };
  /** `child` in the tree, expanding `parent` by its chevron when needed (a collapsed sidebar forgets what was expanded). */
  const showRow = async (parent, child) => {
    const row = suite.page.locator('[data-testid="tree-row"]', { hasText: child }).first();
    if (await row.isVisible()) return;
    await suite.page.locator('[data-testid="tree-row"]', { hasText: parent }).first().locator('span').first().click();
    await row.waitFor();
  };
  const showDatabases = () => showRow(CONNECTION, DATABASE);
  /** Closes the last tab without saving it, and shows the first one. */
  const closeLastTab = async () => {
    const tabs = suite.page.locator('[data-testid="tab"]');
    const count = await tabs.count();
    await tabs.last().locator('[data-testid="tab-close"]').click();
    const ask = suite.page.locator('[data-testid="close-tab-dialog"]');
    await until(async () => (await ask.isVisible()) || (await tabs.count()) < count, 'the tab closing');
    if (await ask.isVisible()) await ask.getByRole('button', { name: "Don't save" }).click();
    await until(async () => (await tabs.count()) < count, 'the tab closed');
    await tabs.first().click();
  };

  it('runs every listed key where the focus is, in the editor and outside it', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page, program } = suite;
    await expandConnection(page, CONNECTION, DATABASE);
    await (await findTreeRow(page, DATABASE)).dblclick();
    await findTreeRow(page, 'keys_m');
    await queryTab(page, CONNECTION, DATABASE, 'select * from keys_m');
    const tabs = page.locator('[data-testid="tab"]');
    const view = () => page.locator('[data-testid="workbench"]').getAttribute('data-view');
    const zoom = () => page.evaluate(() => Number(document.body.style.zoom || 1));
    const sqlFile = path.join(program.home, 'opened.sql');
    await writeFile(sqlFile, 'SHOW MEASUREMENTS');
    const expectedRows = (await influx1Query(suite.peer, 'SELECT * FROM keys_m', DATABASE)).series[0].values.length;

    // One row per listed key: what it does, checked the same way with the focus in the editor
    // and outside; `after` puts the page back.
    const rows = [
      {
        keys: 'Control+1',
        effect: async () => until(async () => (await view()) === 'datasource', 'the data-source view'),
      },
      {
        keys: 'Control+3',
        effect: async () => {
          await until(async () => (await view()) === 'query', 'the query view');
          await until(
            () => page.evaluate(() => !!document.activeElement?.closest('[data-testid="active-editor"]')),
            'the focus in the editor',
          );
        },
      },
      {
        keys: 'Control+2',
        before: async () => page.keyboard.press('Control+B'),
        effect: async () =>
          until(
            () => page.evaluate(() => document.activeElement?.getAttribute('data-testid') === 'explorer-tree'),
            'the connection tree shown and focused',
          ),
      },
      {
        keys: 'Control+4',
        // The active connection's databases, each with its information.
        effect: async () =>
          page.locator(`[data-testid="databases-sheet-list"] [data-database="${DATABASE}"]`).waitFor(),
        after: closeDialogs,
      },
      {
        keys: 'Control+5',
        effect: async () => page.locator('[data-testid="function-visualization"][aria-pressed="true"]').waitFor(),
        after: async () => page.locator('[data-testid="right-function-close"]').click(),
      },
      {
        keys: 'Control+6',
        effect: async () => page.locator('[data-testid="function-monitoring"][aria-pressed="true"]').waitFor(),
        after: async () => page.locator('[data-testid="right-function-close"]').click(),
      },
      {
        keys: 'Control+7',
        effect: async () => page.locator('[data-testid="settings-page-general"]').waitFor(),
        after: closeDialogs,
      },
      {
        keys: 'Control+K',
        effect: async () => page.locator('[data-testid="settings-page-keyboard-shortcuts"]').waitFor(),
        after: closeDialogs,
      },
      {
        keys: 'Control+Shift+P',
        effect: async () => page.locator('[data-testid="global-search"]').waitFor(),
        after: closeDialogs,
      },
      {
        keys: 'Control+Shift+N',
        effect: async () => page.locator('[data-testid="connection-editor"]').waitFor(),
        after: closeDialogs,
      },
      {
        keys: 'Control+N',
        effect: async (count) => until(async () => (await tabs.count()) === count + 1, 'a new query tab'),
        after: closeLastTab,
      },
      {
        keys: 'Control+O',
        // Browser mode opens with the browser's own file picker.
        before: async () => page.once('filechooser', (chooser) => chooser.setFiles(sqlFile)),
        effect: async () => until(async () => (await editorText()).includes('SHOW MEASUREMENTS'), 'the file opened'),
        after: closeLastTab,
      },
      {
        keys: 'Control+S',
        before: async () => resetText(),
        effect: async () =>
          until(async () => {
            const saved = (await program.ipc('get_workspace_tabs')).body ?? [];
            return saved.some((tab) => tab.content === 'select * from keys_m');
          }, 'the tab saved to the workspace'),
      },
      {
        keys: 'Control+Enter',
        effect: async () => toast(`Query succeeded: ${expectedRows} rows`).waitFor(),
      },
      {
        keys: 'Control+Shift+C',
        effect: async () => toast('No query is running').waitFor(),
      },
      {
        keys: 'Control+L',
        effect: async () => until(async () => /SELECT \*/.test(await editorText()), 'the statement formatted'),
        after: async () => resetText(),
      },
      {
        keys: 'Control+D',
        effect: async () =>
          until(async () => (await editorText()).split('select * from keys_m').length === 3, 'the line duplicated'),
        after: async () => resetText(),
      },
      {
        keys: 'Control+/',
        effect: async () => until(async () => /^\s*--/.test(await editorText()), 'the line commented'),
        after: async () => resetText(),
      },
      {
        keys: 'Control+B',
        effect: async () => page.locator('[data-testid="explorer-collapsed"]').waitFor(),
        after: async () => page.keyboard.press('Control+B'),
      },
      {
        keys: 'Control++',
        effect: async () => until(async () => (await zoom()) > 1, 'the page larger'),
      },
      {
        keys: 'Control+-',
        effect: async () => until(async () => (await zoom()) === 1, 'the page smaller'),
      },
      {
        keys: 'Control+0',
        before: async () => page.keyboard.press('Control+-'),
        effect: async () => until(async () => (await zoom()) === 1, 'the zoom reset'),
      },
      {
        keys: 'F5',
        before: async () => {
          await showDatabases();
          await influx1Query(suite.peer, `CREATE DATABASE "${DATABASE}_new"`);
        },
        effect: async () => findTreeRow(page, `${DATABASE}_new`),
        after: async () => influx1Query(suite.peer, `DROP DATABASE "${DATABASE}_new"`),
      },
    ];
    for (const focus of ['editor', 'page']) {
      for (const row of rows) {
        await t.test(`${row.keys} with the focus in the ${focus}`, async () => {
          await freshToasts();
          if (row.keys !== 'Control+2') await resetText();
          await row.before?.();
          const count = await tabs.count();
          if (focus === 'editor') await focusEditor();
          else await focusPage();
          try {
            await page.keyboard.press(row.keys);
            await row.effect(count);
            await row.after?.();
          } catch (error) {
            await page.screenshot({ path: path.join(SHOTS, `shortcut-failed-${focus}-${row.keys}.png`) });
            throw error;
          } finally {
            await closeDialogs();
          }
        });
      }
    }

    // The tree's own keys act on its selection, through the menu's confirmations.
    await t.test('Delete, F2 and Ctrl+T on the tree', async () => {
      await showDatabases();
      await showRow(DATABASE, 'keys_m');
      await selectTreeRow('keys_m');
      await page.keyboard.press('Delete');
      await page.locator('[data-testid="explorer-confirm"]').waitFor();
      await closeDialogs();
      assert.ok(
        (await influx1Query(suite.peer, 'SHOW MEASUREMENTS', DATABASE)).series,
        'nothing dropped without an OK',
      );
      await selectTreeRow(CONNECTION);
      await page.keyboard.press('F2');
      const editor = page.locator('[data-testid="connection-editor"]');
      await editor.waitFor();
      assert.equal(await editor.locator('input').first().inputValue(), CONNECTION);
      await closeDialogs();
      await selectTreeRow(CONNECTION);
      await freshToasts();
      await page.keyboard.press('Control+T');
      await page.locator('[data-testid="create-database-dialog"]').waitFor();
      await closeDialogs();
      assert.equal(await toast('Connection test').count(), 0, 'Ctrl+T tests no connection');
      // With a tree row selected, Delete in the editor is still the editor's.
      await resetText();
      await focusEditor();
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('Delete');
      await until(async () => (await editorText()) === BASE_TEXT.slice(1), 'Delete deleting in the editor');
      assert.equal(await page.locator('[data-testid="explorer-confirm"]').count(), 0);
      await resetText();
    });

    // F12 is listed without an action: it opens nothing here, and its entry offers no capture.
    await t.test('F12 and the entry without an action', async () => {
      await focusPage();
      await page.keyboard.press('F12');
      await page.waitForTimeout(300);
      assert.equal(await page.locator('[role="dialog"][data-state="open"]').count(), 0);
      await page.keyboard.press('Control+K');
      const row = page.locator('[data-shortcut="tools_dev_tools"]');
      await row.locator('[data-testid="shortcut-no-action"]').waitFor();
      assert.equal(await row.locator('[data-testid="edit-shortcut"]').isDisabled(), true);
      await closeDialogs();
    });
    assert.deepEqual(page.pageErrors.map(String), []);
  });

  it('stops a switched-off key and a moved one, and refuses or swaps a clashing capture', async (t) => {
    if (!suite.peer) return t.skip('influxd is not installed');
    const { page } = suite;
    const capture = page.locator('[data-testid="shortcut-capture"]');
    const entry = (id) => page.locator(`[data-shortcut="${id}"]`);
    const openPage = async () => {
      await focusPage();
      await page.keyboard.press('Control+K');
      await page.locator('[data-testid="settings-page-keyboard-shortcuts"]').waitFor();
    };
    const stored = async (id) =>
      ((await suite.program.ipc('get_user_preferences')).body.shortcuts.find((row) => row.id === id) ?? {}).keys;
    await page.locator('[data-testid="tab"]').first().click();
    await resetText();

    // Switched off, Ctrl+L formats nothing, in the editor or outside.
    await openPage();
    await entry('query_format').locator('[data-testid="shortcut-enabled"]').click();
    await until(
      async () =>
        (await suite.program.ipc('get_user_preferences')).body.shortcuts.find((row) => row.id === 'query_format')
          ?.enabled === false,
      'the switch stored',
    );
    await closeDialogs();
    for (const focus of [focusEditor, focusPage]) {
      await focus();
      await page.keyboard.press('Control+L');
    }
    await page.waitForTimeout(500);
    assert.equal(await editorText(), 'select * from keys_m');
    await openPage();
    await entry('query_format').locator('[data-testid="shortcut-enabled"]').click();

    // Moved to Ctrl+Shift+J: the new keys format, the old ones no longer do.
    await entry('query_format').locator('[data-testid="edit-shortcut"]').click();
    await capture.press('Control+Shift+J');
    await page.locator('[data-testid="save-shortcut"]').click();
    await until(async () => (await stored('query_format'))?.join('+') === 'Ctrl+Shift+J', 'the moved keys stored');
    await closeDialogs();
    await focusEditor();
    await page.keyboard.press('Control+L');
    await page.waitForTimeout(500);
    assert.equal(await editorText(), 'select * from keys_m', 'the old key stopped');
    await page.keyboard.press('Control+Shift+J');
    await until(async () => /SELECT \*/.test(await editorText()), 'the new key formats');

    // A clash with the editor's own keys, a text key and a fixed key is shown and refused.
    await openPage();
    await entry('search_global').locator('[data-testid="edit-shortcut"]').click();
    for (const [keys, text] of [
      ['Control+F', "Ctrl+F is one of the editor's own keys"],
      ['Control+V', 'Ctrl+V copies, pastes or undoes in every text field'],
      ['Control+Shift+S', 'Ctrl+Shift+S is the key of Save As'],
      ['K', 'A key without Ctrl, Alt or Meta types text'],
    ]) {
      await capture.press(keys);
      await page.locator('[data-testid="shortcut-refused"]', { hasText: text }).waitFor();
      assert.equal(await page.locator('[data-testid="save-shortcut"]').isDisabled(), true, keys);
    }
    // A clash with another entry is shown and taken only as a swap.
    await capture.press('Control+S');
    await page.locator('[data-testid="shortcut-clash"]', { hasText: 'Ctrl+S is used by Save query' }).waitFor();
    assert.equal(await page.locator('[data-testid="save-shortcut"]').count(), 0);
    await page.locator('[data-testid="swap-shortcut"]').click();
    await until(
      async () =>
        (await stored('search_global'))?.join('+') === 'Ctrl+S' &&
        (await stored('file_save_query'))?.join('+') === 'Ctrl+Shift+P',
      'the keys swapped',
    );
    await closeDialogs();
    await focusEditor();
    await page.keyboard.press('Control+S');
    await page.locator('[data-testid="global-search"]').waitFor();
    await closeDialogs();

    await openPage();
    await page.click('[data-testid="reset-shortcuts"]');
    await until(async () => (await stored('search_global'))?.join('+') === 'Ctrl+Shift+P', 'the defaults back');
    await closeDialogs();
    assert.deepEqual(page.pageErrors.map(String), []);
  });
});
