// execute_query of a large answer from a real InfluxDB 1.x through the program's IPC in browser
// mode, against curl fetching the raw JSON of the same statement from the same server in the same
// run (run on demand: `node bench/execute_query.mjs [--points 1000000] [--repeats 3]`).
// Prints the answer's size against the raw JSON's, the best time to the first and to the last byte
// of each (curl of the plain and of the chunked answer) and their ratios, the largest growth of the program's resident memory during a call (VmHWM, reset before each call)
// and its resident memory before the first call and after each one.
import { execFile, spawn } from 'node:child_process';
import http from 'node:http';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

import { ROOT, startProgram } from '../tests/e2e/program.mjs';

const { values } = parseArgs({
  options: { points: { type: 'string', default: '1000000' }, repeats: { type: 'string', default: '3' } },
});
const points = Number(values.points);
const repeats = Number(values.repeats);
const DB = 'bench_execute';
const STATEMENT = 'SELECT * FROM cpu';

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

function request({ port, method, path, body, headers = {}, keep = false }) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const call = http.request({ host: '127.0.0.1', port, method, path, headers }, (response) => {
      let size = 0;
      let firstByte = null;
      const chunks = [];
      response.on('data', (chunk) => {
        firstByte ??= (performance.now() - started) / 1000;
        size += chunk.length;
        if (keep || chunks.length < 1 || size < 4096) chunks.push(chunk);
      });
      response.on('end', () => resolve({
        status: response.statusCode, size, firstByte, streamed: response.headers['x-ipc-streamed'] === '1',
        head: Buffer.concat(chunks).toString('utf8'),
      }));
    });
    call.on('error', reject);
    call.end(body);
  });
}

async function writePoints(port) {
  await request({ port, method: 'POST', path: `/query?q=${encodeURIComponent(`CREATE DATABASE ${DB}`)}` });
  const batch = 50_000;
  for (let first = 0; first < points; first += batch) {
    let lines = '';
    for (let index = first; index < Math.min(points, first + batch); index++)
      lines += `cpu,host=h${index % 10} usage=${(index % 1000) / 7},count=${index}i ${1_600_000_000_000_000_000n + BigInt(index) * 1_000_000n}\n`;
    const answer = await request({ port, method: 'POST', path: `/write?db=${DB}`, body: lines });
    if (answer.status !== 204) throw new Error(`write: ${answer.status} ${answer.head}`);
  }
}

/** curl of the same statement's raw JSON (plain, or the server's chunked answer): seconds to its
 * first and last byte, and its size in bytes. */
function curlRaw(port, chunked = false) {
  return new Promise((resolve, reject) => {
    execFile('curl', ['-s', '-o', '/dev/null', '-w', '%{size_download} %{time_starttransfer} %{time_total}', '-G',
      '--data-urlencode', `q=${STATEMENT}`, '--data-urlencode', `db=${DB}`,
      ...(chunked ? ['--data-urlencode', 'chunked=true', '--data-urlencode', 'chunk_size=10000'] : []),
      `http://127.0.0.1:${port}/query`], (error, stdout) => {
      if (error) return reject(error);
      const [bytes, first, total] = stdout.trim().split(' ').map(Number);
      return resolve({ seconds: total, firstByte: first, bytes });
    });
  });
}

