// IPC round trip of browser mode, measured from node against the real program (run on demand:
// `node bench/ipc_roundtrip.mjs [--calls 2000] [--concurrency 100] [--mb 10] [--repeats 5]`).
//
// - small call: get_platform_info, N calls one after another and N calls in flight at once;
// - large request: a ~10 MB JSON argument object posted to get_platform_info, which ignores
//   unknown keys, so the figure is transport plus JSON parsing of the body; paired with a bare
//   node:http server (another process) that reads the body and runs JSON.parse on it;
// - large answer: a 10 MiB text file of the data folder read back through read_file_env, fetched
//   with curl, paired with curl fetching the same file from a static node:http file server.
// Calls go over keep-alive node:http connections (one per call in flight), so the figures are
// the program's, not a client library's.
import { execFile, spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import http from 'node:http';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { PROGRAM, startProgram } from '../tests/e2e/program.mjs';

const { values } = parseArgs({
  options: {
    calls: { type: 'string', default: '2000' },
    // The endpoint keeps at most 128 connections per address; stay below it.
    concurrency: { type: 'string', default: '100' },
    mb: { type: 'string', default: '10' },
    repeats: { type: 'string', default: '5' },
  },
});
const calls = Number(values.calls);
const concurrency = Number(values.concurrency);
const megabytes = Number(values.mb);
const repeats = Number(values.repeats);

function percentile(sorted, fraction) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
}

const agent = new http.Agent({ keepAlive: true, maxSockets: Math.max(1, concurrency) });

function post(program, command, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: '127.0.0.1',
        port: program.port,
        method: 'POST',
        path: `/ipc/${encodeURIComponent(command)}`,
        agent,
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'X-Invoke-Key': program.key },
      },
      (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () => (response.statusCode === 200 ? resolve(text) : reject(new Error(`${command}: HTTP ${response.statusCode} ${text}`))));
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

async function timedCall(program, command, body = '{}') {
  const started = performance.now();
  await post(program, command, body);
  return performance.now() - started;
}

