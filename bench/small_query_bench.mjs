// Run -> rows on screen for small and mid-sized results, in Chromium against the real program
// (browser mode) and a real InfluxDB 1.x, against a bare page on the same origin that fetches the
// same statement through the same IPC transport and writes a table of its first 100 rows (past
// them, as a virtualized table draws: the answer read whole, a screen of it written). The sides
// take turns, who goes first changing each round, and each figure prints as median and range;
// with TESSALINE_BENCH_BASE=<another build> that build is a side too. The first run after the
// page loaded is printed on its own: it loads what later runs find ready. A run counts from its
// run key's press (the Enter of Ctrl+Enter). The bare page runs twice a turn: called from the
// bench, and started by the same run key (as it writes nothing until its answer is in, Chromium
// does not hold the answer back for the frame after the key, as it does for a page whose key
// handling asks for a frame).
//   node bench/small_query_bench.mjs [--rounds 15]        (needs build/tessaline)
// With TESSALINE_BENCH_TRACE=<folder> one more run of each size is traced (a Chromium trace in
// the folder) and the main thread's longest tasks are printed; with TESSALINE_BENCH_PROFILE=1 the
// page's functions that took the most time of their own in a few runs of each size are printed.
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs, promisify } from 'node:util';

import { ROOT, launchBrowser, startProgram } from '../tests/e2e/program.mjs';
import { TRACE_CATEGORIES, workBetween } from './frame_trace.mjs';

const { values } = parseArgs({ options: { rounds: { type: 'string', default: '15' } } });
const ROUNDS = Number(values.rounds);
const TRACE = process.env.TESSALINE_BENCH_TRACE;
const PROFILE = process.env.TESSALINE_BENCH_PROFILE === '1';
const run = promisify(execFile);
const DATABASE = 'bench_small';
// Each size its own measurement, so that the paging text tells the runs apart.
const SIZES = [100, 1_000, 10_000];
const statementOf = (rows) => `SELECT * FROM m${rows}`;
// How long the first statement takes to type before its run, at the least.
const FIRST_TYPING_MS = 1_000;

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
  for (const rows of SIZES) {
    const lines = [];
    for (let index = 0; index < rows; index += 1)
      lines.push(`m${rows},host=h${index % 16} value=${(index % 1000) / 10},count=${index}i ${base + index * 1e9}`);
    await post(port, `/write?db=${DATABASE}&precision=ns`, lines.join('\n'));
  }
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (list) =>
  `median ${median(list).toFixed(1)} ms [${Math.min(...list).toFixed(1)}-${Math.max(...list).toFixed(1)}]`;

// The bare page: fetches the statement over /ipc with the program's key, parses the answer and
// writes a table of its rows (at most `shown` of them: a virtualized table draws a screen), then
// waits for the frame that shows it. Milliseconds from the call to that frame.
const BARE_PAGE = `<!doctype html><meta charset="utf-8"><title>bare</title>
<body style="margin:0;font:12px sans-serif"><div id="out" style="height:800px;overflow:auto"></div>
<script>
window.runBare = async (bridge, request, shown) => {
  const started = performance.now();
  const response = await fetch('/ipc/execute_query', { method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': bridge.key, 'X-Window-Label': bridge.label },
    body: JSON.stringify({ request }) });
  const answer = JSON.parse(await response.text());
  const series = answer.results[0].series[0];
  const table = document.createElement('table');
  const head = table.createTHead().insertRow();
  for (const name of series.columns) head.insertCell().textContent = name;
  const body = table.createTBody();
  for (const row of series.values.slice(0, shown)) {
    const line = body.insertRow();
    for (const cell of row) line.insertCell().textContent = String(cell);
  }
  const out = document.getElementById('out');
  out.replaceChildren(table);
  out.dataset.total = String(series.values.length);
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return { ms: performance.now() - started, rows: series.values.length };
};
// The same run, begun by the run key and counted from it, as the program's runs are.
window.armBare = (bridge, request, shown) => {
  window.bareDone = new Promise((resolve) => {
    const onKey = (event) => {
      if (!(event.ctrlKey && event.key === 'Enter')) return;
      document.removeEventListener('keydown', onKey, true);
      const pressed = event.timeStamp;
      window.runBare(bridge, request, shown).then((outcome) =>
        resolve({ ...outcome, ms: performance.now() - pressed }));
    };
    document.addEventListener('keydown', onKey, true);
  });
};
</script>`;

