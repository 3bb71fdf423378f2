// The page's weight in browser mode: the main bundle's size (raw and gzipped), the page's
// JavaScript heap after start-up and the time to the workbench in headless Chromium.
// Run: npm run build && node bench/page_startup.mjs   (TESSALINE_BIN defaults to build/tessaline)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { ROOT, launchBrowser, startProgram } from '../tests/e2e/program.mjs';

const dist = path.join(ROOT, 'frontend/dist');
const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
const entry = html.match(/<script type="module"[^>]*src="([^"]+)"/)?.[1];
const preloaded = [...html.matchAll(/<link rel="modulepreload"[^>]*href="([^"]+)"/g)].map((match) => match[1]);
const css = [...html.matchAll(/<link rel="stylesheet"[^>]*href="([^"]+)"/g)].map((match) => match[1]);
const firstScreen = [entry, ...preloaded, ...css].filter(Boolean);
let raw = 0;
let gzipped = 0;
for (const file of firstScreen) {
  const bytes = readFileSync(path.join(dist, file));
  raw += bytes.length;
  gzipped += gzipSync(bytes, { level: 9 }).length;
}
const all = readdirSync(path.join(dist, 'assets/js')).reduce(
  (sum, name) => sum + statSync(path.join(dist, 'assets/js', name)).size,
  0,
);
console.log(
  `first-screen scripts and styles: ${(raw / 1024).toFixed(0)} KiB, ${(gzipped / 1024).toFixed(0)} KiB gzipped (goal < 1024 KiB gzipped)`,
);
console.log(`all scripts: ${(all / 1024).toFixed(0)} KiB`);

const program = await startProgram();
const browser = await launchBrowser();
try {
  const times = [];
  let heap = 0;
  for (let run = 0; run < 5; run += 1) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const started = Date.now();
    await page.goto(program.url);
    await page.waitForFunction(() => document.documentElement.dataset.appState === 'ready');
    await page.waitForSelector('[data-testid="workbench"]', { state: 'attached' });
    times.push(Date.now() - started);
    const session = await context.newCDPSession(page);
    await session.send('HeapProfiler.collectGarbage');
    heap = (await session.send('Runtime.getHeapUsage')).usedSize;
    await context.close();
  }
  times.sort((a, b) => a - b);
  console.log(`Chromium, page to workbench: ${times[2]} ms (median of 5)`);
  console.log(`Chromium, JavaScript heap after start-up: ${(heap / 1024 / 1024).toFixed(1)} MiB`);
} finally {
  await browser.close();
  await program.stop();
}