function largeArguments(targetBytes) {
  // Rows shaped like a query result, so the parser sees many small values, not one long string.
  const row = { time: '2024-01-01T00:00:00Z', host: 'server-01', region: 'eu-west', value: 0.123456, ok: true };
  const rowBytes = JSON.stringify(row).length + 1;
  const rows = Array.from({ length: Math.ceil(targetBytes / rowBytes) }, (_, index) => ({ ...row, value: index / 7 }));
  return JSON.stringify({ rows });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A server in its own process, so that its JSON.parse does not share this event loop.
async function startReference(folder) {
  const source = `
    const http = require('node:http');
    const fs = require('node:fs');
    const path = require('node:path');
    const server = http.createServer((request, response) => {
      if (request.method === 'GET') {
        const stat = fs.statSync(path.join(${JSON.stringify(folder)}, 'answer.txt'));
        response.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': stat.size });
        fs.createReadStream(path.join(${JSON.stringify(folder)}, 'answer.txt')).pipe(response);
        return;
      }
      const chunks = [];
      request.on('data', (chunk) => chunks.push(chunk));
      request.on('end', () => {
        const value = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        const text = JSON.stringify({ keys: Object.keys(value).length });
        response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
        response.end(text);
      });
    });
    server.listen(0, '127.0.0.1', () => console.log(server.address().port));
  `;
  const child = spawn(process.execPath, ['-e', source], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
  return { port: Number(line), stop: () => child.kill() };
}

function curlSeconds(args) {
  return new Promise((resolve, reject) =>
    execFile('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code} %{time_total}', ...args], (error, stdout) => {
      if (error) return reject(error);
      const [status, seconds] = stdout.trim().split(' ');
      if (status !== '200') return reject(new Error(`curl: HTTP ${status}`));
      resolve(Number(seconds) * 1000);
    }),
  );
}

function postTo(port, body) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const request = http.request(
      { host: '127.0.0.1', port, method: 'POST', path: '/', agent, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } },
      (response) => {
        response.resume();
        response.on('end', () => resolve(performance.now() - started));
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

const program = await startProgram();
let reference;
try {
  // Warm-up: connections, allocator, first dispatch.
  for (let index = 0; index < 50; index += 1) await timedCall(program, 'get_platform_info');

  const sequential = [];
  const sequentialStart = performance.now();
  for (let index = 0; index < calls; index += 1) sequential.push(await timedCall(program, 'get_platform_info'));
  const sequentialSeconds = (performance.now() - sequentialStart) / 1000;
  sequential.sort((a, b) => a - b);

  const concurrentStart = performance.now();
  let next = 0;
  const workers = Array.from({ length: Math.min(concurrency, calls) }, async () => {
    while (next < calls) {
      next += 1;
      await timedCall(program, 'get_platform_info');
    }
  });
  await Promise.all(workers);
  const concurrentSeconds = (performance.now() - concurrentStart) / 1000;

  const body = largeArguments(megabytes * 1024 * 1024);
  const bodyMegabytes = Buffer.byteLength(body) / (1024 * 1024);
  const large = [];
  for (let index = 0; index < repeats; index += 1) large.push(await timedCall(program, 'get_platform_info', body));
  large.sort((a, b) => a - b);
  const medianLarge = percentile(large, 0.5);

  // The answer file lives in the program's data folder, which read_file_env reads from.
  const answerBytes = megabytes * 1024 * 1024;
  const answerText = 'x'.repeat(answerBytes - 1) + '\n';
  await post(program, 'write_file_env', JSON.stringify({ path: 'bench/answer.txt', content: answerText }));
  const folder = path.join(program.home, '.local/share/tessaline/bench');
  await writeFile(path.join(folder, 'answer.txt'), answerText);
  reference = await startReference(folder);
  const referenceBody = [];
  for (let index = 0; index < repeats; index += 1) referenceBody.push(await postTo(reference.port, body));
  const programAnswer = [];
  const staticAnswer = [];
  const ipcArgs = [
    '-X', 'POST', '-H', 'Content-Type: application/json', '-H', `X-Invoke-Key: ${program.key}`,
    '--data', JSON.stringify({ path: 'bench/answer.txt' }), `http://127.0.0.1:${program.port}/ipc/read_file_env`,
  ];
  for (let index = 0; index < repeats; index += 1) {
    programAnswer.push(await curlSeconds(ipcArgs));
    staticAnswer.push(await curlSeconds([`http://127.0.0.1:${reference.port}/answer.txt`]));
  }

  console.log(`program: ${PROGRAM}`);
  console.log(
    `small call, sequential: ${calls} calls in ${sequentialSeconds.toFixed(2)} s = ${(calls / sequentialSeconds).toFixed(0)} calls/s` +
      ` (latency p50 ${percentile(sequential, 0.5).toFixed(3)} ms, p99 ${percentile(sequential, 0.99).toFixed(3)} ms)`,
  );
  console.log(
    `small call, ${Math.min(concurrency, calls)} in flight: ${calls} calls in ${concurrentSeconds.toFixed(2)} s = ${(calls / concurrentSeconds).toFixed(0)} calls/s`,
  );
  console.log(
    `large request body: ${bodyMegabytes.toFixed(1)} MB, median ${medianLarge.toFixed(1)} ms over ${repeats} = ${(bodyMegabytes / (medianLarge / 1000)).toFixed(0)} MB/s` +
      ` (best ${large[0].toFixed(1)} ms, worst ${large.at(-1).toFixed(1)} ms)`,
  );
  console.log(
    `large request body, node:http + JSON.parse: median ${median(referenceBody).toFixed(1)} ms; ` +
      `program/reference ${(medianLarge / median(referenceBody)).toFixed(2)}x (goal within 1.2x)`,
  );
  const answerMiB = answerBytes / (1024 * 1024);
  console.log(
    `large answer: ${answerMiB} MiB through read_file_env, curl median ${median(programAnswer).toFixed(1)} ms; ` +
      `static file with curl ${median(staticAnswer).toFixed(1)} ms; ` +
      `speed ${(median(staticAnswer) / median(programAnswer)).toFixed(2)}x of the static file (goal at least 0.5x)`,
  );
} finally {
  agent.destroy();
  reference?.stop();
  await program.stop();
}
