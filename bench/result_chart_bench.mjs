// Line charts of 100,000 and 1,000,000-point results, in Chromium against the real program
// (browser mode) and a real InfluxDB 1.x. Prints per size: the time from the result's arrival to
// its insights (a worker reads the rows of a large one), the time from the press on the
// visualization tab to the chart painted (the chart library's "finished"), the points drawn, the
// longest frame and the 99th percentile of three rounds of zooming in with the wheel, panning by
// dragging and zooming out, the longest frame while dragging the zoom slider, the longest frame of
// the idle page (what the machine itself costs), and the page's JavaScript heap
// (typed-array backing stores included) after a collection. With TESSALINE_BENCH_TRACE=<folder>
// the rounds are traced (a Chromium trace per size in the folder) and what ran in each frame of
// 25 ms or more is printed.
//   node bench/result_chart_bench.mjs [sizes...]      (default 100000 1000000; needs build/tessaline
//                                                      or TESSALINE_BIN)
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { launchBrowser, startProgram } from '../tests/e2e/program.mjs';
import { longFrames, TRACE_CATEGORIES } from './frame_trace.mjs';

const run = promisify(execFile);
const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
if (SIZES.length === 0) SIZES.push(100_000, 1_000_000);
const POINTS = Math.max(...SIZES);
const DATABASE = 'bench_chart';
const BATCH = 50_000;
const TRACE = process.env.TESSALINE_BENCH_TRACE;

async function startInflux() {
  const dir = await mkdtemp(path.join(tmpdir(), 'tessaline-bench-influx-'));
  await run('bash', ['tests/peers/influxdb1.sh', 'start', dir], { timeout: 60_000 });
  const [port] = (await readFile(path.join(dir, 'peer'), 'utf8')).trim().split(/\s+/);
  return {
    port: Number(port),
    stop: async () => {
      await run('bash', ['tests/peers/influxdb1.sh', 'stop', dir]).catch(() => {});
      await rm(dir, { recursive: true, force: true });
    },
  };
}

async function post(port, target, body) {
  const response = await fetch(`http://127.0.0.1:${port}${target}`, { method: 'POST', body });
  if (response.status >= 300) throw new Error(`${target}: ${response.status} ${await response.text()}`);
}

/** One field over `POINTS` seconds: a slow wave with noise and a spike every 100,003 points. */
async function seed(port) {
  await post(port, `/query?q=${encodeURIComponent(`CREATE DATABASE ${DATABASE}`)}`);
  const base = Date.UTC(2026, 0, 1) * 1e6;
  for (let start = 0; start < POINTS; start += BATCH) {
    const lines = [];
    for (let index = start; index < Math.min(POINTS, start + BATCH); index += 1) {
      const value = Math.sin(index / 5000) * 50 + ((index * 7919) % 100) / 10 + (index % 100_003 === 0 ? 400 : 0);
      lines.push(`wave value=${value.toFixed(3)} ${base + index * 1e9}`);
    }
    await post(port, `/write?db=${DATABASE}&precision=ns`, lines.join('\n'));
  }
}

/** A sampled heap profile's allocations: the total and the functions that allocated most. */
function allocations(profile) {
  const byFunction = new Map();
  let total = 0;
  const walk = (node) => {
    const { functionName, url, lineNumber, columnNumber } = node.callFrame;
    const name = `${functionName || '(anonymous)'} ${path.basename(url || '')}:${lineNumber}:${columnNumber}`;
    byFunction.set(name, (byFunction.get(name) ?? 0) + node.selfSize);
    total += node.selfSize;
    node.children.forEach(walk);
  };
  walk(profile.head);
  const top = [...byFunction]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 10)
    .map(([name, bytes]) => `${name} ${mb(bytes)}`);
  return `${mb(total)}; most by ${top.join(', ')}`;
}

const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

