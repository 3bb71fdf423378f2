// The statement commands of the real program in browser mode, called over its IPC against the real
// InfluxDB 1.x: CREATE DATABASE, INSERT, SELECT back, the guard with the default switches, the
// history (passwords redacted), batches and statements in parallel on one and on two connections.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { access, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';

import { scaled, startProgram } from './program.mjs';

const INFLUXD = '/usr/bin/influxd';
const DB = 'e2e_query';

/** The shared peer without authentication (ctest), or a server of our own. */
async function influxPeer() {
  const shared = process.env.TESSALINE_PEERS;
  if (shared) {
    const line = await readFile(path.join(shared, 'influxdb1', 'peer'), 'utf8').catch(() => null);
    if (line) return { port: Number(line.trim().split(' ')[0]), stop: async () => {} };
  }
  const child = spawn('bash', ['tests/peers/influxdb1.sh'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`influxdb1.sh ended with ${code}`)));
  });
  return {
    port: Number(line.trim().split(' ')[0]),
    stop: () =>
      new Promise((resolve) => {
        child.once('exit', resolve);
        child.stdin.end();
      }),
  };
}

async function backendLog(home) {
  const folder = path.join(home, '.local', 'share', 'tessaline', 'logs');
  const names = await readdir(folder).catch(() => []);
  const texts = await Promise.all(names.map((name) => readFile(path.join(folder, name), 'utf8')));
  return texts.join('\n');
}

