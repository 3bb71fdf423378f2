// Whether the program's memory comes back: execute_query of 10 rows, 100K and 1M points from a real
// InfluxDB 1.x through the program's IPC in browser mode, called again and again by one program per
// size; and read_file_env of a file whose answer escapes to too much to keep (32 MiB of control
// characters), read again and again and 16 at once. Run on demand:
//   node bench/memory_return.mjs [--sizes 10,100000,1000000] [--calls 1,30,300] [--idle 20] [--no-files]
// Prints per size the program's resident memory (VmRSS) before the first call, after the 1st, the
// 30th and the 300th call, and once idle for 20 s after the last; for the file, the growth of the
// peak (VmHWM) over the memory before, per read and for 16 reads at once.
import { spawn } from 'node:child_process';
import http from 'node:http';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

import { ROOT, startProgram } from '../tests/e2e/program.mjs';

const { values } = parseArgs({
  options: {
    sizes: { type: 'string', default: '10,100000,1000000' },
    calls: { type: 'string', default: '1,30,300' },
    idle: { type: 'string', default: '20' },
    'no-files': { type: 'boolean', default: false },
  },
});
const sizes = values.sizes.split(',').map(Number);
const marks = values.calls.split(',').map(Number);
const idleSeconds = Number(values.idle);
const DB = 'bench_memory';
const points = Math.max(...sizes);

async function startInflux() {
  const child = spawn('bash', [path.join(ROOT, 'tests/peers/influxdb1.sh')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`influxdb1.sh ended with ${code}`)));
  });
  return {
    port: Number(line.trim().split(' ')[0]),
    stop: () => new Promise((resolve) => {
      child.once('exit', resolve);
      child.stdin.end();
    }),
  };
}

/** One request; the answer is counted, not kept, beyond its first bytes. */
function request({ port, method, target, body, headers = {} }) {
  return new Promise((resolve, reject) => {
    const call = http.request({ host: '127.0.0.1', port, method, path: target, headers }, (response) => {
      let size = 0;
      let head = '';
      response.on('data', (chunk) => {
        size += chunk.length;
        if (head.length < 2048) head += chunk.toString('utf8', 0, Math.min(chunk.length, 2048));
      });
      response.on('end', () => resolve({ status: response.statusCode, size, head }));
    });
    call.on('error', reject);
    call.end(body);
  });
}

async function writePoints(port) {
  await request({ port, method: 'POST', target: `/query?q=${encodeURIComponent(`CREATE DATABASE ${DB}`)}` });
  const batch = 50_000;
  for (let first = 0; first < points; first += batch) {
    let lines = '';
    for (let index = first; index < Math.min(points, first + batch); index++)
      lines += `cpu,host=h${index % 10} usage=${(index % 1000) / 7},count=${index}i ${1_600_000_000_000_000_000n + BigInt(index) * 1_000_000n}\n`;
    const answer = await request({ port, method: 'POST', target: `/write?db=${DB}`, body: lines });
    if (answer.status !== 204) throw new Error(`write: ${answer.status} ${answer.head}`);
  }
}

async function memoryMb(pid, field) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]) / 1024;
}
const resetPeak = (pid) => writeFile(`/proc/${pid}/clear_refs`, '5');
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function ipcOf(running) {
  return (command, args) => request({
    port: running.port, method: 'POST', target: `/ipc/${command}`, body: JSON.stringify(args),
    headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': running.key },
  });
}

/** One program, `size` points a call, called up to the last mark; its resident memory at each. */
async function querySize(size, influxPort) {
  const running = await startProgram();
  try {
    const ipc = ipcOf(running);
    const pid = running.process.pid;
    const config = { id: 'bench', name: 'bench', host: '127.0.0.1', port: influxPort, ssl: false, timeout: 600, queryTimeout: 600, version: '1.8' };
    for (const [command, args] of [['create_connection', { config }], ['connect_to_database', { connectionId: 'bench' }]]) {
      const answer = await ipc(command, args);
      if (answer.status !== 200) throw new Error(`${command}: ${answer.head}`);
    }
    const query = size >= points ? 'SELECT * FROM cpu' : `SELECT * FROM cpu LIMIT ${size}`;
    await pause(1000);
    const figures = [`before ${(await memoryMb(pid, 'VmRSS')).toFixed(1)}`];
    const last = Math.max(...marks);
    for (let call = 1; call <= last; call++) {
      const answer = await ipc('execute_query', { request: { connectionId: 'bench', database: DB, query } });
      if (answer.status !== 200) throw new Error(`execute_query: ${answer.head}`);
      if (marks.includes(call)) {
        // The answer's buffers have their moment to go back, as between a user's queries.
        await pause(1000);
        figures.push(`${call} ${(await memoryMb(pid, 'VmRSS')).toFixed(1)}`);
      }
    }
    await pause(idleSeconds * 1000);
    figures.push(`idle ${idleSeconds} s ${(await memoryMb(pid, 'VmRSS')).toFixed(1)}`);
    console.log(`${String(size).padStart(8)} points a call, RSS MB after calls: ${figures.join(', ')}`);
  } finally {
    await running.stop();
  }
}

/** read_file_env of a file whose escaped answer is six times its text, one read after another
 * and 16 at once: the peak's growth over the memory before each. */
async function escapedFile() {
  const running = await startProgram();
  try {
    const ipc = ipcOf(running);
    const pid = running.process.pid;
    const name = 'bench-control.txt';
    const text = '\x01'.repeat(32 << 20);
    const written = await ipc('write_file_env', { path: name, content: text });
    if (written.status !== 200) throw new Error(`write_file_env: ${written.head}`);
    // Past the time after which the file counts as settled and its answer may be kept.
    await pause(2500);
    const growth = [];
    for (let read = 0; read < 6; read++) {
      const before = await memoryMb(pid, 'VmRSS');
      await resetPeak(pid);
      const answer = await ipc('read_file_env', { path: name });
      if (answer.status !== 200 || answer.size !== 6 * text.length + 2) throw new Error(`read_file_env: ${answer.status} ${answer.size} bytes`);
      growth.push(((await memoryMb(pid, 'VmHWM')) - before).toFixed(0));
    }
    const before = await memoryMb(pid, 'VmRSS');
    await resetPeak(pid);
    await Promise.all(Array.from({ length: 16 }, () => ipc('read_file_env', { path: name })));
    const together = (await memoryMb(pid, 'VmHWM')) - before;
    console.log(`read_file_env of 32 MiB of control characters: peak growth per read ${growth.join(', ')} MB; 16 at once ${together.toFixed(0)} MB`);
  } finally {
    await running.stop();
  }
}

if (!values['no-files']) await escapedFile();
if (sizes.length > 0 && sizes[0] > 0) {
  const influx = await startInflux();
  try {
    console.log(`writing ${points} points ...`);
    await writePoints(influx.port);
    for (const size of sizes) await querySize(size, influx.port);
  } finally {
    await influx.stop();
  }
}