/** Frame times in the page while `act` runs: the longest, the 99th percentile, those of 33 ms or more. */
async function framesDuring(page, act) {
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (now) => {
      window.__frames.push(now - last);
      last = now;
      window.__frameLoop = requestAnimationFrame(tick);
    };
    window.__frameLoop = requestAnimationFrame(tick);
  });
  await act();
  const frames = await page.evaluate(() => {
    cancelAnimationFrame(window.__frameLoop);
    return window.__frames.slice(2);
  });
  frames.sort((a, b) => b - a);
  return {
    count: frames.length,
    median: frames[Math.floor(frames.length / 2)] ?? 0,
    longest: frames[0] ?? 0,
    p99: frames[Math.floor(frames.length / 100)] ?? 0,
    // Two display intervals or more: a frame the user sees missed.
    missed: frames.filter((frame) => frame >= 33).length,
  };
}

async function main() {
  const influx = await startInflux();
  let program;
  let browser;
  try {
    console.log(`seeding ${POINTS} points...`);
    await seed(influx.port);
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
    const heapUsage = async () => {
      const usage = await cdp.send('Runtime.getHeapUsage');
      return usage.usedSize + (usage.backingStorageSize ?? 0);
    };
    await page.goto(program.url);
    const row = (name) => page.locator('[data-testid="tree-row"]', { hasText: name });
    await row('bench').first().waitFor({ timeout: 60_000 });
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

    for (const size of SIZES) {
      const statement = `SELECT value FROM wave LIMIT ${size}`;
      await page.locator('[data-testid="active-editor"] .cm-content').click();
      await page.keyboard.press('Control+A');
      await page.keyboard.insertText(statement);
      let arrived = 0;
      let insightsMs = 0;
      // Frames from the run key until the rows are in and their insights shown.
      const arriving = await framesDuring(page, async () => {
        await page.keyboard.press('Control+Enter');
        await page.waitForFunction(
          (wanted) =>
            document.querySelector('[data-testid="result-tab-data-0"]')?.textContent?.replace(/\D/g, '') ===
            String(wanted),
          size,
          { timeout: 300_000 },
        );
        arrived = Date.now();
        await page.locator('[data-testid="result-tab-visualization-0"]').waitFor({ timeout: 60_000 });
        // The insights are computed as the result arrives (in a worker for a large one).
        await page.waitForFunction(
          () => /\d+$/.test(document.querySelector('[data-testid="result-tab-insights"]')?.textContent ?? ''),
          null,
          { timeout: 120_000 },
        );
        insightsMs = Date.now() - arrived;
      });
      const insightCount = (await page.locator('[data-testid="result-tab-insights"]').innerText()).replace(/\D/g, '');
      // Timed in the page from the press to the frame after the chart reported it was drawn.
      await page.evaluate(() => {
        const marks = {};
        window.__chart = marks;
        const tab = document.querySelector('[data-testid="result-tab-visualization-0"]');
        tab.addEventListener('pointerdown', () => (marks.pressed ??= performance.now()), { capture: true, once: true });
        new MutationObserver((_, observer) => {
          const chart = document.querySelector('[data-testid="result-chart"]');
          if (chart?.dataset.chartState !== 'painted') return;
          observer.disconnect();
          requestAnimationFrame(() => (marks.painted = performance.now()));
        }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-chart-state'] });
      });
      await page.locator('[data-testid="result-tab-visualization-0"]').click();
      await page.waitForFunction(() => window.__chart.painted !== undefined, null, { timeout: 120_000 });
      const painted = await page.evaluate(() => window.__chart.painted - window.__chart.pressed);
      const points = await page.locator('[data-testid="result-chart"]').getAttribute('data-points');

      // What this machine gives an idle page, for comparison.
      const idle = await framesDuring(page, () => page.waitForTimeout(2000));
      const box = await page.locator('[data-testid="result-chart"]').boundingBox();
      const centre = { x: box.x + box.width / 2, y: box.y + box.height * 0.45 };
      await page.mouse.move(centre.x, centre.y);
      if (TRACE) {
        await browser.startTracing(page, { categories: TRACE_CATEGORIES });
        await cdp.send('HeapProfiler.startSampling', {
          samplingInterval: 8192,
          includeObjectsCollectedByMajorGC: true,
          includeObjectsCollectedByMinorGC: true,
        });
      }
      // Three rounds: on a busy machine one frame of a round can be another process's.
      const rounds = [];
      for (let round = 0; round < 3; round += 1) {
        rounds.push(
          await framesDuring(page, async () => {
            for (let step = 0; step < 12; step += 1) {
              await page.mouse.wheel(0, -300);
              await page.waitForTimeout(60);
            }
            await page.mouse.down();
            for (let step = 0; step < 30; step += 1) {
              await page.mouse.move(centre.x - step * 12, centre.y);
              await page.waitForTimeout(16);
            }
            await page.mouse.up();
            await page.mouse.move(centre.x, centre.y);
            for (let step = 0; step < 12; step += 1) {
              await page.mouse.wheel(0, 300);
              await page.waitForTimeout(60);
            }
            await page.waitForTimeout(300);
          }),
        );
      }
      if (TRACE) {
        const { profile } = await cdp.send('HeapProfiler.stopSampling');
        console.log(`allocated during the rounds: ${allocations(profile)}`);
        const trace = await browser.stopTracing();
        await mkdir(TRACE, { recursive: true });
        const file = path.join(TRACE, `chart_${size}.json`);
        await writeFile(file, trace);
        const parsed = JSON.parse(trace.toString('utf8'));
        const found = longFrames(Array.isArray(parsed) ? parsed : parsed.traceEvents);
        console.log(
          `trace ${file}: ${found.frames} frames, main thread busy per frame median ` +
            `${found.busyMedian.toFixed(1)} ms, 99th percentile ${found.busyP99.toFixed(1)} ms; ` +
            `${found.gcCount} collections (median ${found.gcMedian.toFixed(1)} ms, longest ` +
            `${found.gcLongest.toFixed(1)} ms); ${found.long.length} frames of 25 ms or more`,
        );
        for (const frame of found.long)
          console.log(
            `  ${frame.ms.toFixed(1)} ms frame, main thread busy ${frame.busy.toFixed(1)} ms: ${frame.tasks}; ` +
              `within: ${frame.inner}; collections: ${frame.collections}`,
          );
      }
      // The slider's right handle, dragged to the left and back.
      const handle = { x: box.x + box.width * 0.96 - 4, y: box.y + box.height - 25 };
      const slider = await framesDuring(page, async () => {
        await page.mouse.move(handle.x, handle.y);
        await page.mouse.down();
        for (let step = 0; step < 40; step += 1) {
          await page.mouse.move(handle.x - step * 15, handle.y);
          await page.waitForTimeout(16);
        }
        for (let step = 40; step >= 0; step -= 1) {
          await page.mouse.move(handle.x - step * 15, handle.y);
          await page.waitForTimeout(16);
        }
        await page.mouse.up();
        await page.waitForTimeout(300);
      });
      await cdp.send('HeapProfiler.collectGarbage');
      const heap = await heapUsage();
      console.log(
        `${size.toLocaleString('en-US')} points (${box.width.toFixed(0)}x${box.height.toFixed(0)} chart): ` +
          `while arriving ${arriving.count} frames, median ${arriving.median.toFixed(1)} ms, longest ` +
          `${arriving.longest.toFixed(1)} ms, ${arriving.missed} of 33 ms or more; ` +
          `${insightCount} insights ${insightsMs} ms after the result; ` +
          `chart painted ${painted.toFixed(0)} ms after the press, ${points} points drawn; ` +
          `zoom and pan (3 rounds of ${rounds.map((zoom) => zoom.count).join('/')} frames): longest ` +
          `${rounds.map((zoom) => zoom.longest.toFixed(1)).join(' / ')} ms, 99th percentile ` +
          `${rounds.map((zoom) => zoom.p99.toFixed(1)).join(' / ')} ms, median ` +
          `${rounds.map((zoom) => zoom.median.toFixed(1)).join(' / ')} ms, frames of 33 ms or more ` +
          `${rounds.map((zoom) => zoom.missed).join(' / ')}; ` +
          `slider ${slider.count} frames, longest ${slider.longest.toFixed(1)} ms, ${slider.missed} of 33 ms or more; ` +
          `heap ${mb(heap)}; ` +
          `idle page: longest frame ${idle.longest.toFixed(1)} ms`,
      );
      await page.locator('[data-testid="result-tab-data-0"]').click();
    }
  } finally {
    await browser?.close();
    await program?.stop();
    await influx.stop();
  }
}

await main();