async function openTab(page, program) {
  const row = (name) => page.locator('[data-testid="tree-row"]', { hasText: name });
  await page.goto(program.url);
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
}

/** One run in the program's page: the editor's text set, the run key pressed; milliseconds from
 *  the key to the frame after the grid's paging text names the result's row count, and to the
 *  frame after all its rows are in. */
async function runInProgram(page, rows, { beforeKey, afterRows } = {}) {
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText(statementOf(rows));
  await page.evaluate((total) => {
    const marks = {};
    window.__run = marks;
    // Resolves at the last mark, so that nothing polls the page while it runs.
    window.__runDone = new Promise((resolve) => (marks.done = resolve));
    const painted = (name) =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          marks[name] ??= performance.now();
          performance.mark(`run-${name}`);
          if (name === 'whole') marks.done();
        }),
      );
    // From the run key's own press: a person holds Ctrl down well before it, and the Ctrl key's
    // own handling, a moment earlier in a scripted chord, is not the run's.
    const onKey = (event) => {
      if (event.key !== 'Enter') return;
      window.removeEventListener('keydown', onKey, true);
      marks.pressed ??= event.timeStamp;
      performance.mark('run-pressed', { startTime: event.timeStamp });
    };
    window.addEventListener('keydown', onKey, true);
    const pagingText = () => document.querySelector('[data-testid="paging-text"]')?.textContent ?? '';
    const before = pagingText();
    // First rows: the grid's paging text is the run's own (each run's size differs from the one
    // before); all rows: its total is the result's and no rows are arriving.
    const check = () => {
      const text = pagingText();
      if (marks.shown === undefined && marks.pressed !== undefined && text !== '' && text !== before) {
        marks.shown = performance.now();
        performance.mark('run-shown');
        painted('first');
      }
      const numbers = text.replace(/[,\u00a0]/g, '').match(/\d+/g) ?? [];
      if (
        marks.shown !== undefined &&
        marks.all === undefined &&
        Number(numbers.at(-1)) === total &&
        !document.querySelector('[data-testid="rows-arriving"]')
      ) {
        marks.all = performance.now();
        painted('whole');
        watch.disconnect();
      }
    };
    const watch = new MutationObserver(check);
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
  }, rows);
  await beforeKey?.();
  await page.keyboard.press('Control+Enter');
  await page.evaluate(() => window.__runDone);
  await afterRows?.();
  const marks = await page.evaluate(() => ({
    ...window.__run,
    done: undefined,
    // What the run fetched: the page's own files loaded on first use, and the call itself.
    fetched: performance
      .getEntriesByType('resource')
      .filter((entry) => entry.startTime >= window.__run.pressed)
      .map((entry) => `${entry.name.replace(/^.*\/(assets|ipc)\//, '$1/')} ${entry.duration.toFixed(0)} ms`),
  }));
  // The run's notice and history end it: the next run waits for them.
  await page.locator('[data-testid="rows-arriving"]').waitFor({ state: 'detached' });
  await page.waitForTimeout(150);
  await page.evaluate(() => performance.clearResourceTimings());
  return { first: marks.first - marks.pressed, all: marks.whole - marks.pressed, fetched: marks.fetched };
}

/** Keeps a run's trace and prints what the page's main thread did from the key to the rows painted. */
async function traced(trace, name) {
  await mkdir(TRACE, { recursive: true });
  const file = path.join(TRACE, `small_query_${name}.json`);
  await writeFile(file, trace);
  const parsed = JSON.parse(trace.toString('utf8'));
  const work = workBetween(Array.isArray(parsed) ? parsed : parsed.traceEvents, 'run-pressed', 'run-first');
  if (!work) return console.log(`trace ${file}: no marks`);
  const named = work.byName.slice(0, 12).map(([event, ms]) => `${event} ${ms.toFixed(1)}`);
  const longest = [...work.tasks].sort((a, b) => b.ms - a.ms).slice(0, 6);
  console.log(`trace ${file}: ${work.ms.toFixed(1)} ms key to rows; main thread by event: ${named.join(', ')} ms`);
  console.log(
    `  longest tasks: ${longest.map((task) => `${task.name} ${task.ms.toFixed(1)} ms at ${task.at.toFixed(0)}`).join('; ')}`,
  );
}

/** The functions with the most time of their own in a CPU profile, and with the most time under
 *  them (their own and their callees', each sample counted once per function). */