describe('statements in browser mode', { timeout: scaled(120_000) }, async () => {
  const installed = await access(INFLUXD).then(
    () => true,
    () => false,
  );
  let program;
  let peer;

  async function value(command, args) {
    const answer = await program.ipc(command, args);
    assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
    return answer.body;
  }
  async function refusal(command, args) {
    const answer = await program.ipc(command, args);
    assert.notEqual(answer.status, 200, `${command} was answered: ${JSON.stringify(answer.body)}`);
    return String(answer.body);
  }
  const query = (connectionId, text, database = DB) => ({ request: { connectionId, database, query: text } });

  before(async () => {
    if (!installed) return;
    peer = await influxPeer();
    program = await startProgram({ env: { TESSALINE_LOG: 'debug' } });
    for (const id of ['q1', 'q2']) {
      const config = { id, name: id, host: '127.0.0.1', port: peer.port, ssl: false, timeout: 10, version: '1.8' };
      assert.equal(await value('create_connection', { config }), id);
      await value('connect_to_database', { connectionId: id });
    }
  });

  after(async () => {
    await program?.stop();
    await peer?.stop();
  });

  it('creates, writes, reads back and refuses', { skip: !installed && 'influxd is not installed' }, async () => {
    assert.equal((await value('execute_query', query('q1', `CREATE DATABASE ${DB}`, null))).sqlType, 'CREATE');
    const one = await value('execute_query', query('q1', 'INSERT cpu,host=a value=1 1600000000000000000'));
    assert.equal(one.rowCount, 1);
    assert.equal(one.sqlType, 'INSERT');
    const two = await value(
      'execute_query',
      query('q1', 'INSERT cpu,host=b value=2 1600000000000000000;INSERT cpu,host=c value=3 1600000001000000000'),
    );
    assert.equal(two.rowCount, 2);

    const grouped = await value('execute_query', query('q1', 'SELECT value FROM cpu GROUP BY host'));
    assert.equal(grouped.sqlType, 'SELECT_GROUP');
    assert.deepEqual(
      grouped.results[0].series.map((series) => series.tags.host),
      ['a', 'b', 'c'],
    );
    assert.equal(grouped.rowCount, 3);

    assert.match(
      await refusal('execute_query', query('q1', "DELETE FROM cpu WHERE host='a'")),
      /^查询验证失败: DELETE语句已被禁用/,
    );
    assert.match(
      await refusal('execute_query', query('q1', 'DROP MEASUREMENT cpu')),
      /^查询验证失败: DROP语句已被禁用/,
    );
    assert.equal(
      await refusal('execute_query', query('q1', 'SELECT * FROM cpu;DROP MEASUREMENT cpu')),
      '查询验证失败: 查询包含潜在危险的操作: ; DROP',
    );
    assert.equal(
      (await value('execute_query', query('q1', 'SELECT value FROM cpu'))).rowCount,
      3,
      'nothing was dropped',
    );
    assert.equal(await refusal('execute_query', query('nobody', 'SELECT 1')), "获取连接失败: 连接 'nobody' 不存在");

    // Completion: keywords first, then the server's names in their own letter case.
    const all = await value('get_query_suggestions', { connectionId: 'q1', partialQuery: '' });
    assert.equal(all.length, 20);
    assert.equal(all[18], 'SHOW STATS');
    assert.deepEqual(await value('get_query_suggestions', { connectionId: 'q1', database: DB, partialQuery: 'CP' }), [
      'cpu',
    ]);
    assert.equal((await value('get_query_suggestions', { connectionId: 'nobody', partialQuery: 'sh' })).length, 10);

    const secret = 'pw-e2e-7f3a';
    await value('execute_query', query('q1', `CREATE USER e2e_user WITH PASSWORD '${secret}'`));
    const history = await value('get_query_history', { connectionId: 'q1', limit: 100 });
    assert.ok(
      history.some((entry) => entry.query === "CREATE USER e2e_user WITH PASSWORD '***'"),
      JSON.stringify(history),
    );
    assert.ok(!JSON.stringify(history).includes(secret), 'the history holds the password');
    assert.ok(!(await backendLog(program.home)).includes(secret), 'the log holds the password');

    const batch = await refusal('execute_batch_queries', {
      request: {
        connectionId: 'q1',
        database: DB,
        queries: ['INSERT batch,k=1 v=1 1000000000', 'DROP MEASUREMENT batch', 'INSERT batch,k=3 v=3 1000000000'],
      },
    });
    assert.match(batch, /^第 2 条查询验证失败: DROP语句已被禁用/);
    assert.equal((await value('execute_query', query('q1', 'SELECT * FROM batch'))).rowCount, 1);
  });

  it(
    'sends a large batch answer on in pieces, ending it with a later failure',
    { skip: !installed && 'influxd is not installed' },
    async () => {
      await value('execute_query', query('q1', `CREATE DATABASE ${DB}`, null));
      const lines = Array.from(
        { length: 40_000 },
        (_, index) =>
          `big,host=h${index % 2} value=${index * 0.5},text="t ${index}" ${1_000_000_000 + index * 1_000_000_000}`,
      ).join('\n');
      await value('write_data', {
        request: { connection_id: 'q1', database: DB, measurement: 'big', format: 'LineProtocol', data: lines },
      });
      const call = (queries) =>
        fetch(`${program.origin}/ipc/execute_batch_queries`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
          body: JSON.stringify({ request: { connectionId: 'q1', database: DB, queries } }),
        });
      const answered = await call(['SELECT * FROM big', 'SELECT count(value) FROM big']);
      assert.equal(answered.status, 200);
      assert.notEqual(answered.headers.get('X-Ipc-Streamed'), null, 'sent on in pieces');
      const [rows, count] = JSON.parse(await answered.text());
      assert.equal(rows.rowCount, 40_000);
      assert.deepEqual(rows.results, (await value('execute_query', query('q1', 'SELECT * FROM big'))).results);
      assert.equal(count.results[0].series[0].values[0][1], 40_000);

      // The page reads the last member as the call's failure: its record, with the text the call fails with whole.
      const failed = await call(['SELECT * FROM big', 'SELECT value FROM big WHERE']);
      assert.equal(failed.status, 200);
      assert.notEqual(failed.headers.get('X-Ipc-Streamed'), null);
      const text = await failed.text();
      const at = text.lastIndexOf(',"streamError":');
      assert.ok(at > 0 && text.endsWith('}'), text.slice(-300));
      const failure = JSON.parse(text.slice(at + ',"streamError":'.length, -1));
      assert.match(failure.message, /^第 2 条查询执行失败: /);
      assert.equal(failure.key, 'statement_failed');
      assert.ok(Array.isArray(failure.causes) && failure.causes.length > 0, JSON.stringify(failure));
      assert.match(
        await refusal('execute_batch_queries', {
          request: {
            connectionId: 'q1',
            database: DB,
            queries: ['SELECT count(value) FROM big', 'SELECT value FROM big WHERE'],
          },
        }),
        /^第 2 条查询执行失败: /,
      );
    },
  );

  it(
    'runs 20 statements in parallel on one connection and on two',
    { skip: !installed && 'influxd is not installed' },
    async () => {
      await value('execute_query', query('q1', `CREATE DATABASE ${DB}`, null));
      for (const ids of [['q1'], ['q1', 'q2']]) {
        const calls = Array.from({ length: 20 }, (_, index) =>
          value(
            'execute_query',
            query(ids[index % ids.length], `SELECT value FROM cpu WHERE host = 'a' LIMIT ${index + 1}`),
          ),
        );
        const answers = await Promise.all(calls);
        for (const answer of answers) assert.equal(answer.sqlType, 'SELECT');
      }
      const listed = await value('get_query_history', { connectionId: 'q2', limit: 1000 });
      assert.equal(listed.filter((entry) => entry.query.startsWith('SELECT value FROM cpu WHERE')).length, 10);
    },
  );
});
