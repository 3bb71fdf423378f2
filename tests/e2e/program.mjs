// Helpers for the browser end-to-end tests: start the real program in browser mode with its own
// empty home, drive Debian's Chromium through playwright-core, and call the page's bridge.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

// The repository's root, so that the tests and benches run from any folder.
export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const PROGRAM = process.env.TESSALINE_BIN || path.join(ROOT, 'build/tessaline');
export const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium';

const START_TIMEOUT_MS = 15_000;
const STOP_TIMEOUT_MS = 5_000;

// The page preloads the bridge as an entry chunk of its own, which keeps the exported names.
const BRIDGE_MODULE_SELECTOR = 'link[rel="modulepreload"][href*="/assets/js/bridge-"]';

/** The environment that puts a program's home, configuration, data and cache under `home`. */
function homeEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
}

/**
 * Starts `tessaline --serve --port 0` with HOME and the XDG folders in a fresh temporary folder.
 * Resolves once the program printed its page address.
 */
export async function startProgram({ args = [], env = {}, program = PROGRAM } = {}) {
  const home = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-'));
  const child = spawn(program, ['--serve', '--port', '0', ...args], {
    env: {
      ...process.env,
      ...homeEnv(home),
      // The page checks for updates after start: the tests keep the release feed on loopback.
      TESSALINE_UPDATE_FEED_HOST: '127.0.0.1:9',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
  });
  const spawnFailed = new Promise((_, reject) => child.once('error', reject));

  const lines = createInterface({ input: child.stdout });
  // Start-up diagnostics may come first; the address is the line that starts with http://.
  const firstLine = new Promise((resolve) => {
    const onLine = (line) => {
      if (!line.startsWith('http://')) return;
      lines.off('line', onLine);
      resolve(line);
    };
    lines.on('line', onLine);
  });
  let timer;
  const pageUrl = await Promise.race([
    firstLine,
    spawnFailed,
    exited.then(({ code, signal }) => {
      throw new Error(`${program} ended before printing its address (code ${code}, signal ${signal}):\n${stderr}`);
    }),
    new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error(`${program} printed no address within ${scaled(START_TIMEOUT_MS)} ms`)),
        scaled(START_TIMEOUT_MS),
      );
    }),
  ])
    .catch((error) => {
      child.kill('SIGKILL');
      throw error;
    })
    .finally(() => clearTimeout(timer));

  const address = new URL(pageUrl);
  const key = new URLSearchParams(address.hash.slice(1)).get('key');
  let running = true;
  exited.then(() => {
    running = false;
  });

  return {
    url: pageUrl,
    origin: address.origin,
    port: Number(address.port),
    key,
    home,
    process: child,
    exited,
    stderr: () => stderr,
    isRunning: () => running,
    /** Calls a command from node the way the page does; `body` is the decoded JSON answer. */
    async ipc(command, args = {}, { headers = {} } = {}) {
      const response = await fetch(`${address.origin}/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': key, ...headers },
        body: typeof args === 'string' ? args : JSON.stringify(args),
      });
      const text = await response.text();
      return { status: response.status, body: text === '' ? undefined : JSON.parse(text) };
    },
    /** A request with full control over its headers, Host and Origin included. */
    raw(request) {
      return rawRequest({ port: Number(address.port), ...request });
    },
    /** Ends the program (killed when it outlasts the stop limit) and removes its home unless `keepHome`. */
    async stop({ keepHome = false } = {}) {
      if (running) {
        child.kill('SIGTERM');
        // The timer is cleared once the program ended: left running it would hold the test file's
        // process open for the whole stretched wait after its last test.
        let timer;
        const late = new Promise((resolve) => {
          timer = setTimeout(() => resolve(null), scaled(STOP_TIMEOUT_MS));
        });
        const ended = await Promise.race([exited, late]).finally(() => clearTimeout(timer));
        if (ended === null) {
          child.kill('SIGKILL');
          await exited;
        }
      }
      if (!keepHome) await rm(home, { recursive: true, force: true });
    },
  };
}

/** One HTTP/1.1 request to 127.0.0.1:`port`; resolves with status, headers and body text. */
export function rawRequest({ port, method = 'GET', path: target = '/', headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, method, path: target, headers }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => {
        text += chunk;
        // An accepted event stream never ends; its first bytes are enough.
        if (response.headers['content-type']?.startsWith('text/event-stream')) response.destroy();
      });
      const done = () => resolve({ status: response.statusCode, headers: response.headers, body: text });
      response.on('end', done);
      response.on('close', done);
    });
    request.on('error', reject);
    if (body !== undefined) request.write(body);
    request.end();
  });
}

/**
 * A loopback port on which nothing listens, held bound (never listening) by a small child until
 * `release()`: connecting is refused, and no server started meanwhile can be given the port, as it
 * could be if the port were released at once.
 */
export async function closedPort() {
  const holder = spawn(
    'python3',
    [
      '-c',
      [
        'import socket, sys',
        's = socket.socket()',
        's.bind(("127.0.0.1", 0))',
        'print(s.getsockname()[1], flush=True)',
        'sys.stdin.read()',
      ].join('\n'),
    ],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const [line] = await Promise.race([
    createInterface({ input: holder.stdout })
      [Symbol.asyncIterator]()
      .next()
      .then(({ value }) => [value]),
    new Promise((_, reject) => holder.on('error', reject)),
  ]);
  const port = Number(line);
  assert.ok(port > 0, 'the port holder printed no port');
  return { port, release: () => holder.stdin.end() };
}

// The pages only the browser tests open (the component gallery, a page that fails to render) are
// in a build of the page of their own, which `npm run build:test-pages` makes beside the product's.
export const TEST_PAGES = path.join(ROOT, 'frontend/dist-test-pages');
const TEST_PAGE_PATHS = new Set(['/__components', '/__render-failure']);
const TEST_PAGE_TYPES = {
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
};
const serving = new WeakSet();

/**
 * Has `page` take the test pages' build in place of the program's page: their addresses get the
 * build's document under the program's own headers (its content policy among them), and the
 * build's scripts and styles come from the folder. Everything else still comes from the program.
 */
export async function serveTestPages(page, program) {
  if (serving.has(page)) return;
  const document = await readFile(path.join(TEST_PAGES, 'index.html'), 'utf8').catch(() => {
    throw new Error(`${TEST_PAGES} is missing: npm run build:test-pages makes it`);
  });
  const ours = (url) => url.origin === program.origin;
  await page.route(
    (url) => ours(url) && TEST_PAGE_PATHS.has(url.pathname),
    async (route) => {
      const served = await route.fetch();
      // The style element's nonce is the one the program put into its own document.
      const nonce = /<style nonce="([^"]*)"/.exec(await served.text())?.[1] ?? '';
      await route.fulfill({ response: served, body: document.replaceAll('__SHELL_STYLE_NONCE__', nonce) });
    },
  );
  await page.route(
    (url) => ours(url) && url.pathname.startsWith('/assets/'),
    async (route) => {
      const file = path.join(TEST_PAGES, decodeURIComponent(new URL(route.request().url()).pathname));
      const body = file.startsWith(TEST_PAGES + path.sep) ? await readFile(file).catch(() => null) : null;
      if (body === null) return route.fallback();
      const type = TEST_PAGE_TYPES[path.extname(file)] ?? 'application/octet-stream';
      return route.fulfill({ body, contentType: type, headers: { 'Cache-Control': 'no-cache' } });
    },
  );
  serving.add(page);
}

/** Debian's Chromium, headless; playwright gives it a fresh temporary profile per launch. */
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  // Playwright's own 30 s limit for a wait or an action stretches with the machine's load, as the
  // tests' own limits do.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(scaled(30_000));
    return context;
  };
  return browser;
}

/**
 * Opens `url` in a new context and waits until the page's scripts ran. The page's console
 * messages and uncaught errors are collected on `page.consoleMessages` / `page.pageErrors`.
 */
export async function openPage(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.consoleMessages = [];
  page.pageErrors = [];
  page.on('console', (message) => page.consoleMessages.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => page.pageErrors.push(error));
  await page.goto(url);
  await waitForPage(page);
  return page;
}

export async function waitForPage(page) {
  await page.waitForFunction(
    (selector) => document.querySelector(selector) !== null && document.documentElement.dataset.appState === 'ready',
    BRIDGE_MODULE_SELECTOR,
  );
}

/**
 * Calls one bridge function in the page: `{ok: true, value}` or `{ok: false, error, errorType}`,
 * where `error` is the rejection itself when it is a string, else its message; a refusal that
 * carries the back end's record adds its `kind` and `key`.
 */
export function callBridge(page, name, ...args) {
  return page.evaluate(
    async ({ selector, name, args }) => {
      const bridge = await import(document.querySelector(selector).href);
      try {
        const value = await bridge[name](...args);
        return { ok: true, value, isUndefined: value === undefined };
      } catch (error) {
        const record = error?.record;
        return {
          ok: false,
          error: typeof error === 'string' ? error : String(error?.message ?? error),
          errorType: typeof error === 'string' ? 'string' : (error?.name ?? typeof error),
          ...(record ? { kind: record.kind, key: record.key } : {}),
        };
      }
    },
    { selector: BRIDGE_MODULE_SELECTOR, name, args },
  );
}

/** Subscribes through the page's bridge; what arrives is kept in the page for `receivedEvents`. */
export async function listenInPage(page, event) {
  await page.evaluate(
    async ({ selector, event }) => {
      const bridge = await import(document.querySelector(selector).href);
      const received = (window.__e2eReceived ??= {});
      received[event] ??= [];
      await bridge.safeListen(event, (shellEvent) => received[event].push(shellEvent));
    },
    { selector: BRIDGE_MODULE_SELECTOR, event },
  );
}

export async function receivedEvents(page, event, { count = 1, timeout = scaled(5_000) } = {}) {
  await page.waitForFunction(
    ({ event, count }) => (window.__e2eReceived?.[event]?.length ?? 0) >= count,
    { event, count },
    { timeout },
  );
  return page.evaluate((event) => window.__e2eReceived[event], event);
}

/** A plain page on another loopback origin, for checks of what a foreign site can do. */
export async function startForeignSite(html = '<!doctype html><title>elsewhere</title><p>elsewhere</p>') {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * A 1400x900 page for the workbench of `program`, as a returning user sees it (the first-start
 * guide already dismissed), not yet loaded; uncaught errors are collected on `page.pageErrors`.
 * `language` is the page's stored language; `locale` and `timezoneId` are the browser's own.
 */
export async function newWorkbenchPage(browser, program, { permissions = [], language, locale, timezoneId } = {}) {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
    ...(locale ? { locale } : {}),
    ...(timezoneId ? { timezoneId } : {}),
  });
  if (permissions.length > 0) await context.grantPermissions(permissions, { origin: program.origin });
  await context.addInitScript((stored) => {
    if (stored) localStorage.setItem('i18nextLng', stored);
    localStorage.setItem(
      'notice-settings',
      JSON.stringify({ state: { browserModeNoticeDismissed: true }, version: 1 }),
    );
  }, language ?? null);
  const page = await context.newPage();
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error));
  return page;
}

/** A page as `newWorkbenchPage` makes it, loaded: the explorer is shown. */
export async function openWorkbench(browser, program, options = {}) {
  const page = await newWorkbenchPage(browser, program, options);
  await page.goto(program.url);
  await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
  return page;
}

/**
 * Loads the workbench on `page` (in `language` when given, as the page's stored language) and opens
 * `database` of `connection` in the explorer, opening the connection unless it is open already;
 * opened, the database is a choice of the query toolbar.
 */
export async function openDatabase(page, program, connection, database, { language } = {}) {
  await page.goto(program.url);
  if (language) {
    await page.evaluate((code) => localStorage.setItem('i18nextLng', code), language);
    await page.reload();
  }
  await page.waitForSelector('[data-testid="database-explorer"]', { timeout: scaled(20_000) });
  const row = (name) => page.locator('[data-testid="tree-row"]', { hasText: name }).first();
  await findTreeRow(page, row(connection), 20_000);
  await connectionOpen(page, connection);
  // A server that many tests share lists the database below the fold: scrolled to first.
  await (await findTreeRow(page, database, 20_000)).dblclick();
}

/**
 * Registers a browser suite's hooks: before its tests, the real server `peer()` starts (when it
 * answers null the rest is left out and the tests skip), `seed(peer)` gives it data, the program
 * starts (with `env` added to its environment, or `env(suite)`: the temporary folder made when
 * `folder` names one, the member `folder`, is there already), the connections `connections(peer)`
 * lists are created (their ids in the member `connections`), `connect(program, peer)` runs, and a
 * workbench page opens (made with the options `page` of `newWorkbenchPage`; none when `page` is
 * false), loaded by `open(suite)` when given. After them `cleanup(suite)` runs, all of it stops and
 * the temporary folder and the program's home are removed.
 * The members are set once the hooks have run; `row` and `editor` find tree rows and the
 * connection editor on the page, and `restart()` ends the program and starts it again on the same
 * home with the same environment (the member `program` is the new one; on the same port when
 * `samePort` is set).
 */
export function workbenchSuite({
  peer: startPeer,
  seed,
  connections,
  connect,
  shots,
  folder,
  env,
  page: pageOptions,
  open,
  cleanup,
} = {}) {
  const suite = {
    peer: null,
    program: null,
    browser: null,
    page: null,
    folder: null,
    row: (name) => suite.page.locator('[data-testid="tree-row"]', { hasText: name }),
    editor: () => suite.page.locator('[data-testid="connection-editor"]'),
  };
  const programEnv = () => (typeof env === 'function' ? env(suite) : env);
  // The first program's home, which a restart keeps.
  let home = null;
  // `samePort`: the page's origin stays, and with it the browser's web storage, as a window's does.
  suite.restart = async ({ samePort = false } = {}) => {
    home ??= suite.program.home;
    const port = suite.program.port;
    await suite.program.stop({ keepHome: suite.program.home === home });
    suite.program = await startProgram({
      args: samePort ? ['--port', String(port)] : [],
      env: { ...homeEnv(home), ...programEnv() },
    });
  };
  before(async () => {
    if (startPeer) {
      suite.peer = await startPeer();
      if (!suite.peer) return;
    }
    await seed?.(suite.peer);
    if (shots) await mkdir(shots, { recursive: true });
    if (folder) suite.folder = await mkdtemp(path.join(tmpdir(), `tessaline-e2e-${folder}-`));
    suite.program = await startProgram({ env: programEnv() });
    if (connections) suite.connections = await createConnections(suite.program, ...connections(suite.peer));
    await connect?.(suite.program, suite.peer);
    suite.browser = await launchBrowser();
    if (open) {
      if (pageOptions !== false) suite.page = await newWorkbenchPage(suite.browser, suite.program, pageOptions);
      await open(suite);
    } else if (pageOptions !== false) suite.page = await openWorkbench(suite.browser, suite.program, pageOptions);
  });
  after(async () => {
    if (suite.program) await cleanup?.(suite).catch(() => {});
    await suite.browser?.close();
    await suite.program?.stop();
    if (home && home !== suite.program?.home) await rm(home, { recursive: true, force: true });
    await suite.peer?.stop();
    if (suite.folder) await rm(suite.folder, { recursive: true, force: true });
  });
  return suite;
}

/** Creates each connection in the program and checks that it was taken; answers their ids. */
export async function createConnections(program, ...configs) {
  const ids = [];
  for (const config of configs) {
    const created = await program.ipc('create_connection', { config });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    ids.push(created.body);
  }
  return ids;
}

/** The login headers of a 1.x peer: none where it has no user ("-"). */
function influx1Auth(peer) {
  return peer.user && peer.user !== '-'
    ? { Authorization: `Basic ${Buffer.from(`${peer.user}:${peer.password}`).toString('base64')}` }
    : {};
}

/**
 * POSTs to a 1.x peer's HTTP API (`pathAndQuery` such as "/write?db=…", with `body`), with its login;
 * fails on an error status; answers the parsed JSON, or null for an empty answer. The answer is read
 * whole: the server may send its head before the statement has run.
 */
export async function influx1Post(peer, pathAndQuery, body) {
  const response = await fetch(`http://127.0.0.1:${peer.port}${pathAndQuery}`, {
    method: 'POST',
    headers: influx1Auth(peer),
    body,
  });
  const text = await response.text();
  assert.ok(response.status < 300, `${pathAndQuery}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/** The first result of an InfluxQL statement sent to a 1.x peer's HTTP API (in database `db`). */
export async function influx1Query(peer, query, db) {
  const answer = await influx1Post(
    peer,
    `/query?q=${encodeURIComponent(query)}${db ? `&db=${encodeURIComponent(db)}` : ''}`,
  );
  return answer.results[0];
}

/**
 * Makes `database` afresh on a 1.x peer (a shared server keeps what earlier runs wrote) and writes
 * `lines` of line protocol into it, nanosecond times.
 */
export async function influx1Database(peer, database, lines = []) {
  for (const statement of [`DROP DATABASE "${database}"`, `CREATE DATABASE "${database}"`]) {
    const result = await influx1Query(peer, statement);
    assert.equal(result.error, undefined, `${statement}: ${JSON.stringify(result)}`);
  }
  if (lines.length > 0)
    await influx1Post(peer, `/write?db=${encodeURIComponent(database)}&precision=ns`, lines.join('\n'));
}

/**
 * A `workbenchSuite` seed: `database` made afresh on a 1.x peer with `count` points, point `i` the
 * line `line(i, time)`, its times a second apart from 2024-01-01 (nanoseconds).
 */
export const influx1Points = (database, count, line) => (peer) => {
  const base = Date.UTC(2024, 0, 1) * 1e6;
  return influx1Database(
    peer,
    database,
    Array.from({ length: count }, (_, i) => line(i, base + i * 1e9)),
  );
};

/** Collects the text of every toast the page shows into `toasts`, on this load and on every later one. */
export async function watchToasts(page, toasts) {
  await page.exposeFunction('__e2eToast', (text) => toasts.push(text));
  const watch = () => {
    const start = () =>
      new MutationObserver(() => {
        for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
          if (toast.dataset.e2eSeen) continue;
          toast.dataset.e2eSeen = '1';
          window.__e2eToast(toast.textContent ?? '');
        }
      }).observe(document.body, { childList: true, subtree: true });
    if (document.body) start();
    else document.addEventListener('DOMContentLoaded', start);
  };
  await page.addInitScript(watch);
  await page.evaluate(watch);
}

/** A connection to an InfluxDB 1.x server on loopback. */
export const influx1Connection = (id, name, port, more = {}) => ({
  id,
  name,
  dbType: 'influxdb',
  version: '1.x',
  host: '127.0.0.1',
  port,
  ssl: false,
  timeout: 30,
  ...more,
});

/** A connection to an InfluxDB 2.x peer (its port, token, organisation and bucket), with `more` fields. */
export const influx2Connection = (id, name, peer, more = {}) => ({
  id,
  name,
  host: '127.0.0.1',
  port: peer.port,
  ssl: false,
  timeout: 15,
  version: '2.x',
  v2Config: { apiToken: peer.token, organization: peer.org, bucket: peer.bucket, v1CompatibilityApi: false },
  ...more,
});

/** Writes `lines` of line protocol into the 2.x peer's bucket (times in `precision`) and checks that it took them. */
export async function influx2Write(peer, lines, precision = 's') {
  const response = await fetch(
    `http://127.0.0.1:${peer.port}/api/v2/write?org=${encodeURIComponent(peer.org)}` +
      `&bucket=${encodeURIComponent(peer.bucket)}&precision=${precision}`,
    { method: 'POST', headers: { Authorization: `Token ${peer.token}` }, body: lines.join('\n') },
  );
  assert.equal(response.status, 204, await response.text());
}

