// IPC round trip of browser mode against a bare node:http server in another process, in paired
// rounds (the program and the reference alternate, the one that goes first alternating too), so a
// change in the machine's load falls on both sides of each ratio. Run on demand:
//   node bench/ipc_roundtrip.mjs [--rounds 9] [--calls 2000] [--mb 10] [--repeats 5]
//
// Each call is a POST over one keep-alive node:http connection, its answer read as bytes; the
// reference gets the same request and answers the same bytes:
// - small call: get_platform_info; the reference answers the program's answer from memory;
// - large request body: a ~10 MB JSON argument object posted to get_platform_info, which ignores
//   unknown keys (transport plus reading the body's JSON); the reference runs JSON.parse on it;
// - large answer: a 10 MiB text file of the data folder read back through read_file_env; the
//   reference answers the same bytes (the file's text as a JSON string) from memory. The program
//   keeps the answer of a file answered again unchanged, as the reference holds what it serves;
// - the same answer of a file read once: a second such file, its times moved on before each
//   reading, so that each reads it afresh as a file just written.
// Prints, per row, the median and range over the rounds of the program's figure against the
// reference's: time for the small call and the request body (lower is better), speed for the
// answer (higher is better); and the machine's load.
import { spawn } from 'node:child_process';
import { utimesSync } from 'node:fs';
import { writeFile, mkdir } from 'node:fs/promises';
import http from 'node:http';
import { loadavg } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

import { PROGRAM, startProgram } from '../tests/e2e/program.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '9' },
    // A comma-separated choice of small, body, answer, once (to profile one of them alone).
    rows: { type: 'string', default: 'small,body,answer,once' },
    calls: { type: 'string', default: '2000' },
    mb: { type: 'string', default: '10' },
    repeats: { type: 'string', default: '5' },
  },
});
const rounds = Number(values.rounds);
const chosen = new Set(values.rows.split(','));
const calls = Number(values.calls);
const megabytes = Number(values.mb);
const repeats = Number(values.repeats);

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

