// A 1,000,000-point SELECT shown in the result grid, in Chromium against the real program
// (browser mode) and a real InfluxDB 1.x. Prints: curl's time and size for the same raw JSON,
// the time from run to the first rows painted and to all rows in the grid (with the longest frames
// and the main thread's long tasks from the run key until the run has finished, its notice and
// history included), the time to reach the last page, the page's
// JavaScript heap after the result arrived (after a collection) against the raw JSON size, and
// the longest frame while scrolling all rows.
// With TESSALINE_BENCH_TRACE=<folder> the arrival is traced (a Chromium trace in the folder) and
// what ran in each frame of 25 ms or more is printed.
//   node bench/query_grid_bench.mjs [points]          (default 1000000; needs build/tessaline)
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { ROOT, launchBrowser, startProgram } from '../tests/e2e/program.mjs';
import { longFrames, TRACE_CATEGORIES } from './frame_trace.mjs';

const TRACE = process.env.TESSALINE_BENCH_TRACE;

const run = promisify(execFile);
const POINTS = Number(process.argv[2] || 1_000_000);
const DATABASE = 'bench_grid';
const BATCH = 50_000;

async function startInflux() {
  const dir = await mkdtemp(path.join(tmpdir(), 'tessaline-bench-influx-'));
  await run('bash', [path.join(ROOT, 'tests/peers/influxdb1.sh'), 'start', dir], { timeout: 60_000 });
  const [port] = (await readFile(path.join(dir, 'peer'), 'utf8')).trim().split(/\s+/);
  return {
    port: Number(port),
    stop: async () => {
      await run('bash', [path.join(ROOT, 'tests/peers/influxdb1.sh'), 'stop', dir]).catch(() => {});
      await rm(dir, { recursive: true, force: true });
    },
  };
}

async function post(port, target, body) {
  const response = await fetch(`http://127.0.0.1:${port}${target}`, { method: 'POST', body });
  if (response.status >= 300) throw new Error(`${target}: ${response.status} ${await response.text()}`);
}

async function seed(port) {
  await post(port, `/query?q=${encodeURIComponent(`CREATE DATABASE ${DATABASE}`)}`);
  const base = Date.UTC(2026, 0, 1) * 1e6;
  for (let start = 0; start < POINTS; start += BATCH) {
    const lines = [];
    for (let index = start; index < Math.min(POINTS, start + BATCH); index += 1) {
      lines.push(`big,host=h${index % 16} value=${(index % 1000) / 10},count=${index}i ${base + index * 1e9}`);
    }
    await post(port, `/write?db=${DATABASE}&precision=ns`, lines.join('\n'));
  }
}

const STATEMENT = 'SELECT * FROM big';

async function curlTime(port) {
  const url = `http://127.0.0.1:${port}/query?db=${DATABASE}&q=${encodeURIComponent(STATEMENT)}`;
  const { stdout } = await run('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total} %{size_download}', url], {
    maxBuffer: 1 << 20,
  });
  const [seconds, bytes] = stdout.trim().split(' ').map(Number);
  return { ms: seconds * 1000, bytes };
}

const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

