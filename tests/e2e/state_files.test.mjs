// The program's state files and the page's arguments in browser mode, against the real back end:
// an argument nested too deep is refused and the program keeps answering, and damaged state files
// at start are set aside, logged (lines from before the log file existed included) and reported
// to the page, while new changes are saved at once.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchBrowser, openWorkbench, scaled, screenshotsInBothThemes, startProgram, until } from './program.mjs';

describe('arguments nested too deep', { timeout: scaled(60_000) }, () => {
  let program;
  before(async () => {
    program = await startProgram();
  });
  after(async () => program?.stop());

  for (const [name, depth] of [
    ['80 kB', 40_000],
    ['2 MB', 1_000_000],
  ]) {
    it(`refuses a ${name} update_dashboard body and keeps answering`, async () => {
      const body = `{"dashboardId":"x","updates":{"variables":${'['.repeat(depth)}${']'.repeat(depth)}}}`;
      const answer = await program.ipc('update_dashboard', body);
      assert.equal(answer.status, 400);
      assert.equal(answer.body, '参数嵌套过深: 超过 128 层');
      assert.equal((await program.ipc('get_dashboards')).status, 200);
      assert.ok(program.isRunning());
    });
  }
});

describe('damaged state files at start', { timeout: scaled(60_000) }, () => {
  let program;
  let home;
  const config = () => path.join(home, 'config', 'tessaline');
  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), 'tessaline-state-'));
    await mkdir(config(), { recursive: true });
    await writeFile(path.join(config(), 'connections.json'), '{"connections": [ oops');
    await writeFile(path.join(config(), 'connections.json.bak'), 'an earlier copy');
    await writeFile(path.join(config(), 'user_preferences.json'), 'not json');
    await writeFile(path.join(config(), 'app_settings.json'), '{"general": 5');
    program = await startProgram({
      env: { XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data') },
    });
  });
  after(async () => {
    await program?.stop();
    await rm(home, { recursive: true, force: true });
  });

  it('sets each aside, keeps earlier copies and tells the page where they are', async () => {
    // The connections are read just after start; their notice waits like the others until asked.
    // The earlier copy is moved before the file is and the notice posted, so the loader's own
    // failure line, logged after all of it, is what is waited for.
    const log = path.join(home, 'data', 'tessaline', 'logs', 'backend.log');
    await until(
      async () => (await readFile(log, 'utf8').catch(() => '')).includes('加载连接配置失败'),
      'the connections set aside',
    );
    const answer = await program.ipc('get_pending_notifications');
    assert.equal(answer.status, 200);
    const notices = answer.body;
    const titles = notices.map((notice) => notice.title).sort();
    assert.deepEqual(titles, [
      '无法读取app_settings.json',
      '无法读取connections.json',
      '无法读取user_preferences.json',
    ]);
    const connections = notices.find((notice) => notice.title === '无法读取connections.json');
    assert.match(connections.message, new RegExp(`${path.join(config(), 'connections.json.bak')}$`));
    assert.equal(connections.notification_type, 'system_alert');
    assert.equal(await readFile(path.join(config(), 'connections.json.bak'), 'utf8'), '{"connections": [ oops');
    assert.equal(await readFile(path.join(config(), 'connections.json.bak.1'), 'utf8'), 'an earlier copy');
    assert.ok((await readdir(config())).includes('user_preferences.json.bak'));
  });

  it('saves a new connection at once', async () => {
    const created = await program.ipc('create_connection', {
      config: { id: 'c1', name: 'after repair', host: '127.0.0.1', port: 8086, ssl: false, timeout: 2 },
    });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const saved = JSON.parse(await readFile(path.join(config(), 'connections.json'), 'utf8'));
    assert.equal(saved.connections.length, 1);
  });

  it('writes the reasons, from before the log file existed too, to backend.log', async () => {
    const log = await readFile(path.join(home, 'data', 'tessaline', 'logs', 'backend.log'), 'utf8');
    assert.match(log, /无法读取app_settings\.json: .*已移至/);
    assert.match(log, /无法读取user_preferences\.json: .*已移至/);
    assert.match(log, /无法读取connections\.json: .*已移至/);
  });
});

describe('the page after a damaged connections file', { timeout: scaled(90_000) }, () => {
  let program;
  let browser;
  let home;
  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), 'tessaline-state-page-'));
    await mkdir(path.join(home, 'config', 'tessaline'), { recursive: true });
    await writeFile(path.join(home, 'config', 'tessaline', 'connections.json'), '{"connections": [ oops');
    program = await startProgram({ env: { XDG_CONFIG_HOME: path.join(home, 'config') } });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
    await rm(home, { recursive: true, force: true });
  });

  it('shows a notification record saying where the copy is', async () => {
    const copy = path.join(home, 'config', 'tessaline', 'connections.json.bak');
    await until(async () => (await readdir(path.dirname(copy))).includes('connections.json.bak'), 'the copy');
    const page = await openWorkbench(browser, program);
    await page.getByTestId('function-notifications').click();
    await page.getByTestId('notification-center').waitFor();
    const record = page
      .locator('[data-testid="notification-record"]')
      .filter({ has: page.getByTestId('notification-title').getByText('无法读取connections.json', { exact: true }) });
    await record.waitFor();
    assert.match(await record.getByTestId('notification-message').innerText(), new RegExp(`${copy}$`));
    if (process.env.SHOTS) await screenshotsInBothThemes(page, process.env.SHOTS, 'set-aside-notice');
    assert.deepEqual(page.pageErrors, []);
  });
});
