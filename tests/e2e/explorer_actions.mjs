// What the explorer's action tests share: each node kind's menu as it must be, its dialogs'
// screenshots in the light and the dark scheme. The servers' suites are explorer_actions_*.test.mjs.
import assert from 'node:assert/strict';

import { openTreeMenu, scaled, screenshotsInBothThemes, until } from './program.mjs';

export const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';

/** The action ids of the menu of the tree row showing `text` (submenus opened). */
export async function menuIds(page, text) {
  const menu = await openTreeMenu(page, text);
  const ids = await menu
    .locator('[data-action]')
    .evaluateAll((items) =>
      items.flatMap((item) => [item.getAttribute('data-action'), ...(item.dataset.submenu?.split(' ') ?? [])]),
    );
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  return ids;
}

export async function dialogShot(page, testId, name) {
  const dialog = page.locator(`[data-testid="${testId}"]`);
  await dialog.waitFor({ timeout: scaled(15_000) });
  await until(
    async () => !/Loading|Analysing|加载中|正在/.test(await dialog.textContent()),
    `${testId} finishes loading`,
  );
  await screenshotsInBothThemes(page, SHOTS, name);
  return dialog;
}

export async function closeDialog(page, dialog) {
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

// What each node kind's menu must offer and must not.
export const MENUS = {
  connection: { has: ['test_connection', 'refresh_connection', 'create_database', 'connection_info', 'disconnect'] },
  database: {
    has: ['close_database', 'refresh_database', 'show_tables', 'database_info', 'manage_retention_policies'],
    also: ['export_metadata', 'copy_database_name', 'copy_use_statement', 'delete_database', 'add_favorite'],
  },
  measurement: {
    has: ['view_table_data', 'query_table', 'refresh_table', 'generate_select_query', 'generate_count_query'],
    also: ['table_statistics', 'data_preview', 'table_info', 'table_designer', 'copy_table_name', 'delete_table'],
    more: ['export_table_data', 'import_table_data', 'query_builder'],
  },
  field: { has: ['query_field', 'field_max', 'field_min', 'field_avg', 'field_sum', 'field_count', 'copy_field_name'] },
  tag: { has: ['query_tag', 'tag_values', 'generate_filter_query', 'copy_tag_name'] },
  retention_policy: { has: ['view_retention_policy', 'edit_retention_policy', 'copy_policy_name'] },
};

export function checkMenu(kind, ids) {
  const want = MENUS[kind];
  for (const id of [...want.has, ...(want.also ?? []), ...(want.more ?? [])])
    assert.ok(ids.includes(id), `${kind} menu offers ${id}`);
  for (const id of want.lacks ?? []) assert.ok(!ids.includes(id), `${kind} menu hides ${id}`);
}