function ownTimes(profiles, count = 16) {
  const nameOf = ({ callFrame }) =>
    `${callFrame.functionName || '(anonymous)'} ${callFrame.url.replace(/^.*\//, '')}:${callFrame.lineNumber + 1}`;
  const own = new Map();
  const under = new Map();
  const forced = new Map();
  for (const profile of profiles) {
    const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
    const parent = new Map();
    for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
    for (let index = 0; index < profile.samples.length; index += 1) {
      const ms = (profile.timeDeltas[index] ?? 0) / 1000;
      const node = byNode.get(profile.samples[index]);
      if (node.callFrame.functionName === '(idle)') continue;
      own.set(nameOf(node), (own.get(nameOf(node)) ?? 0) + ms);
      // A layout forced from script: whose call it was.
      if (node.callFrame.functionName === 'getBoundingClientRect') {
        let caller = parent.get(node.id);
        while (caller !== undefined && !byNode.get(caller).callFrame.url) caller = parent.get(caller);
        const name = caller === undefined ? '(none)' : nameOf(byNode.get(caller));
        forced.set(name, (forced.get(name) ?? 0) + ms);
      }
      const seen = new Set();
      for (let id = node.id; id !== undefined; id = parent.get(id)) {
        const name = nameOf(byNode.get(id));
        if (seen.has(name) || !byNode.get(id).callFrame.url) continue;
        seen.add(name);
        under.set(name, (under.get(name) ?? 0) + ms);
      }
    }
  }
  const top = (map, most = count) =>
    [...map]
      .sort((a, b) => b[1] - a[1])
      .slice(0, most)
      .map(([name, ms]) => `\n    ${ms.toFixed(1)} ms ${name}`)
      .join('');
  // The page's own functions by name (components and helpers), not the framework's inner loop.
  const ours = new Map([...under].filter(([name]) => /^[A-Z]|^use[A-Z]|^[a-z]+[A-Z]\w* (?!index)/.test(name)));
  return `\n  own time:${top(own)}\n  time under:${top(ours)}\n  layouts forced by:${top(forced, 5)}`;
}

/** One build of the program in browser mode, its query tab open on the bench's database. */
async function startSide(label, binary, context, port) {
  const program = await startProgram(binary ? { program: binary } : {});
  const created = await program.ipc('create_connection', {
    config: { id: 'bench', name: 'bench', host: '127.0.0.1', port, ssl: false, timeout: 120, version: '1.x' },
  });
  if (created.status !== 200) throw new Error(`${label} create_connection: ${JSON.stringify(created.body)}`);
  const page = await context.newPage();
  await openTab(page, program);
  return { label, program, page, first: new Map(), all: new Map(), firstAfterStart: null };
}

// With TESSALINE_BENCH_BASE=<another build of the program> that build runs in the same rounds too.
const BASE = process.env.TESSALINE_BENCH_BASE;

