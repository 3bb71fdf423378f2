// The detection commands of the real program in browser mode, called over its IPC endpoint as the
// page calls them, with the program's own detector (its set-up step) and real time limits.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';

import { closedPort, scaled, startProgram } from './program.mjs';

describe('database detection', { timeout: scaled(60_000) }, () => {
  let program;
  let influx2;
  const seen = [];

  before(async () => {
    program = await startProgram();
    // Answers as a 2.x server does: a 204 ping with its version header.
    influx2 = http.createServer((request, response) => {
      seen.push(`${request.method} ${request.url}`);
      if (request.url === '/ping') response.writeHead(204, { 'X-Influxdb-Version': 'v2.7.4' });
      else response.writeHead(404);
      response.end();
    });
    await new Promise((resolve) => influx2.listen(0, '127.0.0.1', resolve));
  });

  after(async () => {
    await program?.stop();
    await new Promise((resolve) => (influx2 ? influx2.close(resolve) : resolve()));
  });

  /** The answer's text as sent, so that its key order can be checked. */
  async function callText(command, args) {
    const answer = await program.raw({
      method: 'POST',
      path: `/ipc/${command}`,
      headers: { Host: `127.0.0.1:${program.port}`, 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
      body: JSON.stringify(args),
    });
    return answer;
  }

  it('lists the detectable kinds', async () => {
    const answer = await program.ipc('get_supported_database_types');
    assert.deepEqual(answer, { status: 200, body: ['influxdb1', 'influxdb2', 'influxdb3', 'iotdb'] });
  });

  it('finds a 2.x server by its ping header and answers in the declared key order', async () => {
    const port = influx2.address().port;
    assert.deepEqual(await program.ipc('quick_detect_database_type', { host: '127.0.0.1', port }), { status: 200, body: 'influxdb2' });
    const answer = await callText('detect_database_version', { request: { host: '127.0.0.1', port } });
    assert.equal(answer.status, 200);
    assert.equal(
      answer.body.replace(/"detection_time_ms":\d+/, '"detection_time_ms":0'),
      '{"success":true,"result":{"success":true,"version_info":{"database_type":"InfluxDB","version":"v2.7.4",' +
        '"major_version":2,"minor_version":7,"patch_version":4,"detected_type":"influxdb2",' +
        '"api_endpoints":["/health","/api/v2/query","/api/v2/buckets"],"supported_features":["Flux","InfluxQL","HTTP API v2"]},' +
        '"error_message":null,"detection_time_ms":0,"tried_methods":["influxdb1_ping"]},"error":null}',
    );
    assert.ok(seen.every((request) => request === 'GET /ping'), seen.join(', '));
  });

  it('answers a port where nothing listens without rejecting', async (t) => {
    const closed = await closedPort();
    const { port } = closed;
    t.after(closed.release);
    assert.deepEqual(await program.ipc('validate_detected_connection', { request: { host: '127.0.0.1', port } }), {
      status: 200,
      body: false,
    });
    const answer = await program.ipc('detect_database_version', { request: { host: '127.0.0.1', port } });
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body.result.tried_methods, ['influxdb1_ping', 'influxdb2_health', 'iotdb_tcp_connect']);
    assert.equal(answer.body.result.error_message, '无法检测数据库类型和版本，请检查连接信息');
    assert.equal(answer.body.error, null);
  });

  it('refuses suggestions for a failed detection', async () => {
    const answer = await program.ipc('generate_connection_config_suggestions', {
      detectionResult: { success: false, detection_time_ms: 1, tried_methods: [] },
    });
    assert.equal(answer.status, 400);
    assert.equal(answer.body, '无效的检测结果');
  });
});
