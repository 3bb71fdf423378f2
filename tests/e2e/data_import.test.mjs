// The import dialog in Chromium against the real program in browser mode and a real InfluxDB 1.x:
// a CSV file and a JSON file chosen through the file dialog (answered by the test hook), typed line
// protocol and CSV, a truncated file that writes nothing, and a write the server keeps only part of.
// Every import is counted on the server, and the types it lists are the ones the data had.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { queryResultOf } from './answers.mjs';
import {
  dialogInChinese,
  influx1Connection,
  influx1Peer,
  influx1Query,
  iotdbConnection,
  openWorkbench,
  scaled,
  screenshotsInBothThemes,
  scriptPeer,
  settled,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const DATABASE = `e2e_import_${process.pid}`;

// What the server itself answers when these lines are posted to it: the words of its refusal.
async function serverWords(peer, lines, db) {
  const response = await fetch(`http://127.0.0.1:${peer.port}/write?db=${encodeURIComponent(db)}`, {
    method: 'POST',
    body: lines,
  });
  assert.equal(response.status, 400);
  return (await response.json()).error;
}

async function count(peer, measurement) {
  const result = await influx1Query(peer, `SELECT count(*) FROM "${measurement}"`, DATABASE);
  const row = result.series?.[0]?.values?.[0] ?? [];
  return Math.max(0, ...row.slice(1).filter((cell) => typeof cell === 'number'));
}

describe('import dialog in the browser', { timeout: scaled(180_000) }, () => {
  let peer;
  let program;
  let browser;
  let folder;
  workbenchSuite({
    peer: influx1Peer,
    seed: (started) => influx1Query(started, `CREATE DATABASE "${DATABASE}"`),
    shots: SHOTS,
    folder: 'import',
    env: { TESSALINE_TEST_HOOKS: '1' },
    connections: (started) => [influx1Connection('e2e-import', 'e2e import', started.port)],
    connect: async (started) => {
      const connected = await started.ipc('connect_to_database', { connectionId: 'e2e-import' });
      assert.equal(connected.status, 200, JSON.stringify(connected.body));
    },
    page: false,
    open: (suite) => ({ peer, program, browser, folder } = suite),
    cleanup: ({ peer: started }) => influx1Query(started, `DROP DATABASE "${DATABASE}"`),
  });

  async function openPage(locale) {
    return openWorkbench(browser, program, { language: locale, locale });
  }

  async function openDialog(page, table, database = DATABASE) {
    const taken = await page.evaluate(
      ([target, measurement]) =>
        !document.dispatchEvent(
          new CustomEvent('open-table-import', {
            detail: { connectionId: 'e2e-import', database: target, table: measurement, dbType: 'influxdb' },
            cancelable: true,
          }),
        ),
      [database, table],
    );
    assert.ok(taken, 'a dialog host is on the page');
    const dialog = page.locator('[data-testid="table-import-dialog"]');
    await dialog.waitFor();
    return dialog;
  }

  async function chooseFile(page, dialog, name, content) {
    const file = path.join(folder, name);
    await writeFile(file, content);
    // Browser mode opens the browser's own file picker, whose file goes to the back end.
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      dialog.locator('[data-testid="import-select-file"]').click(),
    ]);
    await chooser.setFiles(file);
    await until(
      async () => (await dialog.locator('[data-testid="import-file-name"]').textContent()) === name,
      'the file is chosen',
    );
  }

  async function outcome(dialog) {
    const box = dialog.locator('[data-testid="import-outcome"]');
    await box.waitFor({ timeout: scaled(30_000) });
    return box.textContent();
  }

  it('imports a CSV file, a JSON file and typed line protocol, and nothing of a truncated file', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const page = await openPage('en-US');

    let csv = 'time,host,usage\n';
    for (let index = 0; index < 1200; index += 1) csv += `${1_700_000_000 + index},"h ${index % 3}",${index}.5\n`;
    let dialog = await openDialog(page, 'csv_file');
    await chooseFile(page, dialog, 'usage.csv', csv);
    await page.locator('[data-testid="import-precision"]').click();
    await page.getByRole('option', { name: 'Seconds (s)' }).click();
    await settled(page);
    await page.screenshot({ path: `${SHOTS}/import-dialog-file-light.png` });
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Imported 1200 points. The server now holds 1200 points in csv_file.');
    assert.equal(await count(peer, 'csv_file'), 1200);
    const first = await influx1Query(peer, 'SELECT * FROM "csv_file" LIMIT 1', DATABASE);
    assert.deepEqual(first.series[0].values[0], ['2023-11-14T22:13:20Z', 'h 0', 0.5]);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    dialog = await openDialog(page, 'json_file');
    await chooseFile(
      page,
      dialog,
      'points.json',
      JSON.stringify([
        { time: 1, v: 1 },
        { time: 2, v: 2, host: 'x' },
      ]),
    );
    assert.equal(await page.locator('[data-testid="import-format"]').textContent(), 'JSON');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Imported 2 points. The server now holds 2 points in json_file.');
    assert.equal(await count(peer, 'json_file'), 2);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    dialog = await openDialog(page, 'typed');
    await dialog.locator('#import-data').fill('typed,host=a v=1 1\ntyped,host=b v=2 2\n');
    await screenshotsInBothThemes(page, SHOTS, 'import-dialog-text');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Imported 2 points. The server now holds 2 points in typed.');
    assert.equal(await count(peer, 'typed'), 2);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    // CSV as a spreadsheet saves it: a byte-order mark, semicolons, blank lines; its whole numbers
    // and booleans land as the server's integers and booleans.
    dialog = await openDialog(page, 'typed_csv');
    await page.locator('[data-testid="import-format"]').click();
    await page.getByRole('option', { name: 'CSV' }).click();
    await dialog
      .locator('#import-data')
      .fill('\uFEFFtime;host;count;ok\n\n1700000000000000000;a;9007199254740993;true\n1700000001000000000;b;-2;F\n\n');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Imported 2 points. The server now holds 2 points in typed_csv.');
    const kinds = await influx1Query(peer, 'SHOW FIELD KEYS FROM "typed_csv"', DATABASE);
    assert.deepEqual(kinds.series[0].values, [
      ['count', 'integer'],
      ['ok', 'boolean'],
    ]);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    dialog = await openDialog(page, 'broken');
    await chooseFile(page, dialog, 'broken.csv', 'time,v\n1,1\n2,2\n3,"3');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Line 4: a quoted cell is not closed (the file may be cut off).');
    await page.screenshot({ path: `${SHOTS}/import-dialog-failed-light.png` });
    assert.equal(await count(peer, 'broken'), 0, 'a truncated file writes nothing');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  it('previews a CSV as it is read, takes a time column the user agrees to, and gives timeless rows their own times', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const page = await openPage('en-US');
    const rows = async (measurement) =>
      (await influx1Query(peer, `SELECT * FROM "${measurement}"`, DATABASE)).series?.[0]?.values ?? [];
    const asCsv = async (dialog, text) => {
      await page.locator('[data-testid="import-format"]').click();
      await page.getByRole('option', { name: 'CSV' }).click();
      await dialog.locator('#import-data').fill(text);
      await dialog.locator('[data-testid="import-preview"]').waitFor({ timeout: scaled(10_000) });
    };
    const kind = (dialog, index) => dialog.locator(`[data-testid="import-kind-${index}"]`);
    const choose = async (trigger, name) => {
      await trigger.click();
      await page.getByRole('option', { name, exact: true }).click();
      await page.getByRole('listbox').waitFor({ state: 'detached' });
    };

    // No time column: refused with the dialog's own words, then each row one second apart.
    let dialog = await openDialog(page, 'no_time');
    await asCsv(dialog, 'host,v\na,1\na,2\na,3');
    assert.equal(await kind(dialog, 0).textContent(), 'Tag');
    assert.equal(await kind(dialog, 1).textContent(), 'Number field');
    assert.equal(await dialog.locator('[data-testid="import-separator"]').textContent(), 'Comma (,)');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(
      await outcome(dialog),
      'No column is the time: choose one in the preview, or turn on “Give each row its own time”.',
    );
    assert.equal(await count(peer, 'no_time'), 0);
    await dialog.locator('#import-row-times').click();
    await choose(page.locator('[data-testid="import-precision"]'), 'Seconds (s)');
    await dialog.locator('#import-row-start').fill('2024-01-01T00:00:00Z');
    await screenshotsInBothThemes(page, SHOTS, 'import-dialog-row-times');
    await dialog.locator('[data-testid="import-submit"]').click();
    await until(async () => (await outcome(dialog)).startsWith('Imported'), 'the import ends');
    assert.equal(await outcome(dialog), 'Imported 3 points. The server now holds 3 points in no_time.');
    assert.deepEqual(await rows('no_time'), [
      ['2024-01-01T00:00:00Z', 'a', 1],
      ['2024-01-01T00:00:01Z', 'a', 2],
      ['2024-01-01T00:00:02Z', 'a', 3],
    ]);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    // JSON objects without a time take the same choice.
    dialog = await openDialog(page, 'json_no_time');
    await page.locator('[data-testid="import-format"]').click();
    await page.getByRole('option', { name: 'JSON' }).click();
    await dialog.locator('#import-data').fill('[{"host": "a", "v": 1}, {"host": "a", "v": 2}]');
    await dialog.locator('#import-row-times').click();
    await choose(page.locator('[data-testid="import-precision"]'), 'Milliseconds (ms)');
    await dialog.locator('#import-row-step').fill('500');
    await dialog.locator('#import-row-start').fill('2024-01-01T00:00:00Z');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Imported 2 points. The server now holds 2 points in json_no_time.');
    assert.deepEqual(await rows('json_no_time'), [
      ['2024-01-01T00:00:00Z', 'a', 1],
      ['2024-01-01T00:00:00.5Z', 'a', 2],
    ]);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    // A `ts` column of epoch milliseconds is the time, its unit read from its digits.
    dialog = await openDialog(page, 'epoch_ms');
    await asCsv(dialog, 'ts,v\n1704067200000,1\n1704067201000,2');
    assert.equal(await kind(dialog, 0).textContent(), 'Time');
    await until(
      async () => (await page.locator('[data-testid="import-precision"]').textContent()) === 'Milliseconds (ms)',
      'the unit follows the digits',
    );
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Imported 2 points. The server now holds 2 points in epoch_ms.');
    assert.deepEqual(await rows('epoch_ms'), [
      ['2024-01-01T00:00:00Z', 1],
      ['2024-01-01T00:00:01Z', 2],
    ]);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    // Dates under another name are offered as the time; the separator and the kinds can be changed.
    dialog = await openDialog(page, 'dated');
    await asCsv(dialog, 'day;host;v;junk\n2024-01-01;a;1;x\n2024-01-02;b;2;y');
    assert.equal(await dialog.locator('[data-testid="import-separator"]').textContent(), 'Semicolon (;)');
    await choose(dialog.locator('[data-testid="import-separator"]'), 'Comma (,)');
    await until(async () => (await dialog.locator('[data-testid^="import-kind-"]').count()) === 1, 'one column');
    await choose(dialog.locator('[data-testid="import-separator"]'), 'Semicolon (;)');
    await until(async () => (await dialog.locator('[data-testid^="import-kind-"]').count()) === 4, 'four columns');
    const suggestion = dialog.locator('[data-testid="import-time-suggestion"]');
    assert.equal(await suggestion.locator('span').textContent(), '“day” holds dates: use it as the time?');
    await dialog.locator('[data-testid="import-use-time"]').click();
    assert.equal(await kind(dialog, 0).textContent(), 'Time');
    await suggestion.waitFor({ state: 'detached' });
    await choose(kind(dialog, 1), 'Text field');
    await choose(kind(dialog, 3), 'Leave out');
    await screenshotsInBothThemes(page, SHOTS, 'import-dialog-preview');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await outcome(dialog), 'Imported 2 points. The server now holds 2 points in dated.');
    assert.deepEqual(await rows('dated'), [
      ['2024-01-01T00:00:00Z', 'a', 1],
      ['2024-01-02T00:00:00Z', 'b', 2],
    ]);
    const fields = await influx1Query(peer, 'SHOW FIELD KEYS FROM "dated"', DATABASE);
    assert.deepEqual(fields.series[0].values, [
      ['host', 'string'],
      ['v', 'integer'],
    ]);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  it('tells a write the server kept only part of in one sentence, under a toast that says so', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    // Points older than the database's retention are dropped by the server, the others kept.
    const SHORT = `${DATABASE}_short`;
    await influx1Query(peer, `CREATE DATABASE "${SHORT}" WITH DURATION 1h`);
    const cases = [
      {
        locale: 'en-US',
        sentence: (words) => `2 points written, 1 refused by the server: ${words}`,
        toast: '2 points written, 1 refused by the server.',
        failed: /Import failed/,
      },
      {
        locale: 'zh-CN',
        sentence: (words) => `已写入 2 个数据点，服务器拒绝了 1 个: ${words}`,
        toast: '已写入 2 个数据点，服务器拒绝了 1 个。',
        failed: /导入失败/,
      },
    ];
    try {
      for (const [index, row] of cases.entries()) {
        const page = await openPage(row.locale);
        const dialog = await openDialog(page, 'partial', SHORT);
        const now = BigInt(Date.now()) * 1_000_000n;
        const lines = `partial v=1 1\npartial v=2 ${now}\npartial v=3 ${now + 1n}`;
        await dialog.locator('#import-data').fill(lines);
        await dialog.locator('[data-testid="import-submit"]').click();
        const shown = await outcome(dialog);
        // The reason is the server's own words: those it answers to the same lines (the kept
        // points land on themselves again).
        const words = await serverWords(peer, lines, SHORT);
        assert.match(words, /^partial write: points beyond retention policy dropped=1$/);
        assert.equal(shown, row.sentence(words));
        const toast = page.locator('[data-sonner-toast]', { hasText: row.toast });
        await toast.waitFor({ timeout: scaled(10_000) });
        assert.doesNotMatch(await toast.textContent(), row.failed);
        await screenshotsInBothThemes(page, SHOTS, `import-dialog-partial-${row.locale}`);
        const kept = await influx1Query(peer, 'SELECT count(v) FROM "partial"', SHORT);
        assert.equal(kept.series[0].values[0][1], 2 * (index + 1));
        assert.deepEqual(page.pageErrors, []);
        await page.context().close();
      }
    } finally {
      await influx1Query(peer, `DROP DATABASE "${SHORT}"`);
    }
  });

  it("words a faulty line in the page's language, and writes nothing of it", async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const cases = [
      {
        locale: 'en-US',
        lines:
          'Line 2 is not valid line protocol: "x" is not a field value (a number, a whole number ending in i, true or false, or a quoted text).',
        cells: 'Line 3: The field v holds integer values; "abc" is not one.',
        quoted: 'Line 2: The field v holds integer values; "abc" is not one.',
        failed: 'Import failed: ',
      },
      {
        locale: 'zh-CN',
        lines: '第 2 行不是有效的行协议: “x”不是字段值（数字、以 i 结尾的整数、true 或 false，或带引号的文本）。',
        cells: '第 3 行: 字段 v 的值是整数，“abc”不是。',
        quoted: '第 2 行: 字段 v 的值是整数，“abc”不是。',
        failed: '导入失败: ',
      },
    ];
    for (const row of cases) {
      const page = await openPage(row.locale);
      const faulty = `faulty_${row.locale.replace('-', '_')}`;
      let dialog = await openDialog(page, faulty);
      await dialog.locator('#import-data').fill(`${faulty} v=1i 1\n${faulty} v=x 2\n${faulty} v=3i 3`);
      await dialog.locator('[data-testid="import-submit"]').click();
      assert.equal(await outcome(dialog), row.lines);
      await page
        .locator('[data-sonner-toast]', { hasText: row.failed + row.lines })
        .waitFor({ timeout: scaled(10_000) });
      await screenshotsInBothThemes(page, SHOTS, `import-dialog-faulty-line-${row.locale}`);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

      dialog = await openDialog(page, faulty);
      await page.locator('[data-testid="import-format"]').click();
      await page.getByRole('option', { name: 'CSV' }).click();
      await dialog.locator('#import-data').fill('time,v\n1,1\n2,abc\n3,3\n');
      await dialog.locator('[data-testid="import-submit"]').click();
      assert.equal(await outcome(dialog), row.cells);
      assert.equal(await count(peer, faulty), 0, 'a faulty line writes nothing');

      // A text value, which the back end gives in its quotes, is quoted once.
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });
      dialog = await openDialog(page, faulty);
      await dialog.locator('#import-data').fill(`${faulty} v=1i 1\n${faulty} v="abc" 2`);
      await dialog.locator('[data-testid="import-submit"]').click();
      assert.equal(await outcome(dialog), row.quoted);
      assert.equal(await count(peer, faulty), 0);
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    }
  });

  it('reads in Chinese on a Chinese page', async (t) => {
    if (!peer) return t.skip('influxd is not installed');
    const page = await openPage('zh-CN');
    await dialogInChinese(page, {
      open: (shown) => openDialog(shown, 'zh'),
      button: '[data-testid="import-submit"]',
      text: '导入',
      shots: SHOTS,
      name: 'import-dialog-zh',
    });
    // The preview and the row times in Chinese alone.
    const dialog = page.locator('[data-testid="table-import-dialog"]');
    await page.locator('[data-testid="import-format"]').click();
    await page.getByRole('option', { name: 'CSV' }).click();
    await dialog.locator('#import-data').fill('host,v\na,1\na,2');
    await dialog.locator('[data-testid="import-preview"]').waitFor({ timeout: scaled(10_000) });
    await dialog.locator('#import-row-times').click();
    assert.equal(await dialog.locator('[data-testid="import-kind-0"]').textContent(), '标签');
    assert.equal(await dialog.locator('[data-testid="import-kind-1"]').textContent(), '数值字段');
    assert.equal(await dialog.locator('[data-testid="import-separator"]').textContent(), '逗号 (,)');
    const words = (await dialog.locator('[data-testid="import-row-times"]').innerText()).replace(/[（(]ns[)）]/g, '');
    assert.doesNotMatch(words, /[A-Za-z]{2,}/, words);
    await screenshotsInBothThemes(page, SHOTS, 'import-dialog-preview-zh');
    await page.context().close();
  });
});

