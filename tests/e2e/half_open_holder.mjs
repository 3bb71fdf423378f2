// A local process that holds connections with an unfinished request head: it opens `count`
// connections to 127.0.0.1:<port>, begins a request head on each and never ends it. With
// --reopen, every connection the server closes is opened again at once. Prints "HELD <n>" once
// the first `count` connections are open, then "OPENED <n>" (connections opened in all) each
// second; ends when its standard input closes.
//   node tests/e2e/half_open_holder.mjs <port> <count> [--reopen]
import net from 'node:net';

const [portText, countText, ...flags] = process.argv.slice(2);
const port = Number(portText);
const count = Number(countText);
const reopen = flags.includes('--reopen');
const HEAD = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`;

let opened = 0;
let stopping = false;
const sockets = new Set();

function open() {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    opened += 1;
    sockets.add(socket);
    let connected = false;
    socket.on('connect', () => {
      connected = true;
      socket.write(HEAD);
      resolve();
    });
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.on('close', () => {
      sockets.delete(socket);
      if (!connected) resolve();
      if (reopen && !stopping) setImmediate(open);
    });
  });
}

await Promise.all(Array.from({ length: count }, open));
process.stdout.write(`HELD ${sockets.size}\n`);
const ticker = setInterval(() => process.stdout.write(`OPENED ${opened}\n`), 1000);

process.stdin.resume();
process.stdin.on('end', () => {
  stopping = true;
  clearInterval(ticker);
  for (const socket of sockets) socket.destroy();
  process.exit(0);
});
