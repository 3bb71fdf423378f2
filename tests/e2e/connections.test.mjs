// The connection commands of the real program in browser mode, called through the page's bridge in
// Chromium against the real InfluxDB 1.x server (with authentication): create, read, update,
// status, connect, information, the health monitor and its events, disconnect and delete. No
// answer, event or log line may carry the password.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { access, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';

import { callBridge, closedPort, launchBrowser, listenInPage, openPage, receivedEvents, scaled, startProgram } from './program.mjs';

const INFLUXD = '/usr/bin/influxd';

/** "PORT USER PASSWORD" of the shared peer (ctest) or of a server of our own (closed with its stdin). */
async function influxPeer() {
  const shared = process.env.TESSALINE_PEERS;
  if (shared) {
    const line = await readFile(path.join(shared, 'influxdb1_auth', 'peer'), 'utf8').catch(() => null);
    if (line) return { ...parsePeer(line), stop: async () => {} };
  }
  const child = spawn('bash', ['tests/peers/influxdb1.sh', '--auth'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`influxdb1.sh ended with ${code}`)));
  });
  return {
    ...parsePeer(line),
    stop: () => new Promise((resolve) => {
      child.once('exit', resolve);
      child.stdin.end();
    }),
  };
}

function parsePeer(line) {
  const [port, username, password] = line.trim().split(' ');
  return { port: Number(port), username, password };
}

async function backendLog(home) {
  const folder = path.join(home, '.local', 'share', 'tessaline', 'logs');
  const names = await readdir(folder).catch(() => []);
  const texts = await Promise.all(names.map((name) => readFile(path.join(folder, name), 'utf8')));
  return texts.join('\n');
}

describe('connections in browser mode', { timeout: scaled(120_000) }, async () => {
  const installed = await access(INFLUXD).then(() => true, () => false);
  let program;
  let browser;
  let page;
  let peer;
  const answers = [];

  async function call(command, args) {
    const outcome = await callBridge(page, 'safeInvoke', command, args);
    answers.push(JSON.stringify(outcome));
    return outcome;
  }
  async function value(command, args) {
    const outcome = await call(command, args);
    assert.equal(outcome.ok, true, `${command}: ${outcome.error}`);
    return outcome.value;
  }

  before(async () => {
    if (!installed) return;
    peer = await influxPeer();
    // Debug records, so that the secret check covers every line the service writes.
    program = await startProgram({ env: { TESSALINE_LOG: 'debug' } });
    browser = await launchBrowser();
    page = await openPage(browser, program.url);
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await peer?.stop();
  });

  it('goes the whole road of an InfluxDB connection', { skip: !installed && 'influxd is not installed' }, async (t) => {
    const config = {
      id: 'e2e-1', name: 'E2E 一', host: '127.0.0.1', port: peer.port, ssl: false, timeout: 3,
      connectionTimeout: 3, username: peer.username, password: peer.password,
    };
    assert.equal(await value('create_connection', { config }), 'e2e-1');
    const stored = await value('get_connection', { connectionId: 'e2e-1' });
    assert.equal(stored.password ?? null, null);
    assert.equal(stored.name, 'E2E 一');
    assert.equal((await value('get_connection_status', { connectionId: 'e2e-1' })) ?? null, null);

    // Update without the password: the stored one stays and still logs in.
    const { password, ...withoutPassword } = config;
    assert.equal((await value('update_connection', { config: { ...withoutPassword, name: 'E2E 二' } })) ?? null, null);
    assert.equal((await value('get_connection_status', { connectionId: 'e2e-1' })).status, 'disconnected');
    assert.equal((await value('test_connection', { connectionId: 'e2e-1' })).success, true);

    assert.equal((await value('connect_to_database', { connectionId: 'e2e-1' })) ?? null, null);
    assert.equal((await value('get_connection_status', { connectionId: 'e2e-1' })).status, 'connected');
    const info = await value('get_connection_info', { connectionId: 'e2e-1' });
    assert.equal(info.name, 'E2E 二');
    assert.equal(info.serverInfo?.type, 'influxdb', JSON.stringify(info));
    assert.match(JSON.stringify(info.serverInfo.diagnostics), /build/);
    // The version as the server's own /ping names it.
    const ping = await fetch(`http://127.0.0.1:${peer.port}/ping`);
    assert.equal(info.serverInfo.version, ping.headers.get('x-influxdb-version'), JSON.stringify(info.serverInfo));

    // The monitor's events reach the page; a connection whose server is gone is reported so.
    const closed = await closedPort();
    t.after(closed.release);
    const gone = closed.port;
    assert.equal(await value('create_connection', { config: { id: 'e2e-gone', name: 'gone', host: '127.0.0.1', port: gone, ssl: false, timeout: 2, version: '1.8' } }), 'e2e-gone');
    assert.equal(await value('establish_connection', { connectionId: 'e2e-gone' }), true);
    await listenInPage(page, 'connection_health_update');
    assert.equal((await value('start_connection_monitoring', { intervalSeconds: 1 })) ?? null, null);
    const events = await receivedEvents(page, 'connection_health_update', { count: 2, timeout: scaled(15_000) });
    const byId = Object.fromEntries(events.map((event) => [event.payload.connection_id, event.payload]));
    assert.equal(byId['e2e-1']?.health.success, true, JSON.stringify(events));
    assert.equal(byId['e2e-gone']?.health.success, false);
    assert.equal(byId['e2e-gone'].health.error, '连接被拒绝，请检查服务器地址和端口');
    assert.equal((await value('stop_connection_monitoring')) ?? null, null);

    assert.equal((await value('disconnect_from_database', { connectionId: 'e2e-1' })) ?? null, null);
    assert.equal((await value('get_connection_status', { connectionId: 'e2e-1' })).status, 'disconnected');
    const pool = await call('get_connection_pool_stats', { connectionId: 'e2e-1' });
    assert.deepEqual(pool.ok, false);
    assert.equal(pool.error, '获取连接池统计信息失败: 连接池不存在: e2e-1');

    assert.equal((await value('delete_connection', { connectionId: 'e2e-1' })) ?? null, null);
    assert.equal((await value('delete_connection', { connectionId: 'e2e-gone' })) ?? null, null);
    assert.deepEqual(await value('get_connections'), []);

    for (const answer of answers) assert.ok(!answer.includes(peer.password), `an answer holds the password: ${answer}`);
    const log = await backendLog(program.home);
    assert.match(log, /连接 'E2E 二' 更新成功/);
    assert.ok(!log.includes(peer.password), 'the log holds the password');
  });
});