describe('import dialog on IoTDB', { timeout: scaled(240_000) }, () => {
  const GROUP = `root.e2eimport${process.pid}`;
  let peer;
  let program;
  let browser;
  let folder;
  const ask = async (query) => {
    const answer = await program.ipc('execute_query', {
      request: { connectionId: 'e2e-import-iot', database: GROUP, query },
    });
    return { ...answer, body: queryResultOf(answer.body) };
  };

  workbenchSuite({
    peer: () =>
      scriptPeer('iotdb', 'iotdb', ['port', 'username', 'password'], {
        install: true,
        timeout: scaled(180_000),
      }),
    folder: 'import-iot',
    env: { TESSALINE_TEST_HOOKS: '1' },
    connections: (started) => [iotdbConnection('e2e-import-iot', 'e2e import iot', started)],
    connect: async (started) => {
      await started.ipc('connect_to_database', { connectionId: 'e2e-import-iot' });
      const made = await started.ipc('create_iotdb_storage_group', {
        connectionId: 'e2e-import-iot',
        storageGroup: GROUP,
      });
      assert.equal(made.status, 200, JSON.stringify(made.body));
    },
    page: false,
    open: (suite) => ({ peer, program, browser, folder } = suite),
    cleanup: (suite) =>
      suite.program.ipc('delete_iotdb_storage_group', { connectionId: 'e2e-import-iot', storageGroup: GROUP }),
  });

  async function openDialog(locale, device) {
    const page = await openWorkbench(browser, program, { language: locale, locale });
    await page.evaluate(
      ([database, table]) =>
        document.dispatchEvent(
          new CustomEvent('open-table-import', {
            detail: { connectionId: 'e2e-import-iot', database, table, dbType: 'iotdb' },
            cancelable: true,
          }),
        ),
      [GROUP, `${GROUP}.${device}`],
    );
    const dialog = page.locator('[data-testid="table-import-dialog"]');
    await dialog.waitFor();
    return { page, dialog };
  }

  it('inserts typed CSV into the device, refuses JSON, and keeps a bad row from being reported done', async (t) => {
    if (!peer) return t.skip('IoTDB could not be installed');
    const { page, dialog } = await openDialog('en-US', 'pump');
    assert.equal(await page.locator('[data-testid="import-format"]').textContent(), 'CSV');
    assert.equal(await page.locator('[data-testid="import-precision"]').count(), 0);
    let csv = 'Time,pressure,running,label\n';
    for (let index = 0; index < 1500; index += 1)
      csv += `${1_700_000_000_000 + index},${index}.25,${index % 2 === 0},"p ${index}"\n`;
    await dialog.locator('#import-data').fill(csv);
    await screenshotsInBothThemes(page, SHOTS, 'import-dialog-iotdb');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(
      await dialog.locator('[data-testid="import-outcome"]').textContent(),
      `Imported 1500 points. The server now holds 1500 points in ${GROUP}.pump.`,
    );
    const counted = await ask(`SELECT count(pressure) FROM ${GROUP}.pump`);
    assert.deepEqual(counted.body.data, [[1500]]);
    const first = await ask(`SELECT pressure, running, label FROM ${GROUP}.pump LIMIT 1`);
    assert.deepEqual(first.body.data, [[1_700_000_000_000, 0.25, true, 'p 0']]);
    await dialog.waitFor({ state: 'detached', timeout: scaled(5_000) });

    // A JSON file switches the format and is refused; a value that does not fit its series fails
    // its line and nothing of that batch is written.
    await page.evaluate((group) => {
      document.dispatchEvent(
        new CustomEvent('open-table-import', {
          detail: { connectionId: 'e2e-import-iot', database: group, table: `${group}.pump`, dbType: 'iotdb' },
          cancelable: true,
        }),
      );
    }, GROUP);
    const again = page.locator('[data-testid="table-import-dialog"]');
    await again.waitFor();
    const file = path.join(folder, 'points.json');
    await writeFile(file, '[{"time": 1, "pressure": 1}]');
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      again.locator('[data-testid="import-select-file"]').click(),
    ]);
    await chooser.setFiles(file);
    await until(async () => (await page.locator('[data-testid="import-format"]').textContent()) === 'JSON', 'JSON');
    await again.locator('[data-testid="import-submit"]').click();
    assert.equal(
      await again.locator('[data-testid="import-outcome"]').textContent(),
      'IoTDB devices import CSV only: choose the CSV format or a .csv file.',
    );
    await again.getByRole('button', { name: 'Clear file' }).click();
    await page.locator('[data-testid="import-format"]').click();
    await page.getByRole('option', { name: 'CSV' }).click();
    await again.locator('#import-data').fill('time,pressure\n2000000000000,1\n2000000000001,high');
    await again.locator('[data-testid="import-submit"]').click();
    assert.equal(
      await again.locator('[data-testid="import-outcome"]').textContent(),
      'Line 3: The value "high" of pressure cannot be stored as DOUBLE.',
    );
    // A time cell is never statement text.
    await again.locator('#import-data').fill('time,pressure\n1) DELETE TIMESERIES root.** --,1');
    await again.locator('[data-testid="import-submit"]').click();
    await until(
      async () => (await again.locator('[data-testid="import-outcome"]').textContent()).includes('is not a time'),
      'the time is refused',
    );
    const late = await ask(`SELECT count(pressure) FROM ${GROUP}.pump WHERE time >= 2000000000000`);
    assert.deepEqual(late.body.data, [[0]]);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  it('reads in Chinese on a Chinese page', async (t) => {
    if (!peer) return t.skip('IoTDB could not be installed');
    const { page, dialog } = await openDialog('zh-CN', 'zh');
    await dialog.locator('#import-data').fill('time,v\nx,1');
    await dialog.locator('[data-testid="import-submit"]').click();
    assert.equal(await dialog.locator('[data-testid="import-outcome"]').textContent(), '第 2 行: “x”不是时间。');
    await screenshotsInBothThemes(page, SHOTS, 'import-dialog-iotdb-zh');
    await page.context().close();
  });
});