async function main() {
  const influx = await startInflux();
  let browser;
  const sides = [];
  try {
    await seed(influx.port);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.addInitScript(() => {
      localStorage.setItem(
        'notice-settings',
        JSON.stringify({ state: { browserModeNoticeDismissed: true }, version: 1 }),
      );
    });
    sides.push(await startSide('this build', undefined, context, influx.port));
    if (BASE) sides.push(await startSide('base build', BASE, context, influx.port));
    const [{ page, program }] = sides;
    const bridge = await page.evaluate(() => window.__TESSALINE_IPC__);
    const bare = await context.newPage();
    await bare.route(`${new URL(program.url).origin}/bare.html`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: BARE_PAGE }),
    );
    await bare.goto(`${new URL(program.url).origin}/bare.html`);
    const runBare = async (rows, { keyed = false } = {}) => {
      const request = { connectionId: 'bench', database: DATABASE, query: statementOf(rows), language: 'influxql' };
      const args = [bridge, request, Math.min(rows, 100)];
      let outcome;
      if (keyed) {
        await bare.evaluate(([b, r, s]) => window.armBare(b, r, s), args);
        await bare.keyboard.press('Control+Enter');
        outcome = await bare.evaluate(() => window.bareDone);
      } else outcome = await bare.evaluate(([b, r, s]) => window.runBare(b, r, s), args);
      if (outcome.rows !== rows) throw new Error(`bare page: ${outcome.rows} rows, not ${rows}`);
      return outcome.ms;
    };

    for (const side of sides) {
      // A page behind another draws no frames.
      await side.page.bringToFront();
      // The first statement is typed, and a moment passes as a person typing it would take.
      await side.page.keyboard.insertText(statementOf(SIZES[1]));
      await side.page.waitForTimeout(FIRST_TYPING_MS);
      if (TRACE && side === sides[0]) await browser.startTracing(side.page, { categories: TRACE_CATEGORIES });
      side.firstAfterStart = await runInProgram(side.page, SIZES[1]);
      if (TRACE && side === sides[0]) await traced(await browser.stopTracing(), 'first');
    }
    const bareTimes = new Map(SIZES.map((rows) => [rows, []]));
    const keyedBareTimes = new Map(SIZES.map((rows) => [rows, []]));
    for (const side of sides)
      for (const rows of SIZES) {
        side.first.set(rows, []);
        side.all.set(rows, []);
      }
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const rows of SIZES) {
        const turns = [
          ...sides.map((side) => async () => {
            await side.page.bringToFront();
            const timed = await runInProgram(side.page, rows);
            side.first.get(rows).push(timed.first);
            side.all.get(rows).push(timed.all);
          }),
          async () => {
            await bare.bringToFront();
            bareTimes.get(rows).push(await runBare(rows));
            keyedBareTimes.get(rows).push(await runBare(rows, { keyed: true }));
          },
        ];
        // Which side goes first changes each round.
        const shift = round % turns.length;
        for (const turn of [...turns.slice(shift), ...turns.slice(0, shift)]) await turn();
      }
    }
    await page.bringToFront();
    console.log(
      `rounds: ${ROUNDS}, each size in turn, ${sides.length === 1 ? 'the program' : 'both builds'} and the bare page in turns`,
    );
    for (const rows of SIZES)
      console.log(
        `${String(rows).padStart(6)} rows, bare page: ${spread(bareTimes.get(rows))}; ` +
          `run by the key: ${spread(keyedBareTimes.get(rows))}`,
      );
    for (const side of sides) {
      console.log(`--- ${side.label}${side === sides[0] ? '' : ` (${BASE})`}`);
      const { first, fetched } = side.firstAfterStart;
      console.log(
        `first run after the page loaded (${SIZES[1]} rows, ${FIRST_TYPING_MS} ms after its first key): first rows ` +
          `${first.toFixed(1)} ms${TRACE && side === sides[0] ? ' (traced)' : ''}, ` +
          `${(first - median(side.first.get(SIZES[1]))).toFixed(1)} ms more than the later runs' median; fetched: ${fetched.join(', ')}`,
      );
      for (const rows of SIZES) {
        const bareMedian = median(bareTimes.get(rows));
        const keyedMedian = median(keyedBareTimes.get(rows));
        const ratios = (times) =>
          `${(median(times) / bareMedian).toFixed(2)}x the bare page, ${(median(times) / keyedMedian).toFixed(2)}x run by the key`;
        console.log(
          `${String(rows).padStart(6)} rows: first rows ${spread(side.first.get(rows))}, ${ratios(side.first.get(rows))}; ` +
            `all rows ${spread(side.all.get(rows))}, ${ratios(side.all.get(rows))}`,
        );
      }
    }

    if (TRACE) {
      for (const rows of SIZES) {
        await browser.startTracing(page, { categories: TRACE_CATEGORIES });
        await runInProgram(page, rows);
        await traced(await browser.stopTracing(), rows);
      }
    }
    if (PROFILE) {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
      for (const rows of SIZES) {
        // Each profile from the key to the rows painted, several runs' samples together.
        const profiles = [];
        for (let turn = 0; turn < 8; turn += 1) {
          const size = turn % 2 ? rows : SIZES[(SIZES.indexOf(rows) + 1) % SIZES.length];
          await runInProgram(page, size, {
            beforeKey: () => cdp.send('Profiler.start'),
            afterRows: async () => size === rows && profiles.push((await cdp.send('Profiler.stop')).profile),
          });
          if (size !== rows) await cdp.send('Profiler.stop');
        }
        console.log(
          `profile, ${profiles.length} runs of ${rows} rows from the key to the rows painted: ${ownTimes(profiles)}`,
        );
      }
    }
  } finally {
    await browser?.close();
    for (const side of sides) await side.program.stop();
    await influx.stop();
  }
}

await main();
