// The settings side of the real program in browser mode: the menu commands without a native
// menu, preferences that survive a restart, and a settings export imported again, with the file
// dialogs answered by the test hooks, against the real InfluxDB 1.x with authentication.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { access, mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';

import { scaled, startProgram } from './program.mjs';

const INFLUXD = '/usr/bin/influxd';

/** "PORT USER PASSWORD" of the shared peer with authentication (ctest), or of a server of our own. */
async function influxAuthPeer() {
  const parse = (line) => {
    const [port, username, password] = line.trim().split(' ');
    return { port: Number(port), username, password };
  };
  const shared = process.env.TESSALINE_PEERS;
  if (shared) {
    const line = await readFile(path.join(shared, 'influxdb1_auth', 'peer'), 'utf8').catch(() => null);
    if (line) return { ...parse(line), stop: async () => {} };
  }
  const child = spawn('bash', ['tests/peers/influxdb1.sh', '--auth'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`influxdb1.sh ended with ${code}`)));
  });
  return {
    ...parse(line),
    stop: () => new Promise((resolve) => {
      child.once('exit', resolve);
      child.stdin.end();
    }),
  };
}

/** The answer the next file dialog gives: a path, or null for a cancelled dialog. */
async function answerNextDialog(program, answer) {
  const response = await fetch(`${program.origin}/test/dialog`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
    body: JSON.stringify(answer),
  });
  assert.equal(response.status, 200, await response.text());
}

describe('settings in browser mode', { timeout: scaled(60_000) }, () => {
  let configHome;

  before(async () => {
    configHome = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-config-'));
  });

  after(async () => {
    await rm(configHome, { recursive: true, force: true });
  });

  it('builds the menu for the page although none is shown', async () => {
    const program = await startProgram({ env: { XDG_CONFIG_HOME: configHome } });
    try {
      for (const language of ['en-US', 'zh-CN', '']) {
        const started = Date.now();
        assert.deepEqual(await program.ipc('update_menu_language', { language }), { status: 200, body: null });
        assert.ok(Date.now() - started >= 50, 'the switch waits its pause');
      }
      assert.deepEqual(await program.ipc('rebuild_native_menu'), { status: 200, body: null });
      assert.deepEqual(await program.ipc('update_menu_language', {}), {
        status: 400,
        body: 'invalid args `language` for command `update_menu_language`: command update_menu_language missing required key language',
      });
    } finally {
      await program.stop();
    }
  });

  it('keeps saved preferences across a restart', async () => {
    const first = await startProgram({ env: { XDG_CONFIG_HOME: configHome } });
    let saved;
    try {
      const defaults = await first.ipc('get_user_preferences');
      assert.equal(defaults.status, 200);
      assert.deepEqual(defaults.body.workspace.panel_positions, { 'bottom-panel': 40, 'left-panel': 25 });
      saved = structuredClone(defaults.body);
      saved.workspace.layout = 'compact';
      saved.accessibility.high_contrast = true;
      // Two quick updates, as a page sends them: the second one is the state to keep.
      const quick = structuredClone(saved);
      quick.workspace.layout = 'spacious';
      assert.deepEqual(await first.ipc('update_user_preferences', { preferences: quick }), { status: 200, body: null });
      assert.deepEqual(await first.ipc('update_user_preferences', { preferences: saved }), { status: 200, body: null });
    } finally {
      await first.stop();
    }
    const file = JSON.parse(await readFile(path.join(configHome, 'tessaline', 'user_preferences.json'), 'utf8'));
    assert.equal(file.workspace.layout, 'compact');

    const second = await startProgram({ env: { XDG_CONFIG_HOME: configHome } });
    try {
      assert.deepEqual(await second.ipc('get_user_preferences'), { status: 200, body: saved });
    } finally {
      await second.stop();
    }
  });

  it('imports its own export: settings, preferences and a connection that still logs in', async (t) => {
    if (!(await access(INFLUXD).then(() => true, () => false))) return t.skip('influxd is not installed');
    const peer = await influxAuthPeer();
    const program = await startProgram({ env: { TESSALINE_TEST_HOOKS: '1' } });
    const value = async (command, args) => {
      const answer = await program.ipc(command, args);
      assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
      return answer.body;
    };
    const statement = async (query) => {
      await value('connect_to_database', { connectionId: 'auth' });
      return JSON.stringify(await value('execute_query', { request: { connectionId: 'auth', database: null, query } }));
    };
    const databases = () => statement('SHOW DATABASES');
    try {
      const config = {
        id: 'auth', name: '认证连接', host: '127.0.0.1', port: peer.port, ssl: false, timeout: 10,
        version: '1.8', username: peer.username, password: peer.password,
      };
      assert.equal(await value('create_connection', { config }), 'auth');
      await statement('CREATE DATABASE e2e_settings');
      assert.match(await databases(), /e2e_settings/);
      const settings = await value('get_app_settings');
      settings.editor.font_size = 17;
      assert.equal(await value('update_app_settings', { newSettings: settings }), null);

      const file = path.join(program.home, 'exported.json');
      await answerNextDialog(program, file);
      assert.equal(await value('export_settings'), null);
      assert.equal((await stat(file)).mode & 0o777, 0o600);
      const exported = JSON.parse(await readFile(file, 'utf8'));
      assert.equal(exported.connections.length, 1);
      assert.notEqual(exported.connections[0].password, peer.password, 'secrets leave only in stored form');

      // Lose the connection and the change, then take them back from the file.
      await value('delete_connection', { connectionId: 'auth' });
      await value('reset_app_settings');
      await answerNextDialog(program, file);
      const imported = await value('import_settings');
      assert.equal(imported.editor.font_size, 17);
      assert.deepEqual(await value('get_app_settings'), imported);
      assert.deepEqual((await value('get_connections')).map((c) => c.id), ['auth']);
      assert.match(await databases(), /e2e_settings/, 'the imported password logs in');

      await answerNextDialog(program, null);
      assert.deepEqual(await program.ipc('import_settings'), { status: 400, body: '用户取消了导入操作' });
    } finally {
      await program.stop();
      await peer.stop();
    }
  });
});
