// The explorer tree with 10,000 measurements under one database, in Chromium against the real
// program in browser mode: prints the time from the double-click on the database to its
// measurements painted, beside a bare page that asks for the same rows the same way and lists
// them as plain elements, in alternating rounds (median and range of each round's ratio), and the
// frame times while the program's list scrolls from top to bottom. It prints too the part after
// the listing's body has been read (the page's own work and frames), apart from its arrival.
// The tree listing commands are answered in the page's network layer (the same JSON the back
// end sends), so the figures are those of the page alone.
// With TESSALINE_BENCH_TRACE=<folder> the program's last expansion is traced (a Chromium trace
// and a script profile in the folder) and what its main thread ran is printed.
// With TESSALINE_BENCH_BASE=<another build of the program> that build is timed in the same rounds
// too (in turns with this one), so that two builds compare at the same load.
//   npm run --silent build && ninja -C build tessaline && node bench/explorer_tree.mjs [count] [rounds]
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { launchBrowser, startProgram } from '../tests/e2e/program.mjs';
import { TRACE_CATEGORIES, workBetween } from './frame_trace.mjs';

const TRACE = process.env.TESSALINE_BENCH_TRACE;
const BASE = process.env.TESSALINE_BENCH_BASE;

const COUNT = Number(process.argv[2] || 10_000);
const ROUNDS = Number(process.argv[3] || 5);
// The reference: one row for the database; its double-click fetches the children as the program
// does and lists every one of them as a plain element.
const BARE_PAGE = `<!doctype html><html><body style="margin:0;font:13px sans-serif">
<div data-testid="explorer-tree" style="height:800px;width:300px;overflow:auto">
<div data-testid="tree-row" data-node-type="database" style="height:24px">bench</div></div>
<script>
document.querySelector('[data-node-type="database"]').addEventListener('dblclick', async (event) => {
  const answer = await fetch('/ipc/get_tree_children', { method: 'POST', body: JSON.stringify({ nodeType: 'database' }) });
  const rows = await answer.json();
  const list = document.createDocumentFragment();
  for (const node of rows) {
    const row = document.createElement('div');
    row.dataset.testid = 'tree-row';
    row.dataset.nodeType = node.nodeType;
    row.style.cssText = 'height:24px;padding-left:32px;white-space:nowrap';
    row.textContent = node.name;
    list.append(row);
  }
  event.target.after(list);
});
</script></body></html>`;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const program = await startProgram();
const base = BASE ? await startProgram({ program: BASE }) : undefined;
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const connection = {
    id: 'bench-conn',
    name: 'bench',
    dbType: 'influxdb',
    version: '1.x',
    host: '127.0.0.1',
    port: 8086,
    ssl: false,
    timeout: 30,
  };
  await context.addInitScript((record) => {
    localStorage.setItem(
      'notice-settings',
      JSON.stringify({ state: { browserModeNoticeDismissed: true }, version: 1 }),
    );
    localStorage.setItem(
      'fathom-ui-connection-store',
      JSON.stringify({ state: { connections: [record] }, version: 0 }),
    );
  }, connection);
  const measurements = Array.from({ length: COUNT }, (_, i) => ({
    id: `bench-conn/measurement_bench_m${i}`,
    name: `measurement_${String(i).padStart(5, '0')}`,
    nodeType: 'measurement',
    isExpandable: true,
    metadata: { database: 'bench', measurement: `measurement_${i}` },
  }));
  await context.route('**/ipc/**', async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.split('/').pop());
    const args = JSON.parse(route.request().postData() || '{}');
    const reply = (body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
    if (command === 'get_connection') return reply(connection);
    if (command === 'get_connections') return reply([connection]);
    if (['establish_connection', 'connect_to_database', 'initialize_connections'].includes(command)) return reply(null);
    if (command === 'get_all_connection_statuses') return reply({});
    // A fresh 1.x database's one policy, which the program lists under the database.
    if (command === 'get_retention_policies')
      return reply([{ name: 'autogen', duration: '0s', shardGroupDuration: '168h0m0s', replicaN: 1, default: true }]);
    if (command === 'get_tree_children') {
      if (args.nodeType === 'connection')
        return reply([
          {
            id: 'bench-conn/db_bench',
            name: 'bench',
            nodeType: 'database',
            isExpandable: true,
            metadata: { database: 'bench' },
          },
        ]);
      return reply(measurements);
    }
    return route.continue();
  });
  await context.route('**/bare-explorer', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: BARE_PAGE }),
  );
  // From the double-click on the database to the frame after its first measurement is in the
  // document, timed in the page the same way on both sides.
  const afterAnswer = new WeakMap();
  const expandDatabase = async (page) => {
    await page.evaluate(() => {
      const marks = {};
      window.__expand = marks;
      // When the listing's whole body has been read, by either side's way of reading it.
      for (const method of ['text', 'json']) {
        const read = Response.prototype[method];
        Response.prototype[method] = function (...args) {
          const listing = this.url.includes('get_tree_children');
          return read.apply(this, args).then((value) => {
            if (listing && marks.pressed !== undefined && marks.read === undefined) marks.read = performance.now();
            return value;
          });
        };
      }
      document.addEventListener(
        'dblclick',
        () => {
          if (marks.pressed !== undefined) return;
          marks.pressed = performance.now();
          performance.mark('explorer-pressed');
        },
        true,
      );
      const watch = new MutationObserver(() => {
        if (marks.shown !== undefined || !document.querySelector('[data-node-type="measurement"]')) return;
        marks.shown = performance.now();
        watch.disconnect();
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            marks.painted = performance.now();
            performance.mark('explorer-painted');
          }),
        );
      });
      watch.observe(document.body, { subtree: true, childList: true });
    });
    await page.locator('[data-testid="tree-row"][data-node-type="database"]').dblclick();
    await page.waitForFunction(() => window.__expand.painted !== undefined, null, { timeout: 60_000 });
    const { pressed, read, painted } = await page.evaluate(() => window.__expand);
    afterAnswer.set(page, painted - read);
    return painted - pressed;
  };
  const openProgram = async (which = program) => {
    const page = await context.newPage();
    await page.goto(which.url);
    await page.waitForSelector('[data-testid="tree-row"][data-node-type="connection"]', { timeout: 60_000 });
    await page.locator('[data-testid="tree-row"][data-node-type="connection"]').dblclick();
    await page.waitForSelector('[data-testid="tree-row"][data-node-type="database"]', { timeout: 60_000 });
    return page;
  };
  const openBare = async () => {
    const page = await context.newPage();
    await page.goto(new URL('/bare-explorer', program.url).href);
    await page.waitForSelector('[data-testid="tree-row"][data-node-type="database"]');
    return page;
  };
  // Where the traced expansion's time went: the main thread's tasks and, from the profile, the
  // script functions by time spent in them alone.
  const report = async ({ profile }, trace) => {
    await mkdir(TRACE, { recursive: true });
    await writeFile(path.join(TRACE, 'explorer_expand.json'), trace);
    await writeFile(path.join(TRACE, 'explorer_expand.cpuprofile'), JSON.stringify(profile));
    const parsed = JSON.parse(trace.toString('utf8'));
    const work = workBetween(
      Array.isArray(parsed) ? parsed : parsed.traceEvents,
      'explorer-pressed',
      'explorer-painted',
    );
    if (!work) return console.log(`trace in ${TRACE}: the marks were not found`);
    const tasks = work.tasks.filter((task) => task.ms >= 1);
    console.log(
      `trace in ${TRACE}: ${work.ms.toFixed(1)} ms from the double-click to the paint; tasks of 1 ms or more:`,
    );
    for (const task of tasks) console.log(`  at ${task.at.toFixed(1)} ms: ${task.name} ${task.ms.toFixed(1)} ms`);
    const names = work.byName.slice(0, 16).map(([name, ms]) => `${name} ${ms.toFixed(1)}`);
    console.log(`  by event (nested events inside their parents' figures): ${names.join(', ')}`);
    const self = new Map();
    const byId = new Map(profile.nodes.map((node) => [node.id, node]));
    profile.samples.forEach((id, index) => {
      const { callFrame } = byId.get(id);
      const where = `${callFrame.functionName || '(anonymous)'} ${callFrame.url.split('/').pop()}:${callFrame.lineNumber + 1}:${callFrame.columnNumber + 1}`;
      self.set(where, (self.get(where) ?? 0) + (profile.timeDeltas[index] ?? 0) / 1000);
    });
    const ranked = [...self].sort((a, b) => b[1] - a[1]).slice(0, 20);
    console.log(
      `  script functions by own time: ${ranked.map(([where, ms]) => `${where} ${ms.toFixed(1)}`).join('; ')}`,
    );
  };
  // Each round opens a fresh page on each side, in turn, so that the machine's load falls on both.
  const ratios = [];
  const times = { program: [], bare: [], base: [] };
  // From the listing's body read to the measurements painted, per side.
  const after = { program: [], bare: [], base: [] };
  const baseRatios = [];
  const pairRatios = [];
  // The other build's round: before this build's in odd rounds, after it in even ones.
  const timeBase = async (bareMs) => {
    const basePage = await openProgram(base);
    const baseMs = await expandDatabase(basePage);
    await basePage.close();
    times.base.push(baseMs);
    after.base.push(afterAnswer.get(basePage));
    baseRatios.push(baseMs / bareMs);
    return baseMs;
  };
  let page;
  for (let round = 0; round < ROUNDS; round += 1) {
    const bare = await openBare();
    const bareMs = await expandDatabase(bare);
    await bare.close();
    const baseFirst = base && round % 2 === 0 ? await timeBase(bareMs) : undefined;
    page = await openProgram();
    const traced = TRACE && round === ROUNDS - 1;
    const profiler = traced ? await context.newCDPSession(page) : undefined;
    if (traced) {
      await browser.startTracing(page, { categories: TRACE_CATEGORIES });
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
      await profiler.send('Profiler.start');
    }
    const programMs = await expandDatabase(page);
    if (traced) await report(await profiler.send('Profiler.stop'), await browser.stopTracing());
    if (round < ROUNDS - 1) await page.close();
    times.program.push(programMs);
    times.bare.push(bareMs);
    after.program.push(afterAnswer.get(page));
    after.bare.push(afterAnswer.get(bare));
    ratios.push(programMs / bareMs);
    const baseMs = base ? (baseFirst ?? (await timeBase(bareMs))) : undefined;
    if (baseMs !== undefined) pairRatios.push(programMs / baseMs);
    console.log(
      `round ${round + 1}: program ${programMs.toFixed(1)} ms, bare page ${bareMs.toFixed(1)} ms` +
        (baseMs !== undefined ? `, other build ${baseMs.toFixed(1)} ms` : ''),
    );
  }
  const rendered = await page.locator('[data-testid="tree-row"]').count();
  console.log(`measurements: ${COUNT}, rows in the program's document after expanding: ${rendered}`);
  console.log(
    `double-click to measurements painted, median of ${ROUNDS}: program ${median(times.program).toFixed(1)} ms, ` +
      `bare page listing every row ${median(times.bare).toFixed(1)} ms; each round's ratio: ` +
      `${median(ratios).toFixed(2)}x [${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}] (lower is faster; goal <= 0.3x)`,
  );
  const spread = (values) =>
    `${median(values).toFixed(1)} ms [${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)}]`;
  console.log(
    `after the listing's body was read, to the measurements painted, median: program ${spread(after.program)}, ` +
      `bare page ${spread(after.bare)}` +
      (base ? `, other build ${spread(after.base)}` : ''),
  );
  if (base) {
    const range = (values) =>
      `${median(values).toFixed(2)}x [${Math.min(...values).toFixed(2)}-${Math.max(...values).toFixed(2)}]`;
    console.log(
      `other build (${BASE}), median of ${ROUNDS}: ${median(times.base).toFixed(1)} ms; ` +
        `against the bare page ${range(baseRatios)}; this build against it ${range(pairRatios)}`,
    );
  }

  const scroll = (pixelsPerSecond) =>
    page.evaluate(async (speed) => {
      const scroller = document.querySelector('[data-testid="explorer-tree"]');
      scroller.scrollTop = 0;
      const deltas = [];
      const end = Math.min(scroller.scrollHeight - scroller.clientHeight, speed * 4);
      const duration = (end / speed) * 1000;
      await new Promise((resolve) => {
        let last = performance.now();
        const begin = last;
        const step = (now) => {
          deltas.push(now - last);
          last = now;
          const progress = Math.min(1, (now - begin) / duration);
          scroller.scrollTop = end * progress;
          if (progress < 1) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      });
      return { deltas: deltas.slice(1), scrolled: scroller.scrollTop };
    }, pixelsPerSecond);
  // A wheel scroll, a fast fling, and the whole list in four seconds.
  // Where a scroll's time goes: the page's scripts against style, layout and the rest of the main thread.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(({ name, value }) => [name, value]));
  for (const speed of [2_000, 10_000, (COUNT * 24) / 4]) {
    const before = await metrics();
    const frames = await scroll(speed);
    const after = await metrics();
    const spent = (name) => ((after[name] - before[name]) * 1000).toFixed(0);
    const sorted = [...frames.deltas].sort((a, b) => a - b);
    const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    const slow = frames.deltas.filter((ms) => ms > 25).length;
    console.log(
      `scroll at ${Math.round(speed)} px/s to ${Math.round(frames.scrolled)} px: ${frames.deltas.length} frames, p50 ${pick(0.5).toFixed(1)} ms, p95 ${pick(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms, frames over 25 ms: ${slow}`,
    );
    console.log(
      `  main thread: scripts ${spent('ScriptDuration')} ms, style ${spent('RecalcStyleDuration')} ms, layout ${spent('LayoutDuration')} ms, all tasks ${spent('TaskDuration')} ms`,
    );
  }
} finally {
  await browser.close();
  await program.stop();
  await base?.stop();
}
