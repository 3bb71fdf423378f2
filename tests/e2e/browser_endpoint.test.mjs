// The browser-mode endpoint of the real program under hostile clients: refused calls never have
// their bodies read, silent connections are closed, and too many connections cannot starve it.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import net from 'node:net';
import { after, before, describe, it } from 'node:test';

import { scaled, startProgram, until } from './program.mjs';

const MIB = 1024 * 1024;

/** The program's resident memory in bytes. */
async function residentBytes(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) * 1024;
}

/** Opens a raw connection; resolves once it is connected. */
function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port }, () => resolve(socket));
    socket.once('error', reject);
  });
}

/** Resolves with what the peer sent once it closed the connection, or null after `limitMs`. */
function closedWithin(socket, limitMs) {
  return new Promise((resolve) => {
    let received = '';
    const timer = setTimeout(() => resolve(null), limitMs);
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      received += chunk;
    });
    const done = () => {
      clearTimeout(timer);
      resolve(received);
    };
    socket.once('end', done);
    socket.once('close', done);
    socket.once('error', done);
  });
}

/** Sends a request head (no body) and resolves with the answer's status line and whether the socket ended. */
function sendHead(port, head) {
  return connect(port).then((socket) => {
    const answer = closedWithin(socket, scaled(10_000));
    socket.write(head);
    return answer.then((text) => {
      socket.destroy();
      return text;
    });
  });
}

/** Resolves with `promise`'s value, or with `late` once `limitMs` passed. */
function within(promise, limitMs, late) {
  let timer;
  return Promise.race([
    promise,
    new Promise((resolve) => {
      timer = setTimeout(() => resolve(late), limitMs);
    }),
  ]).finally(() => clearTimeout(timer));
}