describe('saved connections at start-up', { timeout: scaled(60_000) }, () => {
  const saved = JSON.stringify({
    connections: [{ id: 'kept', name: 'kept', host: '127.0.0.1', port: 8086, ssl: false, timeout: 5 }],
    version: '1.0.0',
    created_at: '2024-01-01T00:00:00Z',
    updated_at: '2024-01-01T00:00:00Z',
  });

  async function startWith(fileText) {
    const { mkdtemp, mkdir, writeFile } = await import('node:fs/promises');
    const { tmpdir } = await import('node:os');
    const config = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-config-'));
    await mkdir(path.join(config, 'tessaline'), { recursive: true });
    const file = path.join(config, 'tessaline', 'connections.json');
    await writeFile(file, fileText);
    const program = await startProgram({ env: { XDG_CONFIG_HOME: config } });
    return { program, file };
  }

  async function eventually(check, timeout = scaled(5_000)) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const result = await check();
      if (result || Date.now() > deadline) return result;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  it('loads them without connecting', async () => {
    const { program } = await startWith(saved);
    try {
      const listed = await eventually(async () => {
        const { body } = await program.ipc('get_connections');
        return body?.length === 1 ? body : null;
      });
      assert.equal(listed?.[0]?.id, 'kept');
      assert.deepEqual((await program.ipc('get_connection_count')).body, 0);
      assert.deepEqual((await program.ipc('get_connection_status', { connectionId: 'kept' })).body, null);
    } finally {
      await program.stop();
    }
  });

  it('keeps a file it could not read aside and saves new connections at once', async () => {
    const broken = '{"connections": [ oops';
    const { program, file } = await startWith(broken);
    try {
      const created = await eventually(async () => {
        const answer = await program.ipc('create_connection', {
          config: { id: 'n', name: 'n', host: 'h', port: 1, ssl: false, timeout: 1 },
        });
        return answer.status === 200 ? answer : null;
      });
      assert.ok(created, 'the new connection is saved');
      assert.equal(await readFile(`${file}.bak`, 'utf8'), broken);
      const saved = JSON.parse(await readFile(file, 'utf8'));
      assert.equal(JSON.stringify(saved).includes('"n"'), true);
    } finally {
      await program.stop();
    }
  });
});