async function memoryMb(pid, field) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  const kilobytes = Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]);
  return kilobytes / 1024;
}
const peakMemoryMb = (pid) => memoryMb(pid, 'VmHWM');
/** The program's processor time so far (user and system, all threads), in seconds. */
async function cpuSeconds(pid) {
  const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
// Sets the peak back to the resident memory of now, so that the next peak is one call's.
const resetPeak = (pid) => writeFile(`/proc/${pid}/clear_refs`, '5');
// Resident memory once the call's buffers had a moment to be released.
const settledMemoryMb = async (pid) => {
  await new Promise((resolve) => setTimeout(resolve, 500));
  return memoryMb(pid, 'VmRSS');
};

const influx = await startInflux();
const program = await startProgram();
try {
  console.log(`writing ${points} points ...`);
  await writePoints(influx.port);
  const ipc = (command, args, keep = false) => request({
    port: program.port, method: 'POST', path: `/ipc/${command}`, body: JSON.stringify(args), keep,
    headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
  });
  const config = { id: 'bench', name: 'bench', host: '127.0.0.1', port: influx.port, ssl: false, timeout: 600, queryTimeout: 600, version: '1.8' };
  for (const [command, args] of [['create_connection', { config }], ['connect_to_database', { connectionId: 'bench' }]]) {
    const answer = await ipc(command, args);
    if (answer.status !== 200) throw new Error(`${command}: ${answer.head}`);
  }
  let bestIpc = Infinity;
  let bestCurl = Infinity;
  let bestIpcFirst = Infinity;
  let bestCurlFirst = Infinity;
  let bestChunked = Infinity;
  let bestChunkedFirst = Infinity;
  let streamed = false;
  let cpu = Infinity;
  let answerBytes = 0;
  let rawBytes = 0;
  const resident = [await settledMemoryMb(program.process.pid)];
  let peakGrowth = 0;
  for (let round = 0; round < repeats; round++) {
    const before = await memoryMb(program.process.pid, 'VmRSS');
    await resetPeak(program.process.pid);
    const cpuBefore = await cpuSeconds(program.process.pid);
    const started = performance.now();
    const answer = await ipc('execute_query', { request: { connectionId: 'bench', database: DB, query: STATEMENT } }, round === 0);
    const seconds = (performance.now() - started) / 1000;
    cpu = Math.min(cpu, (await cpuSeconds(program.process.pid)) - cpuBefore);
    if (answer.status !== 200) throw new Error(`execute_query: ${answer.head}`);
    if (round === 0) {
      // The answer must be whole and right, whichever way it travelled.
      const parsed = JSON.parse(answer.head);
      const rows = parsed.results[0].series[0].values.length;
      if (parsed.rowCount !== points || rows !== points) throw new Error(`answer holds ${rows} rows, rowCount ${parsed.rowCount}`);
    }
    answerBytes = answer.size;
    streamed = answer.streamed;
    peakGrowth = Math.max(peakGrowth, (await peakMemoryMb(program.process.pid)) - before);
    bestIpc = Math.min(bestIpc, seconds);
    bestIpcFirst = Math.min(bestIpcFirst, answer.firstByte);
    const raw = await curlRaw(influx.port);
    bestCurl = Math.min(bestCurl, raw.seconds);
    bestCurlFirst = Math.min(bestCurlFirst, raw.firstByte);
    rawBytes = raw.bytes;
    const chunked = await curlRaw(influx.port, true);
    bestChunked = Math.min(bestChunked, chunked.seconds);
    bestChunkedFirst = Math.min(bestChunkedFirst, chunked.firstByte);
    resident.push(await settledMemoryMb(program.process.pid));
  }
  console.log(`points:                        ${points}`);
  console.log(`answer size:                   ${(answerBytes / 1e6).toFixed(1)} MB`);
  console.log(`raw JSON size:                 ${(rawBytes / 1e6).toFixed(1)} MB`);
  console.log(`ratio answer/raw JSON:         ${(answerBytes / rawBytes).toFixed(3)} (goal <= 1.05)`);
  console.log(`answer streamed:               ${streamed ? 'yes' : 'no'}`);
  console.log(`execute_query first byte:      ${bestIpcFirst.toFixed(3)} s (goal <= 0.5 s)`);
  console.log(`execute_query over IPC (best): ${bestIpc.toFixed(3)} s`);
  console.log(`curl raw JSON (best):          first byte ${bestCurlFirst.toFixed(3)} s, last ${bestCurl.toFixed(3)} s`);
  console.log(`curl chunked JSON (best):      first byte ${bestChunkedFirst.toFixed(3)} s, last ${bestChunked.toFixed(3)} s`);
  console.log(`program CPU during a call:     ${cpu.toFixed(2)} s (least)`);
  console.log(`ratio IPC/curl plain:          ${(bestIpc / bestCurl).toFixed(2)}`);
  console.log(`ratio IPC/curl chunked:        ${(bestIpc / bestChunked).toFixed(2)} (goal <= 1.0)`);
  const rawMb = rawBytes / (1024 * 1024);
  console.log(`peak growth during a call:     ${peakGrowth.toFixed(0)} MB = ${(peakGrowth / rawMb).toFixed(2)} x raw JSON (goal < 3)`);
  console.log(`resident before, after each:   ${resident.map((mb) => mb.toFixed(0)).join(' -> ')} MB`);
} finally {
  await program.stop();
  await influx.stop();
}