/** A connection to an IoTDB peer (its port, user and password). */
export const iotdbConnection = (id, name, peer) => ({
  id,
  name,
  dbType: 'iotdb',
  host: '127.0.0.1',
  port: peer.port,
  username: peer.username,
  password: peer.password,
  ssl: false,
  timeout: 30,
});

/** A click on the application menu's item `id`, sent through the test hooks (TESSALINE_TEST_HOOKS=1). */
export async function clickMenuItem(program, id) {
  const sent = await fetch(`${program.origin}/test/menu`, {
    method: 'POST',
    headers: { 'X-Invoke-Key': program.key, 'Content-Type': 'application/json' },
    body: JSON.stringify(id),
  });
  assert.equal(sent.status, 200, `menu item ${id}: ${await sent.text()}`);
}

/**
 * Waits until the page drew its last change: a few frames (a change of scheme reaches the page's
 * own state in one, its styles in the next), then until every animation and transition that ends
 * has ended. Spinners and other endless animations are left running.
 */
export async function settled(page) {
  await page.evaluate(async () => {
    for (let frame = 0; frame < 3; frame += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
    await Promise.allSettled(
      document
        .getAnimations()
        .filter(
          (animation) =>
            animation.playState === 'running' && animation.effect?.getComputedTiming().endTime !== Infinity,
        )
        .map((animation) => animation.finished),
    );
  });
}

/** Saves the page in the light and the dark scheme as `${folder}/${name}-{light,dark}.png`. */
export async function screenshotsInBothThemes(page, folder, name) {
  for (const mode of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: mode });
    await settled(page);
    await page.screenshot({ path: `${folder}/${name}-${mode}.png` });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

/**
 * Opens a dialog with `open(page)` on a Chinese page, waits until its `button` reads `text` and
 * saves it in both themes as `${shots}/${name}`; answers the dialog.
 */
export async function dialogInChinese(page, { open, button, text, shots, name }) {
  const dialog = await open(page);
  await until(async () => (await dialog.locator(button).textContent()) === text, 'the dialog is in Chinese');
  await screenshotsInBothThemes(page, shots, name);
  return dialog;
}

/** The screenshots of `screenshotsInBothThemes`, named with the page's language too. */
export async function screenshotsInPageLanguage(page, folder, name) {
  const language = await page.evaluate(() => document.documentElement.lang || 'en-US');
  await screenshotsInBothThemes(page, folder, `${name}-${language}`);
}

/** The row of the shown object-storage listing whose text holds `name`. */
export const s3Row = (page, name) =>
  page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-row"]', { hasText: name }).first();

/**
 * Picks `action` from the context menu of the object-storage row showing `name`. A listing that
 * refreshes under the pointer can swallow a right click: it is tried again.
 */
export async function s3RowMenuAction(page, name, action) {
  const item = page.locator(
    `[data-testid="s3-browser"]:visible [data-testid="s3-context-menu"] [data-action="${action}"]`,
  );
  await until(async () => {
    await s3Row(page, name).click({ button: 'right' });
    const shown = await item.waitFor({ timeout: scaled(2_000) }).then(
      () => true,
      () => false,
    );
    if (shown) return true;
    await page.keyboard.press('Escape');
    return false;
  }, `the ${action} item of the menu of ${name}`);
  await item.click();
}

/**
 * Edits the description of the suite's connection `name` (whose id is `id`) without retyping its
 * password: its editor shows no stored secret, and the program keeps the new description.
 */
export async function editWithoutPassword(suite, name, id) {
  const { page, program, editor } = suite;
  await treeMenuAction(page, name, 'connection_properties');
  await editor().waitFor();
  assert.equal(await page.inputValue('#conn-field-password'), '', 'no secret comes back to the page');
  await page.fill('#conn-field-description', 'edited in the browser');
  await page.locator('[data-testid="connection-save"]').click();
  await editor().waitFor({ state: 'detached' });
  assert.equal((await program.ipc('get_connection', { connectionId: id })).body.description, 'edited in the browser');
}

/** Picks `action` from the explorer's context menu of the tree row showing `name`. */
export async function treeMenuAction(page, name, action) {
  const menu = await openTreeMenu(page, name);
  await menu.locator(`[data-action="${action}"]`).click();
}

/**
 * Opens the menu of the tree row showing `name` (scrolled to first: the tree draws only the rows
 * in view) and waits until the page has opened it for that row's node with its items listed. A
 * redraw between finding the row and the click (children listed again after a change) can put
 * another row under the pointer: that menu is closed and the row's asked for again.
 */
export async function openTreeMenu(page, name) {
  const menu = page.locator('[data-testid="tree-context-menu"]');
  const label = typeof name === 'string' ? name : name.toString();
  await until(async () => {
    // A menu closed just before still fades out: the right-click waits for it to go, so that
    // the menu read below is the one it opens.
    if ((await menu.count()) > 0) {
      await menu.waitFor({ state: 'detached', timeout: scaled(5_000) }).catch(() => page.keyboard.press('Escape'));
      return false;
    }
    const row = await findTreeRow(page, name);
    const id = await row.getAttribute('data-node-id');
    await row.click({ button: 'right' });
    await menu.waitFor();
    if ((await menu.getAttribute('data-menu-node')) === id) return true;
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    return false;
  }, `the menu of the tree row "${label}"`);
  await menu.locator('[data-action]').first().waitFor();
  return menu;
}

/**
 * Connects the connection `name` by a double-click unless it is expanded already, then waits for
 * its child `child` (scrolled to: a server with many databases or buckets lists it below the fold).
 */
export async function expandConnection(page, name, child) {
  await connectionOpen(page, name);
  // A row the page drew expanded (the tree kept it so) need not have listed its children yet:
  // a child missing long after is asked for once more by a double-click.
  const listed = await findTreeRow(page, child, 10_000).then(
    () => true,
    () => false,
  );
  if (listed) return;
  // A row drawn expanded from the kept state of an earlier start need not list its children: a
  // double-click closes it, and it is opened again.
  const row = await findTreeRow(page, name);
  await row.dblclick();
  await connectionOpen(page, name);
  await findTreeRow(page, child);
}

/** Reloads the suite's page, then expands the connection `name` as `expandConnection` does. */
export async function reloadExpanded(suite, name, child) {
  await suite.page.reload();
  await suite
    .row(name)
    .first()
    .waitFor({ timeout: scaled(20_000) });
  await expandConnection(suite.page, name, child);
}

/**
 * Double-clicks the connection `name` unless it is expanded already; a connection still connecting
 * (its chevron a spinner) is waited for, so a second double-click does not close it again. A
 * double-click that did not take (the tree redrew the row under it just after a reload) is given
 * again.
 */
export async function connectionOpen(page, name) {
  const row = await findTreeRow(page, name);
  const spinner = row.locator('[data-testid="tree-chevron"] .animate-spin');
  const connecting = async () => (await spinner.count()) > 0;
  const expanded = async () => (await row.getAttribute('aria-expanded')) === 'true';
  await until(
    async () => {
      if (await connecting()) return false;
      if (await expanded()) return true;
      await row.dblclick();
      // Taken, it shows at once as connecting or expanded.
      await until(async () => (await connecting()) || (await expanded()), 'the double-click taken', 2_000).catch(
        () => {},
      );
      return false;
    },
    `the connection "${name}" expanded`,
    30_000,
  );
  return row;
}

// How much longer than nominal a wait may take on a loaded machine (the test command sets it).
const TIME_SCALE = Math.max(1, Number(process.env.TESSALINE_TEST_TIME_SCALE) || 1);

/** A nominal wait in ms, stretched by the machine's load as the test command measured it. */
export function scaled(nominal) {
  return nominal * TIME_SCALE;
}

/** Polls `check` until it holds; fails saying `what` did not happen within the stretched `nominal` ms. */
export async function until(check, what, nominal = 15_000) {
  const timeout = nominal * TIME_SCALE;
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) assert.fail(`${what} within ${timeout} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/**
 * The clipboard's text once `ready(text)` holds (by default once it is not empty). The page answers
 * through a promise, so it is asked again from here: waitForFunction takes a promise for a yes.
 */
export async function clipboardText(page, ready = (text) => text !== '', nominal = 10_000) {
  let text = '';
  const read = async () => ready((text = await page.evaluate(() => navigator.clipboard.readText())));
  await until(read, 'the copy reaching the clipboard', nominal);
  return text;
}

/**
 * A real server of the test run: the shared one under TESSALINE_PEERS/`name` (started once by
 * tests/peers/start_all.sh), or one started in a temporary folder with tests/peers/`script`.sh
 * (after its install step when `install`); null when none can be started. `fields` name the words
 * of its "peer" file; `port` is read as a number. `stop()` stops only a server of our own.
 */
export async function scriptPeer(script, name, fields, { flags = [], install = false, timeout = 120_000 } = {}) {
  const run = (args, options = {}) =>
    new Promise((resolve, reject) =>
      execFile('bash', [`tests/peers/${script}.sh`, ...args], options, (error) => (error ? reject(error) : resolve())),
    );
  const read = async (dir) => {
    const words = (await readFile(path.join(dir, 'peer'), 'utf8')).trim().split(/\s+/);
    return Object.fromEntries(fields.map((field, i) => [field, field === 'port' ? Number(words[i]) : words[i]]));
  };
  if (process.env.TESSALINE_PEERS) {
    try {
      return { ...(await read(path.join(process.env.TESSALINE_PEERS, name))), stop: async () => {} };
    } catch {
      // Not started by this run: start one below.
    }
  }
  const dir = await mkdtemp(path.join(tmpdir(), `tessaline-e2e-${name}-`));
  try {
    if (install) await run(['install'], { timeout: scaled(600_000) });
    await run(['start', dir, ...flags], { timeout });
    return {
      ...(await read(dir)),
      stop: async () => {
        await run(['stop', dir]).catch(() => {});
        await rm(dir, { recursive: true, force: true });
      },
    };
  } catch {
    await run(['stop', dir]).catch(() => {});
    await rm(dir, { recursive: true, force: true });
    return null;
  }
}

const runFile = (file, args, options = {}) =>
  new Promise((resolve, reject) =>
    execFile(file, args, { cwd: ROOT, ...options }, (error, stdout) => (error ? reject(error) : resolve(stdout))),
  );

let peersPythonPath = null;
/** The peers' own Python (boto3, the IoTDB client), set up once a run. */
async function peersPython() {
  peersPythonPath ??= runFile('bash', ['tests/peers/setup_peer_venv.sh']).then((out) => out.trim().split('\n').pop());
  return peersPythonPath;
}

/** The run's S3 store with key checks off (it lists with a "/" delimiter), or one of our own. */
export const openMotoPeer = (name = 'moto_open') =>
  scriptPeer('moto', name, ['port', 'accessKey', 'secretKey'], { flags: ['--open'] });

/**
 * An object-storage connection to a local S3 store, path style without TLS; `provider` is what the
 * page offers for it, the keys the store's own unless given.
 */
export const s3Connection = (id, name, peer, { provider = 's3', accessKey, secretKey, timeout = 30 } = {}) => ({
  id,
  name,
  dbType: 'object-storage',
  host: '127.0.0.1',
  port: peer.port,
  ssl: false,
  timeout,
  driverConfig: {
    s3: {
      provider,
      endpoint: `http://127.0.0.1:${peer.port}`,
      region: 'us-east-1',
      accessKey: accessKey ?? peer.accessKey,
      secretKey: secretKey ?? peer.secretKey,
      useSSL: false,
      pathStyle: true,
    },
  },
});

