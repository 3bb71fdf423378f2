// The program's two local listeners while one local process holds connections with unfinished
// request heads and opens each again as soon as it is closed (tests/e2e/half_open_holder.mjs, a
// process of its own, or this process itself, whose own calls then go out late as a busy page's
// do). Prints, per case, how many of the calls were answered within 2 s and the answers' times.
//   node bench/half_open_holders.mjs [--calls 40] [--holders 1100] [--video-holders 300]
import { spawn } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

import { rawRequest, ROOT, startProgram } from '../tests/e2e/program.mjs';

const { values } = parseArgs({
  options: {
    calls: { type: 'string', default: '40' },
    holders: { type: 'string', default: '1100' },
    'video-holders': { type: 'string', default: '300' },
  },
});
const CALLS = Number(values.calls);
const CALL_LIMIT_MS = 10_000;

/** Holds `count` connections from a process of its own; resolves once they are open. */
async function holderProcess(port, count) {
  const child = spawn(
    'node',
    [path.join(ROOT, 'tests/e2e/half_open_holder.mjs'), String(port), String(count), '--reopen'],
    {
      stdio: ['pipe', 'pipe', 'inherit'],
    },
  );
  const lines = createInterface({ input: child.stdout });
  let opened = 0;
  await new Promise((resolve) => {
    lines.on('line', (line) => {
      if (line.startsWith('HELD')) resolve();
      if (line.startsWith('OPENED')) opened = Number(line.split(' ')[1]);
    });
  });
  return {
    opened: () => opened,
    stop: () => {
      child.stdin.end();
      return new Promise((resolve) => child.once('exit', resolve));
    },
  };
}

/** Holds `count` connections from this process. */
function holderHere(port, count) {
  let opened = 0;
  let stopping = false;
  const sockets = new Set();
  const open = () => {
    const socket = net.connect({ host: '127.0.0.1', port });
    opened += 1;
    sockets.add(socket);
    socket.on('connect', () => socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`));
    socket.on('error', () => {});
    socket.resume();
    socket.on('close', () => {
      sockets.delete(socket);
      if (!stopping) open();
    });
  };
  for (let index = 0; index < count; index += 1) open();
  return {
    opened: () => opened,
    stop: async () => {
      stopping = true;
      for (const socket of sockets) socket.destroy();
    },
  };
}

async function timedCalls(call) {
  const times = [];
  for (let index = 0; index < CALLS; index += 1) {
    const started = performance.now();
    let timer;
    const status = await Promise.race([
      call().then(
        (answer) => answer.status,
        (error) => error.code ?? 'failed',
      ),
      new Promise((resolve) => {
        timer = setTimeout(() => resolve('no answer'), CALL_LIMIT_MS);
      }),
    ]);
    clearTimeout(timer);
    times.push({ ok: status === 200 || status === 206, ms: performance.now() - started });
  }
  return times;
}

function report(label, times, opened) {
  const answered = times.filter((time) => time.ok).map((time) => time.ms);
  answered.sort((a, b) => a - b);
  const at = (share) =>
    answered.length ? answered[Math.min(answered.length - 1, Math.floor(share * answered.length))] : NaN;
  const inTime = times.filter((time) => time.ok && time.ms <= 2000).length;
  console.log(
    `  ${label.padEnd(46)} ${String(inTime).padStart(3)} of ${times.length} within 2 s; ` +
      `median ${at(0.5).toFixed(0)} ms, 90th ${at(0.9).toFixed(0)} ms, slowest ${at(1).toFixed(0)} ms; ` +
      `${opened} connections opened by the holder`,
  );
}

const program = await startProgram();
try {
  const holders = Number(values.holders);
  const pageCall = () =>
    program.raw({
      method: 'POST',
      path: '/ipc/get_connections',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key, Connection: 'close' },
      body: '{}',
    });
  console.log(`browser endpoint, ${holders} re-opened half-open connections, ${CALLS} calls one after another:`);
  report('no holder', await timedCalls(pageCall), 0);
  for (const [label, start] of [
    ['holder in a process of its own', holderProcess],
    ['holder in the calling process', holderHere],
  ]) {
    const holder = await start(program.port, holders);
    report(label, await timedCalls(pageCall), holder.opened());
    await holder.stop();
  }

  const { body: videoPort } = await program.ipc('start_video_server');
  const previews = path.join(program.home, '.cache', 'tessaline', 'video_previews');
  await mkdir(previews, { recursive: true });
  const file = path.join(previews, 'video_preview_1.mp4');
  await writeFile(file, Buffer.alloc(64 * 1024, 1));
  const videoHolders = Number(values['video-holders']);
  const rangeCall = () =>
    rawRequest({
      port: videoPort,
      path: `/video/${encodeURIComponent(file)}`,
      headers: { Range: 'bytes=0-1023', Connection: 'close' },
    });
  console.log(`video server, ${videoHolders} re-opened half-open connections, ${CALLS} range requests:`);
  report('no holder', await timedCalls(rangeCall), 0);
  for (const [label, start] of [
    ['holder in a process of its own', holderProcess],
    ['holder in the calling process', holderHere],
  ]) {
    const holder = await start(videoPort, videoHolders);
    report(label, await timedCalls(rangeCall), holder.opened());
    await holder.stop();
  }
} finally {
  await program.stop();
}
process.exit(0);
