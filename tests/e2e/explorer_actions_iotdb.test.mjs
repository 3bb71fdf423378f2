// The explorer's menus and their actions on IoTDB, in Chromium against the real program and
// server: a device created, read and deleted from the menus, read back from the server; a storage
// group named with its root, every series type, and an aligned device opened and described.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { queryResultOf } from './answers.mjs';
import { SHOTS, dialogShot, closeDialog } from './explorer_actions.mjs';
import {
  findTreeRow,
  iotdbConnection,
  reloadExpanded,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  treeMenuAction,
  until,
  workbenchSuite,
} from './program.mjs';

describe('explorer actions on IoTDB', { timeout: scaled(300_000) }, () => {
  const GROUP = 'root.e2eactions';
  const TEMPLATE = 'e2e_tpl';
  const TEMPLATE_PATH = `${GROUP}.tpl_dev`;
  // The management containers in the tree's order, as each page language words them.
  const CONTAINERS = {
    'en-US': ['System Information', 'Version Information', 'Schema Templates', 'Functions', 'Triggers'],
    'zh-CN': ['系统信息', '版本信息', '模式模板', '函数', '触发器'],
  };
  const suite = workbenchSuite({
    peer: () =>
      scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], { install: true, timeout: scaled(180_000) }),
    shots: SHOTS,
    connections: (peer) => [iotdbConnection('e2e-actions-iot', 'e2e actions iot', peer)],
    connect: async (program) => {
      await program.ipc('connect_to_database', { connectionId: 'e2e-actions-iot' });
      // A group and a template left by an earlier run on the same server go first.
      await program.ipc('unmount_iotdb_template', {
        connectionId: 'e2e-actions-iot',
        templateName: TEMPLATE,
        path: TEMPLATE_PATH,
      });
      await program.ipc('drop_iotdb_template', { connectionId: 'e2e-actions-iot', templateName: TEMPLATE });
      await program.ipc('delete_iotdb_storage_group', { connectionId: 'e2e-actions-iot', storageGroup: GROUP });
      const made = await program.ipc('create_iotdb_storage_group', {
        connectionId: 'e2e-actions-iot',
        storageGroup: GROUP,
      });
      assert.equal(made.status, 200, JSON.stringify(made.body));
    },
  });
  const series = async () => {
    const answer = await suite.program.ipc('execute_query', {
      request: { connectionId: 'e2e-actions-iot', database: GROUP, query: `SHOW TIMESERIES ${GROUP}.**` },
    });
    return (queryResultOf(answer.body)?.data ?? []).map((row) => row[0]);
  };

  it('names storage groups, series types and aligned devices as the server does', async (t) => {
    if (!suite.peer) return t.skip('IoTDB could not be installed');
    const { page, program } = suite;
    const OWN = 'root.e2eforms';
    const query = (statement) =>
      program.ipc('execute_query', { request: { connectionId: 'e2e-actions-iot', database: OWN, query: statement } });
    await program.ipc('delete_iotdb_storage_group', { connectionId: 'e2e-actions-iot', storageGroup: OWN });
    await reloadExpanded(suite, 'e2e actions iot', GROUP);

    // A storage group typed with its root, as the server lists it.
    await treeMenuAction(page, 'e2e actions iot', 'create_database');
    const create = page.locator('[data-testid="create-database-dialog"]');
    await create.waitFor();
    await page.fill('#create-db-name', OWN);
    await create.locator('[data-testid="create-database-submit"]').click();
    await create.waitFor({ state: 'detached' });
    const groups = async () =>
      (await program.ipc('get_iotdb_storage_groups', { connectionId: 'e2e-actions-iot' })).body ?? [];
    await until(async () => (await groups()).includes(OWN), 'the storage group exists on the server');
    assert.equal((await groups()).includes('root.root.e2eforms'), false);

    // The server's newer series types are offered and created as chosen.
    const made = await query(`CREATE ALIGNED TIMESERIES ${OWN}.aligned_1(temp FLOAT, label STRING)`);
    assert.equal(made.status, 200, JSON.stringify(made.body));
    await query(`CREATE TIMESERIES ${OWN}.plain.s1 WITH DATATYPE=INT64`);
    await reloadExpanded(suite, 'e2e actions iot', OWN);
    await (await findTreeRow(page, OWN)).dblclick();
    await findTreeRow(page, `${OWN}.plain`);
    await treeMenuAction(page, `${OWN}.plain`, 'create_timeseries');
    const form = page.locator('[data-testid="create-timeseries-dialog"]');
    await form.waitFor();
    await page.fill('#ts-name', 'stamp');
    await page.locator('#ts-type').click();
    const offered = await page.getByRole('option').allTextContents();
    for (const type of ['STRING', 'BLOB', 'DATE', 'TIMESTAMP']) assert.ok(offered.includes(type), `${type} offered`);
    await page.getByRole('option', { name: 'TIMESTAMP', exact: true }).click();
    await form.locator('[data-testid="create-timeseries-submit"]').click();
    await form.waitFor({ state: 'detached' });
    const kinds = async () => {
      const answer = await query(`SHOW TIMESERIES ${OWN}.**`);
      return Object.fromEntries((queryResultOf(answer.body)?.data ?? []).map((row) => [row[0], row[3]]));
    };
    await until(async () => (await kinds())[`${OWN}.plain.stamp`] === 'TIMESTAMP', 'the series is a TIMESTAMP');

    // The aligned device opens in the tree, and its information says it is aligned and lists its series.
    const device = `${OWN}.aligned_1`;
    await (await findTreeRow(page, device)).locator('span').first().click();
    await findTreeRow(page, 'label');
    await findTreeRow(page, 'temp');
    await treeMenuAction(page, device, 'device_info');
    const info = await dialogShot(page, 'device-info-dialog', 'explorer-device-info-aligned');
    assert.match(await info.locator('[data-testid="device-aligned"]').textContent(), /^Yes/);
    assert.deepEqual(
      (await info.locator('[data-testid="device-series-type"]').allTextContents()).sort(),
      Object.entries(await kinds())
        .filter(([path]) => path.startsWith(`${device}.`))
        .map(([, type]) => type)
        .sort(),
    );
    assert.doesNotMatch(await info.textContent(), /e2e-actions-iot/, 'the connection by its name, not its id');
    assert.match(await info.textContent(), /e2e actions iot/);
    await closeDialog(page, info);

    // The same in Chinese: labels and the alignment in the page's language.
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    try {
      await reloadExpanded(suite, 'e2e actions iot', OWN);
      await (await findTreeRow(page, OWN)).dblclick();
      await findTreeRow(page, device);
      await treeMenuAction(page, device, 'device_info');
      const zh = await dialogShot(page, 'device-info-dialog', 'explorer-device-info-aligned-zh');
      assert.match(await zh.locator('[data-testid="device-aligned"]').textContent(), /^是/);
      assert.doesNotMatch(await zh.textContent(), /Aligned|Series|Data type|Encoding|Compression|Connection/);
      await closeDialog(page, zh);
    } finally {
      await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    }
    await program.ipc('delete_iotdb_storage_group', { connectionId: 'e2e-actions-iot', storageGroup: OWN });
  });

  it('creates a device, reads it and deletes it from the menus', async (t) => {
    if (!suite.peer) return t.skip('IoTDB could not be installed');
    const { page } = suite;
    await reloadExpanded(suite, 'e2e actions iot', GROUP);

    await treeMenuAction(page, GROUP, 'create_device');
    await dialogShot(page, 'create-device-dialog', 'explorer-create-device');
    await page.fill('#create-device-name', 'pump1');
    await page.fill('#create-device-series', 'pressure');
    await page.locator('[data-testid="create-device-submit"]').click();
    await until(
      async () => (await series()).includes(`${GROUP}.pump1.pressure`),
      'the timeseries exists on the server',
    );

    await treeMenuAction(page, GROUP, 'show_devices');
    let dialog = await dialogShot(page, 'device-list-dialog', 'explorer-device-list');
    assert.match(await dialog.textContent(), /pump1/);
    assert.match(
      await dialog.locator('[data-testid="name-list-footer"]').textContent(),
      /^Showing \d+ \/ \d+ devices$/,
    );
    await closeDialog(page, dialog);

    // The storage group's information as labelled values: its devices listed by name, no record
    // keys and no JSON.
    await treeMenuAction(page, GROUP, 'database_info');
    dialog = await dialogShot(page, 'details-dialog', 'explorer-storage-group-info');
    const shown = await dialog.textContent();
    assert.match(shown, /Devices.*pump1/);
    assert.doesNotMatch(shown, /Measurements|series_count|retention_policies|created_at|[{}[\]]|null/);
    await closeDialog(page, dialog);

    await (await findTreeRow(page, GROUP)).dblclick();
    await findTreeRow(page, `${GROUP}.pump1`);
    await treeMenuAction(page, `${GROUP}.pump1`, 'device_info');
    dialog = await dialogShot(page, 'device-info-dialog', 'explorer-device-info');
    assert.match(await dialog.textContent(), /1/);
    await closeDialog(page, dialog);

    await (await findTreeRow(page, `${GROUP}.pump1`)).locator('span').first().click();
    await findTreeRow(page, 'pressure');
    await treeMenuAction(page, 'pressure', 'timeseries_info');
    dialog = await dialogShot(page, 'timeseries-info-dialog', 'explorer-timeseries-info');
    assert.match(await dialog.textContent(), /FLOAT/);
    await closeDialog(page, dialog);

    // A template is created in the dialog's create tab, mounted, unmounted and deleted.
    const templates = async () =>
      (await suite.program.ipc('get_iotdb_templates', { connectionId: 'e2e-actions-iot' })).body ?? [];
    const mountedOn = async () => {
      const answer = await suite.program.ipc('execute_query', {
        request: {
          connectionId: 'e2e-actions-iot',
          database: GROUP,
          query: `SHOW PATHS SET SCHEMA TEMPLATE ${TEMPLATE}`,
        },
      });
      return (queryResultOf(answer.body)?.data ?? []).map((row) => row[0]);
    };
    await treeMenuAction(page, 'e2e actions iot', 'manage_templates');
    dialog = await dialogShot(page, 'iotdb-template-dialog', 'explorer-iotdb-templates');
    await dialog.getByRole('tab', { name: 'Create' }).click();
    const form = dialog.locator('[data-testid="template-create-form"]');
    await form.locator('[data-testid="create-template-submit"]').click();
    await page.getByText('Enter a template name').first().waitFor();
    await form.locator('#template-name').fill(TEMPLATE);
    await form.locator('[data-testid="create-template-submit"]').click();
    await page.getByText('Add at least one time series').first().waitFor();
    await form.locator('[data-testid="template-add-row"]').click();
    await form.locator('[data-testid="template-add-row"]').click();
    await form.getByLabel('Measurement 1').fill('temperature');
    await form.getByLabel('Measurement 2').fill('humidity');
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-template-create');
    await form.locator('[data-testid="create-template-submit"]').click();
    await until(async () => (await templates()).includes(TEMPLATE), 'the template exists on the server');
    await dialog.locator('[data-testid="template-names"]', { hasText: TEMPLATE }).waitFor();
    assert.equal(await dialog.getByRole('tab', { name: 'Templates' }).getAttribute('data-state'), 'active');

    const pick = async (trigger, name) => {
      await dialog.locator(trigger).click();
      await page.getByRole('option', { name }).click();
    };
    await dialog.getByRole('tab', { name: 'Mount' }).click();
    await pick('#mount-template', TEMPLATE);
    await dialog.locator('#mount-path').fill(TEMPLATE_PATH);
    await dialog.locator('[data-testid="template-mount"]').click();
    await until(async () => (await mountedOn()).includes(TEMPLATE_PATH), 'the template is mounted on the path');
    // The template's own Unmount item opens the form at the path it is mounted on.
    await closeDialog(page, dialog);
    await page.getByRole('button', { name: 'Show System Nodes' }).click();
    await (await findTreeRow(page, 'Schema Templates')).locator('span').first().click();
    await findTreeRow(page, TEMPLATE);
    await treeMenuAction(page, TEMPLATE, 'unmount_template');
    await dialog.waitFor();
    await until(
      async () => (await dialog.locator('#unmount-path').inputValue()) === TEMPLATE_PATH,
      'the unmount form names the mounted path',
    );
    await dialog.getByRole('tab', { name: 'Mount' }).click();
    await pick('#unmount-template', TEMPLATE);
    await dialog.locator('#unmount-path').fill(TEMPLATE_PATH);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-template-mount');
    await dialog.locator('[data-testid="template-unmount"]').click();
    await until(async () => (await mountedOn()).length === 0, 'the template is unmounted');

    await dialog.getByRole('tab', { name: 'Templates' }).click();
    await dialog.locator('[data-testid="template-names"] button', { hasText: TEMPLATE }).click();
    await dialog.locator('[data-testid="template-detail"]', { hasText: 'humidity' }).waitFor();
    page.once('dialog', (box) => void box.accept());
    await dialog.locator('[data-testid="template-delete"]').click();
    await until(async () => !(await templates()).includes(TEMPLATE), 'the template is deleted');
    await closeDialog(page, dialog);
    await page.getByRole('button', { name: 'Hide System Nodes' }).click();

    // The device's own menu imports into it: typed CSV, inserted by the back end's IoTDB import.
    await treeMenuAction(page, `${GROUP}.pump1`, 'import_table_data');
    dialog = await dialogShot(page, 'table-import-dialog', 'explorer-import-device');
    assert.ok((await dialog.textContent()).includes(`IoTDB - ${GROUP} / ${GROUP}.pump1`));
    assert.equal(await dialog.locator('[data-testid="import-format"]').textContent(), 'CSV');
    await dialog.locator('#import-data').fill('time,pressure\n1700000002000,3.5\n');
    await dialog.locator('[data-testid="import-submit"]').click();
    await until(
      async () =>
        (await dialog.locator('[data-testid="import-outcome"]').textContent()).startsWith('Imported 1 point.'),
      'the device import is done',
    );
    assert.equal(
      await dialog.locator('[data-testid="import-outcome"]').textContent(),
      `Imported 1 point. The server now holds 1 point in ${GROUP}.pump1.`,
    );
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    // The device's points open in a data-browser tab.
    for (const [time, value] of [
      [1700000000000, 1.5],
      [1700000001000, 2.5],
    ]) {
      const written = await suite.program.ipc('execute_query', {
        request: {
          connectionId: 'e2e-actions-iot',
          database: GROUP,
          query: `INSERT INTO ${GROUP}.pump1(timestamp, pressure) VALUES (${time}, ${value})`,
        },
      });
      assert.equal(written.status, 200, JSON.stringify(written.body));
    }
    await treeMenuAction(page, `${GROUP}.pump1`, 'view_device_data');
    const browser = page.locator('[data-testid="table-data-browser"]:visible');
    await browser.waitFor({ timeout: scaled(20_000) });
    await until(
      async () => /\b3\b/.test((await browser.locator('[data-testid="paging-text"]').textContent()) ?? ''),
      'the device rows are counted',
    );
    await screenshotsInBothThemes(page, SHOTS, 'data-browser-iotdb');

    await treeMenuAction(page, `${GROUP}.pump1`, 'delete_device');
    await page.locator('[data-testid="explorer-confirm-ok"]').click();
    await until(async () => (await series()).length === 0, 'the device has no timeseries left');

    // The management containers show with the system nodes, and list their items in a sheet.
    await page.getByRole('button', { name: 'Show System Nodes' }).click();
    for (const name of CONTAINERS['en-US']) await findTreeRow(page, name);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-containers-en-US');
    await treeMenuAction(page, 'Functions', 'management_details');
    const sheet = page.locator('[data-testid="iotdb-management-sheet"]');
    await until(async () => /CONST/.test((await sheet.textContent()) ?? ''), 'the sheet lists the functions');
    assert.equal(
      await sheet.locator('[data-testid="management-subtitle"]').textContent(),
      'Functions',
      "the sheet's subtitle",
    );
    await sheet.locator('[data-testid="management-search"]').fill('cons');
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-management');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    await findTreeRow(page, 'Version Information');
    await treeMenuAction(page, 'Version Information', 'management_details');
    await until(async () => /Version: \d/.test((await sheet.textContent()) ?? ''), 'the sheet shows the version');
    const version = (await sheet.textContent()).match(/Version: (\d+(?:\.\d+)+)/)[1];
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Hide System Nodes' }).click();

    // The same screens in Chinese.
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await reloadExpanded(suite, 'e2e actions iot', GROUP);
    await treeMenuAction(page, 'e2e actions iot', 'manage_templates');
    dialog = page.locator('[data-testid="iotdb-template-dialog"]');
    await dialog.getByRole('tab', { name: '创建模板' }).click();
    await dialog.locator('[data-testid="template-add-row"]').click();
    assert.match(await dialog.textContent(), /添加时间序列/);
    assert.equal(
      await dialog.locator('#template-name').getAttribute('placeholder'),
      '例如: temperature_sensor_template',
    );
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-template-create-zh');
    await closeDialog(page, dialog);
    await page.getByRole('button', { name: '显示系统节点' }).click();
    // The containers are the program's words, so they read in Chinese; found by their Chinese names.
    for (const name of CONTAINERS['zh-CN']) await findTreeRow(page, name);
    const rows = await page.locator('[data-testid="tree-row"]').allTextContents();
    for (const name of CONTAINERS['en-US'])
      assert.ok(!rows.some((row) => row.includes(name)), `no English "${name}" on the Chinese page: ${rows}`);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-containers-zh-CN');
    await treeMenuAction(page, '函数', 'management_details');
    await until(async () => /IoTDB 函数列表/.test((await sheet.textContent()) ?? ''), 'the sheet is titled in Chinese');
    assert.equal(
      await sheet.locator('[data-testid="management-subtitle"]').textContent(),
      '函数',
      "the sheet's subtitle",
    );
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-management-zh');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    // The system information's items are the program's words too.
    await treeMenuAction(page, '系统信息', 'management_details');
    await until(async () => /集群状态/.test((await sheet.textContent()) ?? ''), 'the items read in Chinese');
    assert.doesNotMatch(await sheet.textContent(), /Cluster Status|System Information|info_item/);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-system-info-zh');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    // The version's items: the program's words in Chinese, the server's version as it is.
    await treeMenuAction(page, '版本信息', 'management_details');
    await until(async () => /版本: \d/.test((await sheet.textContent()) ?? ''), 'the version reads in Chinese');
    assert.ok((await sheet.textContent()).includes(`版本: ${version}`), 'the same version as on the English page');
    assert.match(await sheet.textContent(), /构建: /);
    assert.doesNotMatch(await sheet.textContent(), /Version: |Build: /);
    await screenshotsInBothThemes(page, SHOTS, 'explorer-iotdb-version-info-zh');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    assert.deepEqual(suite.page.pageErrors, []);
  });
});