/**
 * Runs `lines` of Python on an S3 store with the peers' own boto3 (the store's word, not ours), and
 * answers what they print. `s3` is the store's client; `args` follow as argv[4…], the first also as
 * `bucket`. `made(name)` makes a bucket that is not there, `emptied(name)` makes it and leaves it
 * without objects or unfinished uploads, `refused(call)` answers a refusal's code and message (None
 * when the store takes the call).
 */
export async function s3Python(peer, lines, ...args) {
  const script = [
    'import boto3, botocore, hashlib, json, sys',
    "s3 = boto3.client('s3', endpoint_url=sys.argv[1], region_name='us-east-1',",
    '                  aws_access_key_id=sys.argv[2], aws_secret_access_key=sys.argv[3])',
    'bucket = sys.argv[4] if len(sys.argv) > 4 else None',
    'def made(name):',
    '    try:',
    '        s3.create_bucket(Bucket=name)',
    '    except s3.exceptions.BucketAlreadyOwnedByYou:',
    '        pass',
    'def emptied(name):',
    '    made(name)',
    '    for page in s3.get_paginator("list_objects_v2").paginate(Bucket=name):',
    '        for entry in page.get("Contents", []):',
    '            s3.delete_object(Bucket=name, Key=entry["Key"])',
    '    for upload in s3.list_multipart_uploads(Bucket=name).get("Uploads", []):',
    '        s3.abort_multipart_upload(Bucket=name, Key=upload["Key"], UploadId=upload["UploadId"])',
    'def refused(call):',
    '    try:',
    '        call()',
    '        return None',
    '    except botocore.exceptions.ClientError as failure:',
    "        return {'code': failure.response['Error']['Code'], 'message': failure.response['Error'].get('Message', '')}",
    ...lines,
  ].join('\n');
  const endpoint = [`http://127.0.0.1:${peer.port}`, peer.accessKey, peer.secretKey];
  return (await runFile(await peersPython(), ['-c', script, ...endpoint, ...args], { maxBuffer: 1 << 20 })).trim();
}