async function main() {
  const influx = await startInflux();
  let program;
  let browser;
  try {
    console.log(`seeding ${POINTS} points...`);
    await seed(influx.port);
    const curl = await curlTime(influx.port);
    console.log(`curl: ${curl.ms.toFixed(0)} ms for ${mb(curl.bytes)} of JSON`);

    program = await startProgram();
    const created = await program.ipc('create_connection', {
      config: {
        id: 'bench',
        name: 'bench',
        host: '127.0.0.1',
        port: influx.port,
        ssl: false,
        timeout: 120,
        version: '1.x',
      },
    });
    if (created.status !== 200) throw new Error(`create_connection: ${JSON.stringify(created.body)}`);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.addInitScript(() => {
      localStorage.setItem(
        'notice-settings',
        JSON.stringify({ state: { browserModeNoticeDismissed: true }, version: 1 }),
      );
    });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto(program.url);
    const row = (name) => page.locator('[data-testid="tree-row"]', { hasText: name });
    await row('bench').first().waitFor({ timeout: 60_000 });
    // The page may have opened the new connection already; a double-click would close it again.
    const listed = await row(DATABASE)
      .first()
      .waitFor({ timeout: 3_000 })
      .then(
        () => true,
        () => false,
      );
    if (!listed) await row('bench').first().dblclick();
    await row(DATABASE).first().waitFor({ timeout: 90_000 });
    await row(DATABASE).first().dblclick();
    await page.locator('[data-testid="create-first-tab"]').click();
    const database = page.locator('[data-testid="database-select"]');
    if (!(await database.innerText()).includes(DATABASE)) {
      await database.click();
      await page.getByRole('option', { name: DATABASE }).click();
    }
    await page.locator('[data-testid="active-editor"] .cm-content').click();
    await page.keyboard.insertText(STATEMENT);

    await cdp.send('HeapProfiler.collectGarbage');
    // Typed arrays live outside the JavaScript heap proper: count their backing stores too.
    const heapUsage = async () => {
      const usage = await cdp.send('Runtime.getHeapUsage');
      return usage.usedSize + (usage.backingStorageSize ?? 0);
    };
    const heapBefore = await heapUsage();
    // Every frame's length from the run key until all rows are in.
    await page.evaluate(() => {
      // The main thread's long tasks too: frame lengths come in whole frames.
      window.__tasks = [];
      window.__taskWatch = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__tasks.push(entry.duration);
      });
      window.__taskWatch.observe({ type: 'longtask' });
      window.__arrival = [];
      let last = performance.now();
      const tick = (now) => {
        window.__arrival.push(now - last);
        last = now;
        window.__arrivalLoop = requestAnimationFrame(tick);
      };
      window.__arrivalLoop = requestAnimationFrame(tick);
    });
    // Timed in the page: from the run key to the frame after the grid's canvas first holds rows.
    await page.evaluate(() => {
      const marks = {};
      window.__firstRows = marks;
      document.addEventListener('keydown', () => (marks.pressed ??= performance.now()), true);
      // The run's last step (after its notice): the frames are counted up to here.
      window.addEventListener('query-executed', () => (marks.finished ??= performance.now()));
      const watch = new MutationObserver(() => {
        if (marks.shown !== undefined || !document.querySelector('[data-testid="glide-grid"] canvas')) return;
        marks.shown = performance.now();
        watch.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => (marks.painted = performance.now())));
      });
      watch.observe(document.body, { subtree: true, childList: true });
    });
    if (TRACE) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
    const started = Date.now();
    await page.keyboard.press('Control+Enter');
    await page.locator('[data-testid="result-tab-data-0"]').click({ timeout: 300_000 });
    await page.waitForFunction(() => window.__firstRows.painted !== undefined, null, { timeout: 300_000 });
    const firstRows = await page.evaluate(() => window.__firstRows.painted - window.__firstRows.pressed);
    const pagingText = await page.locator('[data-testid="paging-text"]').innerText();
    console.log(
      `first rows painted: ${firstRows.toFixed(0)} ms after the run key, ${(firstRows / curl.ms).toFixed(2)}x curl's plain answer; ${pagingText}`,
    );
    await page.locator('[data-testid="rows-arriving"]').waitFor({ state: 'detached', timeout: 300_000 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const allRows = Date.now() - started;
    await page.waitForFunction(() => window.__firstRows.finished !== undefined, null, { timeout: 300_000 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const { arrival, tasks } = await page.evaluate(() => {
      cancelAnimationFrame(window.__arrivalLoop);
      window.__taskWatch.disconnect();
      return { arrival: window.__arrival.slice(1), tasks: window.__tasks.sort((a, b) => b - a) };
    });
    arrival.sort((a, b) => b - a);
    if (TRACE) {
      const trace = await browser.stopTracing();
      await mkdir(TRACE, { recursive: true });
      const file = path.join(TRACE, 'grid_arrival.json');
      await writeFile(file, trace);
      const parsed = JSON.parse(trace.toString('utf8'));
      const found = longFrames(Array.isArray(parsed) ? parsed : parsed.traceEvents);
      console.log(
        `trace ${file}: ${found.frames} frames, main thread busy per frame median ${found.busyMedian.toFixed(1)} ms; ` +
          `${found.gcCount} collections (longest ${found.gcLongest.toFixed(1)} ms); ${found.long.length} frames of 25 ms or more`,
      );
      const cpu = found.cpuTasks;
      console.log(
        `main thread's tasks by their own CPU time: longest ${cpu
          .slice(0, 5)
          .map((ms) => ms.toFixed(1))
          .join(', ')} ms; ${cpu.filter((ms) => ms > 16.7).length} over 16.7 ms, ` +
          `${cpu.filter((ms) => ms > 25).length} over 25 ms, ${cpu.filter((ms) => ms > 33.3).length} over 33.3 ms`,
      );
      for (const frame of found.long)
        console.log(
          `  ${frame.ms.toFixed(1)} ms frame, main thread busy ${frame.busy.toFixed(1)} ms: ${frame.tasks}; ` +
            `within: ${frame.inner}; collections: ${frame.collections}`,
        );
    }
    console.log(
      `all rows in the grid: ${allRows} ms, ${(allRows / curl.ms).toFixed(2)}x curl's plain answer; ` +
        `${await page.locator('[data-testid="paging-text"]').innerText()}; while they arrived: ${arrival.length} frames, ` +
        `longest ${arrival
          .slice(0, 5)
          .map((frame) => frame.toFixed(1))
          .join(', ')} ms; ${arrival.filter((frame) => frame > 17).length} over 17 ms, ` +
        `${arrival.filter((frame) => frame > 25).length} over 25 ms, ` +
        `${arrival.filter((frame) => frame > 34).length} over 33 ms (goal: none), ` +
        `${arrival.filter((frame) => frame > 50).length} over 50 ms; ` +
        `long tasks: ${tasks.length}, longest ${tasks
          .slice(0, 5)
          .map((ms) => ms.toFixed(0))
          .join(', ')} ms`,
    );

    await cdp.send('HeapProfiler.collectGarbage');
    const heapAfter = await heapUsage();
    console.log(
      `heap: ${mb(heapAfter)} in use (${mb(heapAfter - heapBefore)} for the result) against ${mb(curl.bytes)} of raw JSON: ` +
        `${(heapAfter / curl.bytes).toFixed(2)}x`,
    );

    // Timed in the page from the press to the frame after the page number changed: the harness's
    // own wait (the run's toast covers the paging buttons for a few seconds) is not the grid's.
    await page.evaluate(() => {
      const marks = {};
      window.__lastPage = marks;
      document.addEventListener('pointerdown', () => (marks.pressed ??= performance.now()), true);
      new MutationObserver(() => {
        if (marks.changed !== undefined) return;
        marks.changed = performance.now();
        requestAnimationFrame(() => requestAnimationFrame(() => (marks.painted = performance.now())));
      }).observe(document.querySelector('[data-testid="page-info"]'), {
        subtree: true,
        characterData: true,
        childList: true,
      });
    });
    const lastStarted = Date.now();
    await page.getByRole('button', { name: 'last page' }).click();
    await page.waitForFunction(() => {
      const text = document.querySelector('[data-testid="page-info"]')?.textContent ?? '';
      const [current, total] = text.replace(/[^\d/]/g, '').split('/');
      return current !== undefined && current === total;
    });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const waited = Date.now() - lastStarted;
    await page.waitForFunction(() => window.__lastPage.painted !== undefined);
    const lastPage = await page.evaluate(() => window.__lastPage.painted - window.__lastPage.pressed);
    console.log(`last page shown: ${lastPage.toFixed(0)} ms after the press (${waited} ms with the harness's wait)`);

    await page.locator('[data-testid="page-size"]').click();
    await page.getByRole('option', { name: 'All' }).click();
    await page.waitForFunction(() =>
      /Showing 1 - /.test(document.querySelector('[data-testid="paging-text"]')?.textContent ?? ''),
    );
    const grid = await page.locator('[data-testid="glide-grid"]').boundingBox();
    await page.mouse.move(grid.x + grid.width / 2, grid.y + grid.height / 2);
    await page.evaluate(() => {
      window.__frames = [];
      let last = performance.now();
      const tick = (now) => {
        window.__frames.push(now - last);
        last = now;
        if (window.__frames.length < 100_000) window.__frameLoop = requestAnimationFrame(tick);
      };
      window.__frameLoop = requestAnimationFrame(tick);
    });
    const scrollStarted = Date.now();
    for (let step = 0; step < 120; step += 1) {
      await page.mouse.wheel(0, 4000);
      await page.waitForTimeout(16);
    }
    const frames = await page.evaluate(() => {
      cancelAnimationFrame(window.__frameLoop);
      return window.__frames.slice(2);
    });
    frames.sort((a, b) => b - a);
    console.log(
      `scrolling all rows for ${Date.now() - scrollStarted} ms: ${frames.length} frames, longest ${frames[0]?.toFixed(1)} ms, ` +
        `99th percentile ${frames[Math.floor(frames.length / 100)]?.toFixed(1)} ms`,
    );
  } finally {
    await browser?.close();
    await program?.stop();
    await influx.stop();
  }
}

await main();