/** One POST; resolves with the answer's byte count once it is read whole. */
function post(port, target, headers, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: '127.0.0.1',
        port,
        method: 'POST',
        path: target,
        agent,
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), ...headers },
      },
      (response) => {
        let bytes = 0;
        response.on('data', (chunk) => (bytes += chunk.length));
        response.on('end', () =>
          response.statusCode === 200 ? resolve(bytes) : reject(new Error(`${target}: HTTP ${response.statusCode}`)),
        );
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

/** Milliseconds of `count` calls one after another. */
async function timed(count, call) {
  const started = performance.now();
  for (let index = 0; index < count; index += 1) await call();
  return performance.now() - started;
}

function largeArguments(targetBytes) {
  // Rows shaped like a query result, so the parser sees many small values, not one long string.
  const row = { time: '2024-01-01T00:00:00Z', host: 'server-01', region: 'eu-west', value: 0.123456, ok: true };
  const rowBytes = JSON.stringify(row).length + 1;
  const rows = Array.from({ length: Math.ceil(targetBytes / rowBytes) }, (_, index) => ({ ...row, value: index / 7 }));
  return JSON.stringify({ rows });
}

// The reference in a process of its own, so that its work does not share this event loop.
async function startReference(answerFile, smallAnswer) {
  const source = `
    const http = require('node:http');
    const fs = require('node:fs');
    const small = Buffer.from(${JSON.stringify(smallAnswer)});
    // The answer's bytes, held as a server holds what it serves.
    const answer = fs.readFileSync(${JSON.stringify(answerFile)});
    const server = http.createServer((request, response) => {
      const chunks = [];
      request.on('data', (chunk) => chunks.push(chunk));
      request.on('end', () => {
        if (request.url === '/answer') {
          response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': answer.length });
          response.end(answer);
          return;
        }
        if (request.url === '/body') JSON.parse(Buffer.concat(chunks).toString('utf8'));
        response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': small.length });
        response.end(small);
      });
    });
    server.keepAliveTimeout = 60000;
    server.listen(0, '127.0.0.1', () => console.log(server.address().port));
  `;
  const child = spawn(process.execPath, ['-e', source], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
  return { port: Number(line), stop: () => child.kill() };
}

function summary(ratios) {
  const sorted = [...ratios].sort((a, b) => a - b);
  const middle =
    sorted.length % 2
      ? sorted[(sorted.length - 1) / 2]
      : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return `${middle.toFixed(2)}x [${sorted[0].toFixed(2)}-${sorted.at(-1).toFixed(2)}]`;
}

const load = () =>
  loadavg()
    .map((value) => value.toFixed(1))
    .join(' ');

const program = await startProgram();
let reference;
try {
  const ipc = { 'X-Invoke-Key': program.key };
  const smallAnswer = await new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: '127.0.0.1',
        port: program.port,
        method: 'POST',
        path: '/ipc/get_platform_info',
        headers: { ...ipc, 'Content-Type': 'application/json' },
      },
      (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () => resolve(text));
      },
    );
    request.on('error', reject);
    request.end('{}');
  });

  // The answer file lives in the program's data folder, which read_file_env reads from; the
  // reference serves the answer's bytes, the file's text as a JSON string.
  const answerBytes = megabytes * 1024 * 1024;
  const answerText = 'x'.repeat(answerBytes - 1) + '\n';
  const folder = path.join(program.home, '.local/share/tessaline/bench');
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, 'answer.txt'), answerText);
  await writeFile(path.join(folder, 'answer-2.txt'), answerText);
  const referenceFile = path.join(program.home, 'reference-answer.json');
  await writeFile(referenceFile, JSON.stringify(answerText));
  reference = await startReference(referenceFile, smallAnswer);

  const body = largeArguments(megabytes * 1024 * 1024);
  const bodyMegabytes = Buffer.byteLength(body) / 1e6;
  const readArgs = JSON.stringify({ path: 'bench/answer.txt' });
  const onceFile = path.join(folder, 'answer-2.txt');
  const onceArgs = JSON.stringify({ path: 'bench/answer-2.txt' });
  const sides = {
    small: [
      () => post(program.port, '/ipc/get_platform_info', ipc, '{}'),
      () => post(reference.port, '/small', {}, '{}'),
    ],
    body: [
      () => post(program.port, '/ipc/get_platform_info', ipc, body),
      () => post(reference.port, '/body', {}, body),
    ],
    answer: [
      () => post(program.port, '/ipc/read_file_env', ipc, readArgs),
      () => post(reference.port, '/answer', {}, readArgs),
    ],
    once: [
      () => {
        const now = new Date();
        utimesSync(onceFile, now, now);
        return post(program.port, '/ipc/read_file_env', ipc, onceArgs);
      },
      () => post(reference.port, '/answer', {}, readArgs),
    ],
  };
  for (const row of Object.keys(sides)) if (!chosen.has(row)) delete sides[row];
  const answered = await post(program.port, '/ipc/read_file_env', ipc, readArgs);
  const served = await post(reference.port, '/answer', {}, readArgs);
  if (answered !== served) throw new Error(`the program answered ${answered} bytes, the reference ${served}`);
  // Warm-up: connections, allocators, the parsers' first large bodies.
  for (const [ours, theirs] of Object.values(sides)) {
    await timed(20, ours);
    await timed(20, theirs);
  }

  const counts = { small: calls, body: repeats, answer: repeats * 2, once: repeats * 2 };
  const ratios = { small: [], body: [], answer: [], once: [] };
  const times = { small: [[], []], body: [[], []], answer: [[], []], once: [[], []] };
  console.log(`program: ${PROGRAM}; load before: ${load()}`);
  for (let round = 0; round < rounds; round += 1) {
    const line = [];
    for (const [row, [ours, theirs]] of Object.entries(sides)) {
      let programMs;
      let referenceMs;
      if (round % 2 === 0) {
        programMs = await timed(counts[row], ours);
        referenceMs = await timed(counts[row], theirs);
      } else {
        referenceMs = await timed(counts[row], theirs);
        programMs = await timed(counts[row], ours);
      }
      times[row][0].push(programMs / counts[row]);
      times[row][1].push(referenceMs / counts[row]);
      // The answer's figure is speed (reference time over ours); the others are time.
      const ratio = row === 'answer' || row === 'once' ? referenceMs / programMs : programMs / referenceMs;
      ratios[row].push(ratio);
      line.push(`${row} ${ratio.toFixed(2)}x`);
    }
    console.log(`round ${round + 1}: ${line.join(', ')} (load ${load()})`);
  }
  const ms = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(
    `over ${rounds} rounds, median [range] of the program against node:http (keep-alive, same request, same answer bytes):`,
  );
  if (ratios.small.length)
    console.log(
      `  small call (get_platform_info), ${calls} a round: time ${summary(ratios.small)} ` +
        `(${(ms(times.small[0]) * 1000).toFixed(0)} us vs ${(ms(times.small[1]) * 1000).toFixed(0)} us a call; goal <= 1.0x)`,
    );
  if (ratios.body.length)
    console.log(
      `  request body of ${bodyMegabytes.toFixed(1)} MB, ${repeats} a round, against JSON.parse: time ${summary(ratios.body)} ` +
        `(${ms(times.body[0]).toFixed(1)} ms vs ${ms(times.body[1]).toFixed(1)} ms; goal <= 1.1x)`,
    );
  if (ratios.answer.length)
    console.log(
      `  ${megabytes} MiB answer (read_file_env), ${counts.answer} a round, against the bytes from memory: speed ${summary(ratios.answer)} ` +
        `(${ms(times.answer[0]).toFixed(1)} ms vs ${ms(times.answer[1]).toFixed(1)} ms; goal >= 0.6x)`,
    );
  if (ratios.once.length)
    console.log(
      `  the same answer of a file read once (changed before each reading), ${counts.once} a round: speed ${summary(ratios.once)} ` +
        `(${ms(times.once[0]).toFixed(1)} ms vs ${ms(times.once[1]).toFixed(1)} ms)`,
    );
  console.log(`load after: ${load()}`);
} finally {
  agent.destroy();
  reference?.stop();
  await program.stop();
}