/**
 * Runs `statements` with the peers' own IoTDB client (the server's word, not ours); answers the rows
 * of the last one (each a list of cell texts, its time apart) when `query` is set, with its column
 * names as `rows.columns` and the rows' times as `rows.times`. Failures whose text contains
 * `tolerate` are ignored.
 */
export async function iotdbClient(peer, statements, { query = false, tolerate = [] } = {}) {
  const script = [
    'import json, sys, time',
    'from iotdb.Session import Session',
    'ca = sys.argv[8] or None',
    "session = Session('127.0.0.1', int(sys.argv[1]), sys.argv[2], sys.argv[3], use_ssl=ca is not None, ca_certs=ca)",
    'session.open(sys.argv[7] == "1")',
    'statements, query, tolerate = json.loads(sys.argv[4]), sys.argv[5] == "1", json.loads(sys.argv[6])',
    // A loaded server answers a first write with "no available DataRegionGroup" while it places
    // the region: asked again for up to a minute.
    'def execute(statement, tries=60):',
    '    try:',
    '        session.execute_non_query_statement(statement)',
    '    except Exception as error:',
    '        if tries > 1 and "no available dataregiongroup" in str(error).lower():',
    '            time.sleep(1)',
    '            return execute(statement, tries - 1)',
    '        raise',
    'for statement in statements[:-1] if query else statements:',
    '    try:',
    '        execute(statement)',
    '    except Exception as error:',
    '        if not any(text in str(error).lower() for text in tolerate): raise',
    'if query:',
    '    answer = session.execute_query_statement(statements[-1])',
    '    values, times = [], []',
    '    while answer.has_next():',
    '        record = answer.next()',
    '        values.append([str(field) for field in record.get_fields()])',
    '        times.append(record.get_timestamp())',
    '    columns = answer.get_column_names()',
    '    answer.close_operation_handle()',
    '    print(json.dumps({"columns": columns, "rows": values, "times": times}))',
    'session.close()',
  ].join('\n');
  const args = [String(peer.port), peer.username, peer.password, JSON.stringify(statements), query ? '1' : '0'];
  // Compressed or over TLS as the peer speaks.
  const way = [peer.compact ? '1' : '0', peer.caFile ?? ''];
  const answer = await runFile(await peersPython(), ['-c', script, ...args, JSON.stringify(tolerate), ...way]);
  if (!query) return undefined;
  const { columns, rows, times } = JSON.parse(answer.trim().split('\n').pop());
  return Object.assign(rows, { columns, times });
}