describe('browser-mode endpoint limits', { timeout: scaled(90_000) }, () => {
  let program;

  before(async () => {
    program = await startProgram();
  });

  after(async () => {
    await program?.stop();
  });

  it('refuses a call on its head alone, before any body and without a go-ahead', async () => {
    const host = `127.0.0.1:${program.port}`;
    const cases = [
      { name: 'no key', headers: `Host: ${host}\r\nContent-Type: application/json\r\n`, status: '403' },
      {
        name: 'wrong key',
        headers: `Host: ${host}\r\nX-Invoke-Key: nope\r\nContent-Type: application/json\r\n`,
        status: '403',
      },
      {
        name: 'foreign host',
        headers: `Host: evil.example:${program.port}\r\nX-Invoke-Key: ${program.key}\r\n`,
        status: '403',
      },
      {
        name: 'foreign origin',
        headers: `Host: ${host}\r\nOrigin: http://evil.example\r\nX-Invoke-Key: ${program.key}\r\nContent-Type: application/json\r\n`,
        status: '403',
      },
    ];
    for (const row of cases) {
      // 400 MB announced, none sent: the answer must come without waiting for it.
      const answer = await sendHead(
        program.port,
        `POST /ipc/get_connections HTTP/1.1\r\n${row.headers}Content-Length: 400000000\r\nExpect: 100-continue\r\n\r\n`,
      );
      assert.ok(answer !== null, `${row.name}: answered and closed`);
      assert.match(answer, new RegExp(`^HTTP/1\\.1 ${row.status} `), row.name);
      assert.doesNotMatch(answer, /100 Continue/, row.name);
    }
  });

  it('keeps its memory while refused bodies stream in', async () => {
    const before = await residentBytes(program.process.pid);
    const chunk = Buffer.alloc(4 * MIB, 0x61);
    await Promise.all(
      [0, 1, 2, 3].map(async () => {
        const socket = await connect(program.port);
        const ended = closedWithin(socket, scaled(20_000));
        socket.on('error', () => {});
        socket.write(
          `POST /ipc/get_connections HTTP/1.1\r\nHost: 127.0.0.1:${program.port}\r\nContent-Type: application/json\r\nContent-Length: 400000000\r\n\r\n`,
        );
        // At most 100 MiB each, stopped as soon as the program closes the connection.
        for (let sent = 0; sent < 100 * MIB && !socket.destroyed && socket.writable; sent += chunk.length) {
          if (!socket.write(chunk))
            await new Promise((resolve) => socket.once('drain', resolve).once('close', resolve));
        }
        await ended;
        socket.destroy();
      }),
    );
    const grown = (await residentBytes(program.process.pid)) - before;
    assert.ok(grown < 64 * MIB, `grew by ${Math.round(grown / MIB)} MiB`);
    assert.equal((await program.ipc('get_connections')).status, 200);
  });

  it('refuses an accepted call whose body is over the limit without reading it', async () => {
    const answer = await sendHead(
      program.port,
      `POST /ipc/get_connections HTTP/1.1\r\nHost: 127.0.0.1:${program.port}\r\nX-Invoke-Key: ${program.key}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${600 * MIB}\r\n\r\n`,
    );
    assert.match(answer, /^HTTP\/1\.1 413 /);
  });

  it('closes a connection whose request head never completes', async () => {
    const socket = await connect(program.port);
    const closed = closedWithin(socket, scaled(20_000));
    socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${program.port}\r\n`);
    assert.notEqual(await closed, null, 'closed by the program within 20 s');
    socket.destroy();
  });

  it('answers calls while 1,100 half-open connections are held', async () => {
    const held = [];
    const call = () =>
      program.raw({
        method: 'POST',
        path: '/ipc/get_connections',
        headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key, Connection: 'close' },
        body: '{}',
      });
    try {
      // As many as exhausted the descriptors before; each has begun a request head and stops there.
      for (let index = 0; index < 1100; index += 1) {
        const socket = await connect(program.port);
        socket.on('error', () => {});
        socket.resume();
        socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${program.port}\r\n`);
        held.push(socket);
      }
      // Every call while they are held is answered: the oldest unfinished connection gives way.
      for (let attempt = 0; attempt < 3; attempt += 1) assert.equal((await call()).status, 200);
      // The program closes the oldest as new ones come; each close reaches us a moment later. The
      // wait stays well inside the program's 10 s for a request head, which would close them all.
      const open = () => held.filter((socket) => !socket.destroyed && socket.readyState === 'open').length;
      await until(() => open() <= 128, 'the oldest connections closed', 3_000).catch(() => {});
      assert.ok(open() <= 128, `${open()} connections held open`);
      // The newest are the ones kept.
      assert.equal(held.at(-1).readyState, 'open');
    } finally {
      for (const socket of held) socket.destroy();
    }
    assert.equal((await program.ipc('get_connections')).status, 200);
  });

  it('keeps answering while 1,100 half-open connections are opened again as soon as they close', async () => {
    // This process holds them, and makes the calls: its own calls' heads go out late under the
    // load of re-opening, as a page's do on a busy machine.
    const held = new Set();
    let stopping = false;
    const open = () => {
      const socket = net.connect({ host: '127.0.0.1', port: program.port });
      held.add(socket);
      socket.on('connect', () => socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${program.port}\r\n`));
      socket.on('error', () => {});
      socket.resume();
      socket.on('close', () => {
        held.delete(socket);
        if (!stopping) open();
      });
    };
    const calls = [];
    try {
      for (let index = 0; index < 1100; index += 1) open();
      for (let index = 0; index < 40; index += 1) {
        const started = Date.now();
        const answer = program.raw({
          method: 'POST',
          path: '/ipc/get_connections',
          headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key, Connection: 'close' },
          body: '{}',
        });
        const status = await within(
          answer.then(
            (reply) => reply.status,
            (error) => error.code,
          ),
          scaled(10_000),
          'no answer',
        );
        calls.push({ status, ms: Date.now() - started });
      }
    } finally {
      stopping = true;
      for (const socket of held) socket.destroy();
    }
    const inTime = calls.filter((call) => call.status === 200 && call.ms <= scaled(2_000)).length;
    assert.ok(inTime >= 20, `${inTime} of 40 answered within 2 s: ${JSON.stringify(calls)}`);
    assert.equal((await program.ipc('get_connections')).status, 200);
  });
});
