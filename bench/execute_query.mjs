// execute_query of a large answer from a real InfluxDB 1.x through the program's IPC in browser
// mode, against curl fetching the raw JSON of the same statement from the same server in the same
// run (run on demand: `node bench/execute_query.mjs [--points 1000000] [--repeats 3]`; with
// TESSALINE_BENCH_BASE=<another build> that build is timed too, in turns with this one).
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

// Past this an answer is no longer kept to be parsed (a string holds at most 512 MiB).
const KEEP_WHOLE_BYTES = 256 * 1024 * 1024;

function request({ port, method, path, body, headers = {}, keep = false }) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const call = http.request({ host: '127.0.0.1', port, method, path, headers }, (response) => {
      let size = 0;
      let firstByte = null;
      const chunks = [];
      // An answer kept whole is counted as it arrives too: past a string's largest size it
      // cannot be parsed, and its rows (arrays of plain values) are told by the text between them.
      let rowBreaks = 0;
      let tail = '';
      response.on('data', (chunk) => {
        firstByte ??= (performance.now() - started) / 1000;
        size += chunk.length;
        if (keep) {
          const text = tail + chunk.toString('latin1');
          rowBreaks += text.split('],[').length - 1;
          tail = text.slice(-2);
          if (size <= KEEP_WHOLE_BYTES) chunks.push(chunk);
          else chunks.length = 0;
        } else if (chunks.length < 1 || size < 4096) chunks.push(chunk);
      });
      response.on('end', () => resolve({
        status: response.statusCode, size, firstByte, streamed: response.headers['x-ipc-streamed'] === '1',
        head: Buffer.concat(chunks).toString('utf8'), whole: !keep || size <= KEEP_WHOLE_BYTES, rowBreaks,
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

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
/** Median, range and each round's figure, in seconds. */
const spread = (list) =>
  `median ${median(list).toFixed(3)} [${Math.min(...list).toFixed(3)}–${Math.max(...list).toFixed(3)}] (${list.map((value) => value.toFixed(3)).join(' ')})`;

/** One build of the program, connected to the bench's server, and its figures over the rounds. */
async function startSide(label, program, influxPort) {
  const running = await startProgram({ program });
  const ipc = (command, args, keep = false) => request({
    port: running.port, method: 'POST', path: `/ipc/${command}`, body: JSON.stringify(args), keep,
    headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': running.key },
  });
  const config = { id: 'bench', name: 'bench', host: '127.0.0.1', port: influxPort, ssl: false, timeout: 600, queryTimeout: 600, version: '1.8' };
  for (const [command, args] of [['create_connection', { config }], ['connect_to_database', { connectionId: 'bench' }]]) {
    const answer = await ipc(command, args);
    if (answer.status !== 200) throw new Error(`${label} ${command}: ${answer.head}`);
  }
  return {
    label, running, ipc, seconds: [], firstBytes: [], cpu: Infinity, answerBytes: 0, streamed: false,
    resident: [await settledMemoryMb(running.process.pid)], peakGrowth: 0,
  };
}

/** One call of execute_query on `side`, its figures kept; `check` proves the answer whole. */
async function timeCall(side, check) {
  const pid = side.running.process.pid;
  const before = await memoryMb(pid, 'VmRSS');
  await resetPeak(pid);
  const cpuBefore = await cpuSeconds(pid);
  const started = performance.now();
  const answer = await side.ipc('execute_query', { request: { connectionId: 'bench', database: DB, query: STATEMENT } }, check);
  const seconds = (performance.now() - started) / 1000;
  side.cpu = Math.min(side.cpu, (await cpuSeconds(pid)) - cpuBefore);
  if (answer.status !== 200) throw new Error(`${side.label} execute_query: ${answer.head}`);
  if (check && answer.whole) {
    // The answer must be whole and right, whichever way it travelled.
    const parsed = JSON.parse(answer.head);
    const rows = parsed.results[0].series[0].values.length;
    if (parsed.rowCount !== points || rows !== points) throw new Error(`${side.label}: answer holds ${rows} rows, rowCount ${parsed.rowCount}`);
  } else if (check) {
    const rows = answer.rowBreaks + 1;
    if (rows !== points) throw new Error(`${side.label}: answer holds ${rows} rows`);
  }
  side.answerBytes = answer.size;
  side.streamed = answer.streamed;
  side.peakGrowth = Math.max(side.peakGrowth, (await peakMemoryMb(pid)) - before);
  side.seconds.push(seconds);
  side.firstBytes.push(answer.firstByte);
  side.resident.push(await settledMemoryMb(pid));
}

// With TESSALINE_BENCH_BASE=<another build of the program> that build is timed in the same rounds
// too, in turns with this one, so that two builds compare against the same server at the same load.
const BASE = process.env.TESSALINE_BENCH_BASE;
const influx = await startInflux();
const sides = [];
try {
  console.log(`writing ${points} points ...`);
  await writePoints(influx.port);
  sides.push(await startSide('this build', undefined, influx.port));
  if (BASE) sides.push(await startSide('base build', BASE, influx.port));
  const plain = [];
  const chunked = [];
  const plainFirst = [];
  const chunkedFirst = [];
  let rawBytes = 0;
  // Once before the rounds, uncounted: the server's first read of the points just written.
  await curlRaw(influx.port, true);
  for (let round = 0; round < repeats; round++) {
    // Which build goes first changes each round, so that neither always follows curl.
    const order = round % 2 === 0 ? sides : [...sides].reverse();
    for (const side of order) await timeCall(side, round === 0);
    const raw = await curlRaw(influx.port);
    plain.push(raw.seconds);
    plainFirst.push(raw.firstByte);
    rawBytes = raw.bytes;
    const server = await curlRaw(influx.port, true);
    chunked.push(server.seconds);
    chunkedFirst.push(server.firstByte);
  }
  const bestPlain = Math.min(...plain);
  const bestChunked = Math.min(...chunked);
  const rawMb = rawBytes / (1024 * 1024);
  console.log(`points:                        ${points}`);
  console.log(`raw JSON size:                 ${(rawBytes / 1e6).toFixed(1)} MB`);
  console.log(`curl raw JSON (best):          first byte ${Math.min(...plainFirst).toFixed(3)} s, last ${bestPlain.toFixed(3)} s`);
  console.log(`curl chunked JSON (best):      first byte ${Math.min(...chunkedFirst).toFixed(3)} s, last ${bestChunked.toFixed(3)} s`);
  console.log(`curl raw JSON, each round:     ${spread(plain)}`);
  console.log(`curl chunked JSON, each round: ${spread(chunked)}`);
  for (const side of sides) {
    const best = Math.min(...side.seconds);
    console.log(`--- ${side.label}${side === sides[0] ? '' : ` (${BASE})`}`);
    console.log(`answer size:                   ${(side.answerBytes / 1e6).toFixed(1)} MB`);
    console.log(`ratio answer/raw JSON:         ${(side.answerBytes / rawBytes).toFixed(3)} (goal <= 1.05)`);
    console.log(`answer streamed:               ${side.streamed ? 'yes' : 'no'}`);
    console.log(`execute_query first byte:      ${Math.min(...side.firstBytes).toFixed(3)} s (goal <= 0.5 s)`);
    console.log(`execute_query over IPC (best): ${best.toFixed(3)} s`);
    console.log(`execute_query, each round:     ${spread(side.seconds)}`);
    console.log(`program CPU during a call:     ${side.cpu.toFixed(2)} s (least)`);
    console.log(`ratio IPC/curl plain:          ${(best / bestPlain).toFixed(2)}`);
    console.log(`ratio IPC/curl chunked:        ${(best / bestChunked).toFixed(2)} (goal <= 1.0)`);
    const ratios = side.seconds.map((value, round) => value / chunked[round]);
    console.log(`ratio IPC/curl chunked by round: median ${median(ratios).toFixed(2)} (${ratios.map((value) => value.toFixed(2)).join(' ')})`);
    console.log(`peak growth during a call:     ${side.peakGrowth.toFixed(0)} MB = ${(side.peakGrowth / rawMb).toFixed(2)} x raw JSON (goal < 3)`);
    console.log(`resident before, after each:   ${side.resident.map((mb) => mb.toFixed(0)).join(' -> ')} MB`);
  }
} finally {
  for (const side of sides) await side.running.stop();
  await influx.stop();
}