/** Scrolls the virtualised tree down by half its height, or back to the top at its end. */
export async function scrollTreeOnce(page) {
  await page.locator('[data-testid="explorer-tree"]').evaluate((element) => {
    const atEnd = element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
    element.scrollTop = atEnd ? 0 : element.scrollTop + element.clientHeight / 2;
  });
}

/**
 * Waits for the tree row showing `text`, scrolling the virtualised tree down to it when the rows
 * above it fill the panel (a server holding many databases or buckets).
 */
export async function findTreeRow(page, text, timeout = 30_000) {
  const row = typeof text === 'string' ? page.locator('[data-testid="tree-row"]', { hasText: text }).first() : text;
  const tree = page.locator('[data-testid="explorer-tree"]');
  // In view means inside the tree's scrolled area, not only drawn: the tree draws a few rows past
  // its edges, and a click that must scroll first lands on whichever row the redraw puts there.
  const inView = async () => {
    if (!(await row.isVisible())) return false;
    const [box, area] = await Promise.all([row.boundingBox(), tree.boundingBox()]);
    // Its middle, where a click lands: the last row of a long list ends under the panel's edge.
    const middle = box && box.y + box.height / 2;
    return !!box && !!area && middle >= area.y && middle <= area.y + area.height;
  };
  await until(
    async () => {
      if (await inView()) return true;
      await scrollTreeOnce(page);
      return false;
    },
    `the tree row "${typeof text === 'string' ? text : text.toString()}"`,
    timeout,
  );
  return row;
}

/** The options of an open select list, leaving out the editor's completion list. */
export const SELECT_OPTIONS = '[role="option"]:not(.cm-tooltip-autocomplete [role="option"])';

/** Replaces the active editor's text with `text` (typed, so the editor sees a user's edit). */
export async function setEditorText(page, text) {
  await page.locator('[data-testid="active-editor"] .cm-content').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  if (text) await page.keyboard.insertText(text);
}

/** Opens a query tab on `connection` and `database`, then types `text` when given. */
export async function queryTab(page, connection, database, text) {
  const first = page.locator('[data-testid="create-first-tab"]');
  if (await first.count()) await first.click();
  else await page.locator('[data-testid="new-tab"]').click();
  await page.locator('[data-testid="query-toolbar"]').waitFor();
  const source = page.locator('[data-testid="datasource-select"]');
  if (!(await source.innerText()).includes(connection)) {
    await source.click();
    await page.locator(SELECT_OPTIONS, { hasText: connection }).click();
  }
  if (database && !(await page.locator('[data-testid="database-select"]').innerText()).includes(database)) {
    await page.locator('[data-testid="database-select"]').click();
    await page.locator(SELECT_OPTIONS, { hasText: database }).click();
  }
  await page.locator('[data-testid="active-editor"] .cm-content').waitFor({ timeout: scaled(20_000) });
  if (text !== undefined) await setEditorText(page, text);
}

/** Runs the editor's text with the run key; resolves with the text of the run's own toast. */
export async function runInPage(page) {
  // Toasts up before the run are marked; the run's own is the first one without the mark.
  await page.evaluate(() => {
    for (const toast of document.querySelectorAll('[data-sonner-toast]')) toast.dataset.seen = '1';
  });
  await page.keyboard.press('Control+Enter');
  const fresh = page.locator('[data-sonner-toast]:not([data-seen])').first();
  await fresh.waitFor({ timeout: scaled(30_000) });
  return fresh.innerText();
}

/** The shared InfluxDB 1.x server of the run (its port, user and password), or null without influxd. */
export const influx1Peer = () =>
  scriptPeer('influxdb1', 'influxdb1', ['port', 'user', 'password'], { timeout: scaled(60_000) });

/**
 * The current InfluxDB 1.x server of the run (built from source by tests/peers/influxdb1_current.sh,
 * authentication on; with Flux on, or off when `flux` is false), or null when it cannot be built here.
 */
export function currentInflux1Peer({ flux = true } = {}) {
  const name = flux ? 'influxdb1_current' : 'influxdb1_current_noflux';
  return scriptPeer('influxdb1_current', name, ['port', 'user', 'password'], {
    flags: flux ? ['--auth'] : ['--auth', '--no-flux'],
    install: true,
    timeout: scaled(90_000),
  });
}

/**
 * A new query tab on `database` of `connection` running `text` (Ctrl+Enter); waits for the result
 * panel. A database made a moment ago may not be in the tab's list yet: the list is opened again
 * until it is.
 */
export async function runInNewTab(page, text, { connection, database }) {
  const first = page.locator('[data-testid="create-first-tab"]');
  if (await first.count()) await first.click();
  else await page.locator('[data-testid="new-tab"]').click();
  await page.locator('[data-testid="query-toolbar"]').waitFor();
  const source = page.locator('[data-testid="datasource-select"]');
  // InfluxDB connections are listed with their version, others by name alone.
  const named = new RegExp(`${connection}( \\(.*\\))?$`);
  if (!named.test((await source.innerText()).trim())) {
    await source.click();
    await page.getByRole('option', { name: named }).click();
  }
  const choice = page.locator('[data-testid="database-select"]');
  await until(
    async () => {
      if ((await choice.innerText()).trim() === database) return true;
      await choice.click();
      const option = page.getByRole('option', { name: database, exact: true });
      if (
        await option
          .waitFor({ timeout: scaled(2_000) })
          .then(() => true)
          .catch(() => false)
      )
        await option.click();
      else await page.keyboard.press('Escape');
      return false;
    },
    `the database ${database} is chosen`,
    60_000,
  );
  await page.locator('[data-testid="active-editor"] .cm-content').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
  await page.keyboard.press('Control+Enter');
  await page
    .locator('[data-testid^="data-view-"]')
    .first()
    .waitFor({ timeout: scaled(30_000) });
}
